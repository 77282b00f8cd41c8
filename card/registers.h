#pragma once
// Register numbers as they travel in the frame, and the Ctrl_Reg bit map.
#include <cstdint>

namespace orx {

enum Register : std::uint8_t {
  Cmd_Reg = 0,
  Num_Blocks_Reg = 1,
  End_Addr_Reg = 2,
  Ctrl_Reg = 3,
  Last_QDR_CNT = 4,
  kSEG_CODE_L = 5,
  kSEG_CODE_U = 6,
  MRK2_Pos_Reg = 7,
  Error_Reg = 15,
};

// Header numbers of the two block frames (same header form as a register frame).
inline constexpr std::uint8_t SEG_CODE_BLOCK = 10;
inline constexpr std::uint8_t BANK_BLOCK = 11;

namespace ctrl {
inline constexpr std::uint32_t RZ = 0x3;                // both bits together
inline constexpr std::uint32_t SYNTH_CLK = 0x10;
inline constexpr std::uint32_t SYNTH_DATA = 0x20;
inline constexpr std::uint32_t SYNTH_LE = 0x100;
inline constexpr std::uint32_t EXT_REF = 0x400;
inline constexpr std::uint32_t WIN_ADJ_CH1 = 0x3000;    // 2-bit value, bit 12 low
inline constexpr int WIN_ADJ_CH1_SHIFT = 12;
inline constexpr std::uint32_t WIN_ADJ_CH2 = 0xC000;    // 2-bit value, bit 14 low
inline constexpr int WIN_ADJ_CH2_SHIFT = 14;
inline constexpr std::uint32_t SOFT_TRIG = 0x10000;
inline constexpr std::uint32_t INT_TRIG = 0x20000;
inline constexpr std::uint32_t RUN = 0x80000;
inline constexpr std::uint32_t START_LEVEL = 0x100000;
inline constexpr std::uint32_t START_STROBE = 0x200000;
inline constexpr std::uint32_t DOWNLOAD_MODE = 0x400000;
inline constexpr std::uint32_t DEBUG_MRK2 = 0x800000;
inline constexpr std::uint32_t MEM_WRITE = 0x2000000;
inline constexpr std::uint32_t MEM_FIELD = 0xC000000;   // 2-bit field, bit 26 low
inline constexpr int MEM_FIELD_SHIFT = 26;
// Bits 25-27 read together name the memory bank a block frame goes to.
inline constexpr std::uint32_t BANK_SELECT = 0xE000000;
inline constexpr int BANK_SELECT_SHIFT = 25;
}  // namespace ctrl

// Status codes the card library adds to the D2XX ones.
enum : std::uint32_t {
  ST_NO_CARDS = 100,
  ST_CARD_NUMBER = 101,
  ST_NOT_OPEN = 200,
  ST_BAD_REGISTER = 202,
};

}  // namespace orx
