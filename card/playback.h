#pragma once
// Playback: trigger source, the start sequence and run bit, stop, the software
// trigger pulse, marker 2, the marker-2 debug mode and power-down. Every
// operation returns 0; the statuses of its register writes are not looked at.
#include <cstdint>

#include "card/card_bus.h"

namespace orx {

// Non-zero: external trigger input (bit 17 cleared); zero: internal trigger.
std::uint32_t Orx2500_SelExtTrig(Card& card, std::uint8_t flag);
// Start sequence and run bit (17 writes); a non-zero flag adds a software trigger (22).
std::uint32_t Orx2500_Run(Card& card, std::uint8_t flag);
std::uint32_t Orx2500_Stop(Card& card);
std::uint32_t Orx2500_SoftTrigger(Card& card);
// Register 7 <- position + 3; a position below -3 is a RangeError, nothing written.
std::uint32_t Orx2500_Place_MRK2(Card& card, std::int32_t position);
// Value 1 sets the marker-2 debug bit; anything else clears it.
std::uint32_t Orx2500_Debug(Card& card, std::int32_t value);
std::uint32_t Orx2500_PWR_DWN(Card& card);

}  // namespace orx
