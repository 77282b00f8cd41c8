#pragma once
// Opening a card and recognising its board, FPGA reset, initialization of the
// registers and the clock synthesizer, closing, and the maker's serial number.
#include <cstdint>
#include <string>

namespace orx {

// The synthesizer start words R5, R4, R3, R2, R1, R0 in the order they are written.
inline constexpr std::uint32_t PLL_START_INTERNAL[6] = {0x00400005, 0x619161DC, 0xE9000013,
                                                        0x00015E42, 0x80000141, 0x00C80000};
inline constexpr std::uint32_t PLL_START_EXTERNAL[6] = {0x00400005, 0x619161DC, 0xE9000013,
                                                        0x00004E42, 0x80000001, 0x00C80000};

// Serial number a card whose detail cannot be read reports.
inline constexpr std::uint32_t SERIAL_NOT_AVAILABLE = 999999;

std::uint32_t Orx2500_Open(std::int32_t card);
std::uint32_t Orx2500_Close(std::int32_t card);
std::uint32_t Orx2500_Reset_FPGA(std::int32_t card);
std::uint32_t Orx2500_Initialize(std::int32_t card);
// Shifts one word into the synthesizer register named by its low three bits
// (100 Ctrl_Reg writes); a word for register 6 or 7 is a RangeError, nothing written.
std::uint32_t Orx2500_Write_PLL(std::int32_t card, std::uint32_t word);

// The maker's serial number in a USB description; ConvertError when what is
// left is not a decimal integer.
std::int32_t SerialNumber_From_Description(const std::string& text);
// 999999 when the detail cannot be read; RangeError for a negative number.
std::uint32_t Orx2500_GetSerialNumber(std::int32_t card);

// The three board flags a description gives (looked for in its first 27 characters).
struct BoardFlags {
  bool orx41 = false;
  bool orx41x = false;
  bool orxel = false;
  friend bool operator==(const BoardFlags&, const BoardFlags&) = default;
};
BoardFlags board_flags_from_description(const std::string& description);

}  // namespace orx
