// The integer conversion of waveform lines and command words, against a
// plain reading of its grammar written independently of the fast path.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/orx_error.h"
#include "fuzz/fuzz_check.h"
#include "waveforms/line_conversion.h"

namespace {

std::optional<std::int64_t> reference(std::string_view t) {
  if (t.size() > orx::INTEGER_TEXT_MAX) return std::nullopt;
  std::size_t i = 0;
  while (i < t.size() && (t[i] == ' ' || t[i] == '\t')) ++i;
  bool neg = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) neg = t[i++] == '-';
  int base = 10;
  if (t.substr(i, 2) == "0x" || t.substr(i, 2) == "0X") {
    base = 16;
    i += 2;
  } else if (i < t.size() && (t[i] == '$' || t[i] == 'x' || t[i] == 'X')) {
    base = 16;
    ++i;
  } else if (i < t.size() && t[i] == '%') {
    base = 2;
    ++i;
  } else if (i < t.size() && t[i] == '&') {
    base = 8;
    ++i;
  }
  if (i == t.size()) return std::nullopt;
  // Digits only; leading zeros may make the text long, not the value big.
  std::int64_t v = 0;
  for (; i < t.size(); ++i) {
    const std::string digits = "0123456789abcdef";
    const char c = (t[i] >= 'A' && t[i] <= 'F') ? static_cast<char>(t[i] - 'A' + 'a') : t[i];
    const auto d = digits.find(c);
    if (d == std::string::npos || static_cast<int>(d) >= base) return std::nullopt;
    v = v * base + static_cast<std::int64_t>(d);
    if (v > (std::int64_t{1} << 32)) return std::nullopt;
  }
  if (neg) v = -v;
  if (v < INT32_MIN || v > INT32_MAX) return std::nullopt;
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::optional<std::int64_t> want = reference(text);
  std::optional<std::int32_t> got;
  try {
    got = orx::convert_integer_word(text);
  } catch (const orx::ConvertError& e) {
    // The message names the text it refused (as far as a C string carries it).
    FUZZ_CHECK(std::string(e.what()) == orx::invalid_integer_message(std::string(text)).c_str());
  }
  FUZZ_CHECK(got.has_value() == want.has_value());
  FUZZ_CHECK(orx::parse_integer_word(text) == got);  // the same conversion without the error
  if (!got) return 0;
  FUZZ_CHECK(*got == *want);

  // The two ways a reader stores the value agree wherever the range check passes.
  try {
    FUZZ_CHECK(orx::sample_in_range(*got) == orx::sample_low_16_bits(*got));
    FUZZ_CHECK(*got >= 0 && *got <= 0xFFFF);
  } catch (const orx::RangeError&) {
    FUZZ_CHECK(*got < 0 || *got > 0xFFFF);
  }
  return 0;
}
