#pragma once
// The text-to-number conversion of the window's real-valued fields (Freq_Div,
// clock rates), with the run-time library's error text.
#include <cstdint>
#include <string_view>

namespace orx::number_text {

// Integers use convert_integer_word (waveforms/line_conversion.h).

// Decimal floating-point number ("1.05", "-2", "2.0e9", ".5"), blanks allowed
// around it, independent of the process locale. Anything else, or a value
// beyond the double range, throws ConvertError "\"<text>\" is an invalid float".
double to_double(std::string_view text);

}  // namespace orx::number_text
