#pragma once
// The integer conversion shared by waveform file lines and the command
// interpreter's integer words.
#include <cstdint>
#include <optional>
#include <string_view>

namespace orx {

// Longest text that converts; a longer one is invalid whatever it holds.
inline constexpr std::size_t INTEGER_TEXT_MAX = 255;

// Leading blanks and tabs, an optional "+" or "-", a base ("$", "x", "X",
// "0x", "0X" hexadecimal in either letter case, "%" binary, "&" octal, else
// decimal), then at least one digit of that base up to the end of the text.
// Anything else (a trailing blank, an empty text, blanks only, more than 255
// characters, a value outside the signed 32-bit range) throws ConvertError
// with invalid_integer_message(text).
std::int32_t convert_integer_word(std::string_view text);
// The same conversion without the error: nullopt where it would throw.
std::optional<std::int32_t> parse_integer_word(std::string_view text);

// The two ways a reader stores a converted value as a 16-bit sample.
// In 0..65535 or a RangeError with range_check_message().
std::uint16_t sample_in_range(std::int32_t value);
// The low 16 bits, no check.
constexpr std::uint16_t sample_low_16_bits(std::int32_t value) {
  return static_cast<std::uint16_t>(static_cast<std::uint32_t>(value));
}

}  // namespace orx
