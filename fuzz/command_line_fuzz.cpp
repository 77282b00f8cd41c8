// The command-line splitter and the three argument formats. Any line splits
// into words that, written back in quotes, split into the same words again;
// every word converts or is refused with ConvertError and nothing else.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "automation/command_words.h"
#include "common/orx_error.h"
#include "fuzz/fuzz_check.h"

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

  for (const std::string& w : words) {
    try {
      (void)orx::integer_word(w);
    } catch (const orx::ConvertError&) {
    }
    try {
      FUZZ_CHECK(std::isfinite(orx::real_word(w)));
      // A comma anywhere makes a real word invalid.
      FUZZ_CHECK(w.find(',') == std::string::npos);
    } catch (const orx::ConvertError&) {
    }
    try {
      (void)orx::flag_word(w);
    } catch (const orx::ConvertError&) {
    }
  }
  return 0;
}
