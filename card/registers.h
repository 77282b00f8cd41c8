#pragma once
// Register numbers as they travel in the frame, and the Ctrl_Reg bit map.
#include <array>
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
inline constexpr std::uint32_t RZ_LOW = 0x1;            // return-to-zero: both bits set or both cleared,
inline constexpr std::uint32_t RZ_HIGH = 0x2;           // the low one first
inline constexpr std::uint32_t RZ = RZ_LOW | RZ_HIGH;
inline constexpr std::uint32_t SYNTH_CLK = 0x10;
inline constexpr std::uint32_t SYNTH_DATA = 0x20;
inline constexpr std::uint32_t SYNTH_LE = 0x100;
inline constexpr std::uint32_t EXT_REF = 0x400;
inline constexpr std::uint32_t WIN_ADJ_CH1_LOW = 0x1000;   // channel 1 window adjust, a 2-bit value
inline constexpr std::uint32_t WIN_ADJ_CH1_HIGH = 0x2000;
inline constexpr std::uint32_t WIN_ADJ_CH1 = WIN_ADJ_CH1_LOW | WIN_ADJ_CH1_HIGH;
inline constexpr int WIN_ADJ_CH1_SHIFT = 12;
inline constexpr std::uint32_t WIN_ADJ_CH2_LOW = 0x4000;   // channel 2 window adjust
inline constexpr std::uint32_t WIN_ADJ_CH2_HIGH = 0x8000;
inline constexpr std::uint32_t WIN_ADJ_CH2 = WIN_ADJ_CH2_LOW | WIN_ADJ_CH2_HIGH;
inline constexpr int WIN_ADJ_CH2_SHIFT = 14;
inline constexpr std::uint32_t SOFT_TRIG = 0x10000;
inline constexpr std::uint32_t INT_TRIG = 0x20000;
inline constexpr std::uint32_t RUN = 0x80000;
inline constexpr std::uint32_t START_LEVEL = 0x100000;
inline constexpr std::uint32_t START_STROBE = 0x200000;
inline constexpr std::uint32_t DOWNLOAD_MODE = 0x400000;
inline constexpr std::uint32_t DEBUG_MRK2 = 0x800000;
inline constexpr std::uint32_t MEM_WRITE = 0x2000000;  // Bank_Odd of a bank write
inline constexpr std::uint32_t MEM_FIELD = 0xC000000;   // 2-bit field (Bank_Pair), bit 26 low
inline constexpr int MEM_FIELD_SHIFT = 26;
// Bits 25-27 read together name the memory bank a block frame goes to.
inline constexpr std::uint32_t BANK_SELECT = MEM_WRITE | MEM_FIELD;
inline constexpr int BANK_SELECT_SHIFT = 25;

// The value initialization writes (0x0C000100): synthesizer load enable high,
// both Bank_Pair bits set as every bank write leaves them, all else clear.
inline constexpr std::uint32_t START = SYNTH_LE | MEM_FIELD;
static_assert(START == 0x0C000100);
}  // namespace ctrl

// The USB chip's CBUS lines and bit modes (reset, power-down, FIFO mode) are
// in usb/chip_profile.h.

// Register 7 holds the marker-2 position plus this; initialization writes
// position 0.
inline constexpr std::uint32_t MRK2_POSITION_OFFSET = 3;

// Host copies of registers 0-7 and 15 as last written successfully.
struct ShadowRegisters {
  std::array<std::uint32_t, 8> low{};  // registers 0..7
  std::uint32_t error_reg = 0;         // register 15

  // Pointer to the shadow of `reg`, or nullptr when the register has none.
  std::uint32_t* find(std::uint8_t reg) {
    if (reg < 8) return &low[reg];
    if (reg == 15) return &error_reg;
    return nullptr;
  }
  std::uint32_t& operator[](std::uint8_t reg) { return low.at(reg); }
  std::uint32_t operator[](std::uint8_t reg) const { return low.at(reg); }
  friend bool operator==(const ShadowRegisters&, const ShadowRegisters&) = default;
};

// Card numbers run from 1 to this: the card table has ten slots.
inline constexpr int MAX_CARDS = 10;

// Status codes the card library adds to the D2XX ones.
enum : std::uint32_t {
  ST_NO_CARDS = 100,
  ST_CARD_NUMBER = 101,
  ST_NOT_OPEN = 200,
  ST_BAD_REGISTER = 202,
};

}  // namespace orx
