#pragma once
// The texts and conversions of the diagnostics tab and the calibration
// editor, as plain functions.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "card/registers.h"

namespace orx {

// Exactly 8 upper-case hexadecimal digits.
std::string hex8(std::uint32_t value);

// A register value typed in hexadecimal without its "$". Converted as the
// run-time library's signed conversion of "$" + text: not hexadecimal, or too
// long for 32 bits, throws ConvertError; 0x80000000 and above come back
// negative and throw RangeError.
std::uint32_t typed_register_value(std::string_view typed);

// The eight read-out lines of the register shadows: name padded to 15
// characters, "= $", 8 hex digits.
std::vector<std::string> register_readout_lines(const ShadowRegisters& shadows);

// The clock target of calibration band n (units of 100 MHz) in four-digit
// scientific form: 1..9 -> "1.000e8".."9.000e8", 10..44 -> "1.000e9".."4.400e9",
// other values above 45 or below 0 -> "4.000e9"; 0 and 45 leave the target as
// it is (nullopt).
std::optional<std::string> cal_band_target_text(long n);

}  // namespace orx
