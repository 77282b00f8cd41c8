#pragma once
// The pieces of the command-file language below the command table: splitting a
// line into words, the three argument formats, and reading a text file into lines.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orx {

// Words of one line. Runs of characters with code 32 or less separate words; a
// word opening with a double quote runs to the next undoubled quote, keeps its
// blanks, turns "" into " and loses the enclosing quotes.
std::vector<std::string> split_words(std::string_view line);

// The first `most` words of a line by the same rules, and how many it has in
// all: the words after those are counted, not built, so a line costs memory
// for the words a command reads, however many it has.
struct LineWords {
  std::vector<std::string> words;
  std::size_t count = 0;
};
LineWords split_words(std::string_view line, std::size_t most);

// Keywords and flag words compare so: ASCII letters without regard to case.
bool equals_ignoring_case(std::string_view a, std::string_view b);

// Integer word: the shared line conversion (sign, $/x/0x hex, % binary, & octal).
// Throws ConvertError "\"<word>\" is an invalid integer".
std::int32_t integer_word(const std::string& word);

// Real word: decimal with a point and an optional exponent ("2.5e9", "250e6",
// "100"). Throws ConvertError "\"<word>\" is an invalid float".
double real_word(const std::string& word);

// Flag word: a number (non-zero is true) or true/false in any letter case.
// Throws ConvertError "\"<word>\" is not a valid boolean.".
bool flag_word(const std::string& word);

// The real and flag conversions without the error: nullopt where they would
// throw (the integer one is parse_integer_word of waveforms/line_conversion.h).
std::optional<double> parse_real_word(std::string_view word);
std::optional<bool> parse_flag_word(std::string_view word);

// Lines of a text file read as bytes: a line ends at LF, CR or CR LF, a last
// line without an ending counts, an ending at the very end adds no empty line.
// Throws FileError when the file cannot be opened or read.
std::vector<std::string> read_text_lines(const std::string& path);

// The lines of a text held in memory, split by the same rules, none cut short.
std::vector<std::string> split_text_lines(std::string_view text);

// The same lines one at a time, without a copy of the whole text: `next`
// returns false after the last line.
class TextLines {
 public:
  explicit TextLines(std::string_view text) : text_(text) {}
  bool next(std::string_view& line);
  // How many lines the text has.
  static std::size_t count(std::string_view text);

 private:
  std::string_view text_;
  std::size_t start_ = 0;
};

// The whole content of a file, bytes as they are. FileError ("Unable to open
// file ..." / "Unable to read file ...") when it cannot be opened or read.
std::string read_file_bytes(const std::string& path);

}  // namespace orx
