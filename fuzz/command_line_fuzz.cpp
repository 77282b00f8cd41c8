// The command-line splitter and the three argument formats. Any line splits
// into words that, written back in quotes, split into the same words again;
// every word converts or is refused with ConvertError and nothing else.
//
// Every word goes through the conversions that answer without an error; the
// ones that throw are checked against them on the first word only, as a
// thrown error costs far more than the rest of an input (the sanitizer's
// unwinding) and the throwing forms are thin wrappers.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "automation/command_words.h"
#include "common/orx_error.h"
#include "fuzz/fuzz_check.h"
#include "waveforms/line_conversion.h"

namespace {

std::string quoted(const std::string& word) {
  std::string q = "\"";
  for (char c : word) {
    if (c == '"') q += '"';
    q += c;
  }
  return q + '"';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> words = orx::split_words(line);

  std::string again;
  for (const std::string& w : words) {
    // A word outside quotes has no separator in it; no word is longer than the line.
    FUZZ_CHECK(w.size() <= line.size());
    again += quoted(w);
    again += ' ';
  }
  FUZZ_CHECK(orx::split_words(again) == words);

  // Building only the first words counts the others by the same rules.
  const std::size_t most = size % 10;
  const orx::LineWords first = orx::split_words(line, most);
  FUZZ_CHECK(first.count == words.size());
  FUZZ_CHECK(first.words.size() == std::min(most, words.size()));
  FUZZ_CHECK(std::equal(first.words.begin(), first.words.end(), words.begin()));

  constexpr std::size_t THROWING_CHECKED = 1;
  for (std::size_t k = 0; k < words.size(); ++k) {
    const std::string& w = words[k];
    const std::optional<std::int32_t> integer = orx::parse_integer_word(w);
    const std::optional<double> real = orx::parse_real_word(w);
    const std::optional<bool> flag = orx::parse_flag_word(w);
    if (real) {
      FUZZ_CHECK(std::isfinite(*real));
      // A comma anywhere makes a real word invalid.
      FUZZ_CHECK(w.find(',') == std::string::npos);
    }
    // A flag is a number (non-zero true) or true/false; every number is a flag.
    if (integer) FUZZ_CHECK(flag && *flag == (*integer != 0));
    if (!integer && real) FUZZ_CHECK(flag && *flag == (*real != 0.0));
    if (flag && !integer && !real) FUZZ_CHECK(w.size() == 4 || w.size() == 5);  // true, false
    if (k >= THROWING_CHECKED) continue;
    try {
      const std::int32_t v = orx::integer_word(w);
      FUZZ_CHECK(integer && v == *integer);
    } catch (const orx::ConvertError& e) {
      FUZZ_CHECK(!integer);
      // The message as far as a C string carries it: a quoted word may hold a NUL.
      FUZZ_CHECK(std::string(e.what()) == orx::invalid_integer_message(w).c_str());
    }
    try {
      const double v = orx::real_word(w);
      FUZZ_CHECK(real && v == *real);
    } catch (const orx::ConvertError&) {
      FUZZ_CHECK(!real);
    }
    try {
      const bool v = orx::flag_word(w);
      FUZZ_CHECK(flag && v == *flag);
    } catch (const orx::ConvertError&) {
      FUZZ_CHECK(!flag);
    }
  }
  return 0;
}
