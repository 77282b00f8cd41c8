#pragma once
// The one integer conversion of waveform lines and command words. Kept here
// until the waveform layer's shared line conversion is in the build.
#include <cstdint>
#include <optional>
#include <string_view>

namespace orx {

// Leading blanks and tabs, an optional sign, a base prefix ($, x, X, 0x, 0X hex;
// % binary; & octal) and digits of that base to the end of the text. Empty
// text, anything after the digits, more than 255 characters or a magnitude
// beyond the signed 32-bit range give no value.
std::optional<std::int32_t> parse_integer_text(std::string_view text);

}  // namespace orx
