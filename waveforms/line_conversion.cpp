#include "waveforms/line_conversion.h"

#include <string>

#include "common/orx_error.h"

namespace orx {

namespace {

// Digit value in any base up to 16, or 16 for a character that is no digit.
inline unsigned digit_value(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
  return 16;
}

}  // namespace

std::int32_t convert_integer_word(std::string_view text) {
  if (const auto v = parse_integer_word(text)) return *v;
  throw ConvertError(invalid_integer_message(std::string(text)));
}

std::optional<std::int32_t> parse_integer_word(std::string_view text) {
  const std::size_t n = text.size();
  // Plain decimal of up to nine digits, by far the usual line: no overflow possible.
  if (n > 0 && n <= 9) {
    std::uint32_t v = 0;
    std::size_t i = 0;
    for (; i < n; ++i) {
      const auto d = static_cast<unsigned>(text[i] - '0');
      if (d > 9) break;
      v = v * 10 + d;
    }
    if (i == n) return static_cast<std::int32_t>(v);
  }
  if (n > INTEGER_TEXT_MAX) return std::nullopt;
  std::size_t i = 0;
  while (i < n && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  unsigned base = 10;
  if (i < n) {
    const char c = text[i];
    if (c == '$' || c == 'x' || c == 'X') {
      base = 16;
      ++i;
    } else if (c == '0' && i + 1 < n && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
      base = 16;
      i += 2;
    } else if (c == '%') {
      base = 2;
      ++i;
    } else if (c == '&') {
      base = 8;
      ++i;
    }
  }
  if (i == n) return std::nullopt;  // no digit
  // Magnitude limit: 2^31 for a negative number, 2^31 - 1 otherwise.
  const std::uint64_t limit = negative ? 0x80000000ULL : 0x7FFFFFFFULL;
  std::uint64_t v = 0;
  for (; i < n; ++i) {
    const unsigned d = digit_value(text[i]);
    if (d >= base) return std::nullopt;
    v = v * base + d;
    if (v > limit) return std::nullopt;
  }
  return negative ? static_cast<std::int32_t>(-static_cast<std::int64_t>(v))
                  : static_cast<std::int32_t>(v);
}

std::uint16_t sample_in_range(std::int32_t value) {
  if (value < 0 || value > 0xFFFF) throw RangeError(range_check_message());
  return static_cast<std::uint16_t>(value);
}

}  // namespace orx
