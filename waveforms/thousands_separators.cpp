#include "waveforms/thousands_separators.h"

#include <cctype>

namespace orx {

namespace {
bool is_digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }
}  // namespace

std::optional<std::string> strip_thousands_separators(std::string_view text) {
  if (text.find(',') == std::string_view::npos) return std::string(text);
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  // The integer part: digits and commas up to the first other character.
  const std::size_t start = i;
  while (i < text.size() && (is_digit(text[i]) || text[i] == ',')) ++i;
  const std::string_view integer = text.substr(start, i - start);
  if (text.substr(i).find(',') != std::string_view::npos) return std::nullopt;
  // Groups: the first of one to three digits, every later one of exactly three.
  std::size_t group = 0;
  bool first = true;
  for (char c : integer) {
    if (c != ',') {
      ++group;
      continue;
    }
    if (group == 0 || group > 3 || (!first && group != 3)) return std::nullopt;
    first = false;
    group = 0;
  }
  if (!first && group != 3) return std::nullopt;
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != ',') out.push_back(c);
  return out;
}

}  // namespace orx
