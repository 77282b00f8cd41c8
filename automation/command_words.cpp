#include "automation/command_words.h"

#include <charconv>
#include <cstdio>
#include <cmath>
#include <optional>

#include "common/orx_error.h"
#include "waveforms/line_conversion.h"
#include "waveforms/line_stream.h"

namespace orx {

namespace {

bool is_separator(char c) { return static_cast<unsigned char>(c) <= 32; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Decimal real syntax: [sign] digits [. digits] | [sign] . digits, then an
// optional exponent. Checked by hand because from_chars alone would accept
// "inf", "nan" and hexadecimal floats.
bool real_syntax(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < s.size() && is_digit(s[i])) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++exp_digits;
    if (exp_digits == 0) return false;
  }
  return i == s.size();
}

}  // namespace

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::optional<double> parse_real_word(std::string_view s) {
  if (!real_syntax(s)) return std::nullopt;
  if (s.front() == '+') s.remove_prefix(1);
  double value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<bool> parse_flag_word(std::string_view word) {
  if (equals_ignoring_case(word, "true")) return true;
  if (equals_ignoring_case(word, "false")) return false;
  if (const auto v = parse_integer_word(word)) return *v != 0;
  if (const auto v = parse_real_word(word)) return *v != 0.0;
  return std::nullopt;
}

namespace {

// Moves `i` past the separators and the word after them, building the word in
// `word` unless it is null (a word only counted). False when no word is left.
bool next_word(std::string_view line, std::size_t& i, std::string* word) {
  const std::size_t n = line.size();
  while (i < n && is_separator(line[i])) ++i;
  if (i == n) return false;
  if (line[i] == '"') {
    ++i;
    while (i < n) {
      if (line[i] == '"') {
        if (i + 1 < n && line[i + 1] == '"') {
          if (word) *word += '"';
          i += 2;
          continue;
        }
        ++i;  // closing quote; what follows it starts the next word
        break;
      }
      const std::size_t start = i;
      while (i < n && line[i] != '"') ++i;
      if (word) word->append(line.substr(start, i - start));
    }
  } else {
    const std::size_t start = i;
    while (i < n && !is_separator(line[i])) ++i;
    if (word) word->assign(line.substr(start, i - start));
  }
  return true;
}

}  // namespace

std::vector<std::string> split_words(std::string_view line) { return split_words(line, SIZE_MAX).words; }

LineWords split_words(std::string_view line, std::size_t most) {
  LineWords out;
  std::size_t i = 0;
  for (std::string word; out.words.size() < most && next_word(line, i, &word); word.clear())
    out.words.push_back(std::move(word));
  out.count = out.words.size();
  while (next_word(line, i, nullptr)) ++out.count;
  return out;
}

std::int32_t integer_word(const std::string& word) { return convert_integer_word(word); }

double real_word(const std::string& word) {
  if (auto v = parse_real_word(word)) return *v;
  throw ConvertError(invalid_float_message(word));
}

bool flag_word(const std::string& word) {
  if (const auto v = parse_flag_word(word)) return *v;
  throw ConvertError(invalid_boolean_message(word));
}

std::vector<std::string> read_text_lines(const std::string& path) {
  std::vector<std::string> lines;
  // Command and list lines are kept whole, however long and wherever they lie.
  LineStream in(path, LINE_BUFFER_BYTES, PlainPath::Best, LongLines::KeepWhole);
  std::string_view line;
  while (in.next(line)) lines.emplace_back(line);
  return lines;
}

bool TextLines::next(std::string_view& line) {
  if (start_ >= text_.size()) return false;
  std::size_t end = start_;
  while (end < text_.size() && text_[end] != '\n' && text_[end] != '\r') ++end;
  line = text_.substr(start_, end - start_);
  if (end < text_.size() && text_[end] == '\r' && end + 1 < text_.size() && text_[end + 1] == '\n') ++end;
  start_ = end + 1;
  return true;
}

std::size_t TextLines::count(std::string_view text) {
  TextLines lines(text);
  std::size_t n = 0;
  for (std::string_view line; lines.next(line);) ++n;
  return n;
}

std::vector<std::string> split_text_lines(std::string_view text) {
  std::vector<std::string> lines;
  TextLines walk(text);
  for (std::string_view line; walk.next(line);) lines.emplace_back(line);
  return lines;
}

std::string read_file_bytes(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) throw FileError(file_open_message(path));
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const std::size_t got = std::fread(buffer, 1, sizeof buffer, f);
    bytes.append(buffer, got);
    if (got < sizeof buffer) break;
  }
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) throw FileError(file_read_message(path));
  return bytes;
}

}  // namespace orx
