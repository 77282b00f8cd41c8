#pragma once
// Opening a card and recognising its board, FPGA reset, initialization of the
// registers and the clock synthesizer, closing, and the maker's serial number.
#include <cstdint>
#include <string>

#include "card/card_bus.h"

namespace orx {

// Serial number a card whose detail cannot be read reports.
inline constexpr std::uint32_t SERIAL_NOT_AVAILABLE = 999999;

// Opens the card and, when its detail can be read, records its description and
// model in the card's own record. A card whose calibration is a placeholder
// (see calibration.h) gets one notice per run (common/notice.h).
std::uint32_t Orx2500_Open(Card& card);
std::uint32_t Orx2500_Close(Card& card);
std::uint32_t Orx2500_Reset_FPGA(Card& card);
std::uint32_t Orx2500_Initialize(Card& card);
// Records the reference choice, re-initializes the card and sets Ctrl_Reg bit 10
// for a non-zero flag. Returns 0.
std::uint32_t Orx2500_Ext10MHz(Card& card, std::int32_t flag);

// The maker's serial number in a USB description; ConvertError when what is
// left is not a decimal integer.
std::int32_t SerialNumber_From_Description(const std::string& text);
// 999999 when the detail cannot be read; RangeError for a negative number.
std::uint32_t Orx2500_GetSerialNumber(Card& card);

}  // namespace orx
