#include "waveforms/number_text.h"

#include <charconv>
#include <cmath>
#include <string>

#include "common/orx_error.h"

namespace orx::number_text {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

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
