#pragma once
// Playback: trigger source, the start sequence and run bit, stop, the software
// trigger pulse, marker 2, the marker-2 debug mode and power-down. Every
// operation returns 0; the statuses of its register writes are not looked at.
#include <cstdint>

namespace orx {

// Non-zero: external trigger input (bit 17 cleared); zero: internal trigger.
std::uint32_t Orx2500_SelExtTrig(std::int32_t card, std::uint8_t flag);
// Start sequence and run bit (17 writes); a non-zero flag adds a software trigger (22).
std::uint32_t Orx2500_Run(std::int32_t card, std::uint8_t flag);
std::uint32_t Orx2500_Stop(std::int32_t card);
std::uint32_t Orx2500_SoftTrigger(std::int32_t card);
// Register 7 <- position + 3. A card number below 1 writes nothing and returns 0;
// a position below -3 is a RangeError, nothing written.
std::uint32_t Orx2500_Place_MRK2(std::int32_t card, std::int32_t position);
// Value 1 sets the marker-2 debug bit; anything else clears it.
std::uint32_t Orx2500_Debug(std::int32_t card, std::int32_t value);
std::uint32_t Orx2500_PWR_DWN(std::int32_t card);

}  // namespace orx
