#include "waveforms/number_text.h"

#include <charconv>
#include <cmath>
#include <string>

#include "common/orx_error.h"

namespace orx::number_text {
namespace {

int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 99;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::int32_t to_int32(std::string_view text) {
  const auto fail = [&] { return ConvertError(invalid_integer_message(std::string(text))); };
  if (text.size() > 255) throw fail();
  std::size_t i = 0;
  while (i < text.size() && is_blank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  int base = 10;
  if (i < text.size()) {
    const char c = text[i];
    if (c == '$' || c == 'x' || c == 'X') {
      base = 16;
      ++i;
    } else if (c == '0' && i + 1 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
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
  if (i == text.size()) throw fail();
  // Magnitude limit: 2^31 for a negative number, 2^31 - 1 otherwise.
  const std::int64_t limit = negative ? 2147483648LL : 2147483647LL;
  std::int64_t value = 0;
  for (; i < text.size(); ++i) {
    const int d = digit_value(text[i]);
    if (d >= base) throw fail();
    value = value * base + d;
    if (value > limit) throw fail();
  }
  return static_cast<std::int32_t>(negative ? -value : value);
}

double to_double(std::string_view text) {
  const auto fail = [&] { return ConvertError(invalid_float_message(std::string(text))); };
  std::size_t b = 0, e = text.size();
  while (b < e && is_blank(text[b])) ++b;
  while (e > b && is_blank(text[e - 1])) --e;
  std::string_view t = text.substr(b, e - b);

  // Checked by hand so that only plain decimal notation passes (from_chars
  // alone would also take "inf", "nan" and hexadecimal mantissas).
  std::size_t i = 0;
  bool plus = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
    plus = t[i] == '+';
    ++i;
  }
  std::size_t digits = 0;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++digits;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) throw fail();
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++exp_digits;
    if (exp_digits == 0) throw fail();
  }
  if (i != t.size()) throw fail();

  if (plus) t.remove_prefix(1);
  double value = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
  if (ec != std::errc() || end != t.data() + t.size() || !std::isfinite(value)) throw fail();
  return value;
}

}  // namespace orx::number_text
