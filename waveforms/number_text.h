#pragma once
// The text-to-number conversions of the window's fields (memory size, Freq_Div,
// loop counts, pad values), with the run-time library's error texts.
#include <cstdint>
#include <string_view>

namespace orx::number_text {

// Integer in the waveform-line syntax: leading blanks and tabs, an optional
// sign, a base prefix ("$", "x", "X", "0x", "0X" hexadecimal, "%" binary,
// "&" octal, else decimal), digits up to the end. Anything else, more than
// 255 characters, or a value beyond the signed 32-bit range throws ConvertError
// "\"<text>\" is an invalid integer".
std::int32_t to_int32(std::string_view text);

// Decimal floating-point number ("1.05", "-2", "2.0e9", ".5"), blanks allowed
// around it, independent of the process locale. Anything else, or a value
// beyond the double range, throws ConvertError "\"<text>\" is an invalid float".
double to_double(std::string_view text);

}  // namespace orx::number_text
