/*
 * Checks how a command line is split into words, how a word becomes an integer, real or flag, and
 * how a text file becomes lines. The tests run over tables that pair an input with its expected
 * result, and the parameterized fixtures hold no state of their own. Each converter has two
 * tables: words it must accept, and words it must refuse with a ConvertError whose exact message
 * quotes the word. The line tests write a real file and also pass it to the waveform sample
 * counter, so both readers must agree on where lines end.
 */
#include "automation/command_words.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "common/orx_error.h"
#include "tests/support/scratch_dir.h"
#include "waveforms/waveform_file.h"

namespace orx {
namespace {

struct SplitCase {
  std::string line;
  std::vector<std::string> words;
};
void PrintTo(const SplitCase& c, std::ostream* os) { test::print_case_name(c.line, os); }

class SplitWords : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitWords, SplitsAsTheCommandGrammarSays) {
  EXPECT_EQ(split_words(GetParam().line), GetParam().words) << "line: [" << GetParam().line << "]";
}

// Building only the first words counts the others by the same rules.
TEST_P(SplitWords, BuildsTheFirstWordsAndCountsTheRest) {
  const std::vector<std::string>& all = GetParam().words;
  // Goes one past the number of words, so the limit is tried at zero, below, at and above the real
  // count. For "Run 2 0" with a limit of 1, the result holds only "Run" but still counts 3.
  for (std::size_t most = 0; most <= all.size() + 1; ++most) {
    const LineWords w = split_words(GetParam().line, most);
    EXPECT_EQ(w.count, all.size()) << most;
    // The smaller of the two numbers keeps the end iterator inside the vector when the limit
    // exceeds the word count.
    EXPECT_EQ(w.words, std::vector<std::string>(all.begin(), all.begin() + std::min(most, all.size()))) << most;
  }
}

// Characters 1 to 32 separate words. A quote opens a quoted word only at the start of a word, and
// its closing quote ends that word even with no blank after it, so "ab"cd gives ab and cd. Inside
// quotes a doubled quote stands for one, and a missing closing quote takes the rest of the line.
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitWords,
    ::testing::Values(
        SplitCase{"", {}}, SplitCase{"   ", {}}, SplitCase{"\t\x01 \x1f", {}},
        SplitCase{"Open 1", {"Open", "1"}},
        SplitCase{"  Run   2 \t 0  ", {"Run", "2", "0"}},
        SplitCase{"a\x7f" "b c", {"a\x7f" "b", "c"}},  // 127 is no separator
        SplitCase{"Load \"my wave.txt\"", {"Load", "my wave.txt"}},
        SplitCase{"Load \"say \"\"hi\"\" now\"", {"Load", "say \"hi\" now"}},
        SplitCase{"\"\" x", {"", "x"}},
        SplitCase{"\"ab\"cd e", {"ab", "cd", "e"}},
        SplitCase{"ab\"cd e\"", {"ab\"cd", "e\""}},  // a quote inside a word is plain
        SplitCase{"\"open to the end", {"open to the end"}},
        SplitCase{"x \"a\"\"\"", {"x", "a\""}},
        SplitCase{"\"a\tb\"", {"a\tb"}}));

struct IntegerCase {
  std::string word;
  std::int32_t value;
};
void PrintTo(const IntegerCase& c, std::ostream* os) { test::print_case_name(c.word, os); }

class IntegerWord : public ::testing::TestWithParam<IntegerCase> {};

TEST_P(IntegerWord, Converts) { EXPECT_EQ(integer_word(GetParam().word), GetParam().value); }

// $, x and 0x mark hexadecimal, % binary and & octal: $7FF is 7*256 + 15*16 + 15 = 2047, %11 is 3
// and &17 is 15. A sign goes before the prefix, and leading blanks are skipped.
INSTANTIATE_TEST_SUITE_P(
    Cases, IntegerWord,
    ::testing::Values(IntegerCase{"0", 0}, IntegerCase{"2047", 2047}, IntegerCase{"+5", 5},
                      IntegerCase{"-1", -1}, IntegerCase{"$7FF", 2047}, IntegerCase{"x7FF", 2047},
                      IntegerCase{"X7ff", 2047}, IntegerCase{"0x7ff", 2047},
                      IntegerCase{"0X7FF", 2047}, IntegerCase{"$10", 16}, IntegerCase{"%11", 3},
                      IntegerCase{"&17", 15}, IntegerCase{"-$10", -16},
                      IntegerCase{" 2047", 2047}, IntegerCase{"\t12", 12},
                      IntegerCase{"007", 7}, IntegerCase{"2147483647", 2147483647},
                      IntegerCase{"-2147483648", INT32_MIN}, IntegerCase{"$7FFFFFFF", 2147483647},
                      IntegerCase{"70000", 70000}));

class BadIntegerWord : public ::testing::TestWithParam<test::Text> {};

TEST_P(BadIntegerWord, IsAConvertErrorNamingTheWord) {
  try {
    integer_word(GetParam().text);
    // Reached only if nothing was thrown; it ends the test as failed, so a word taken by mistake
    // cannot pass unnoticed.
    FAIL() << "accepted [" << GetParam().text << "]";
  } catch (const ConvertError& e) {
    EXPECT_EQ(std::string(e.what()), "\"" + GetParam().text + "\" is an invalid integer");
  }
}

// A trailing blank is refused although a leading one is accepted. Values must fit 32 signed bits:
// 2147483648 is one too many, and $FFFFFFFF is refused instead of wrapping to -1. %12 and &8 use
// digits outside their base.
INSTANTIATE_TEST_SUITE_P(Cases, BadIntegerWord,
                         ::testing::Values("", " ", "2047 ", "1.0", "1e3", "abc", "$", "0x", "-",
                                           "+-1", "%12", "&8", "$G", "2,5", "2147483648",
                                           "-2147483649", "$FFFFFFFF", "12a", "- 1",
                                           std::string(256, '1')));

struct RealCase {
  std::string word;
  double value;
};
void PrintTo(const RealCase& c, std::ostream* os) { test::print_case_name(c.word, os); }

class RealWord : public ::testing::TestWithParam<RealCase> {};

// Allows a difference of a few units in the last place, so the test does not depend on the exact
// rounding of the conversion.
TEST_P(RealWord, Converts) { EXPECT_DOUBLE_EQ(real_word(GetParam().word), GetParam().value); }

INSTANTIATE_TEST_SUITE_P(Cases, RealWord,
                         ::testing::Values(RealCase{"2.5e9", 2.5e9}, RealCase{"2500e6", 2.5e9},
                                           RealCase{"100", 100.0}, RealCase{"250E6", 250e6},
                                           RealCase{"-1.5", -1.5}, RealCase{"+3", 3.0},
                                           RealCase{".5", 0.5}, RealCase{"5.", 5.0},
                                           RealCase{"1e+3", 1000.0}, RealCase{"1e-3", 0.001}));

class BadRealWord : public ::testing::TestWithParam<test::Text> {};

TEST_P(BadRealWord, IsAConvertErrorNamingTheWord) {
  try {
    real_word(GetParam().text);
    FAIL() << "accepted [" << GetParam().text << "]";
  } catch (const ConvertError& e) {
    EXPECT_EQ(std::string(e.what()), "\"" + GetParam().text + "\" is an invalid float");
  }
}

// The decimal mark is a point only, and digits are needed before and after the e. Forms that the C
// library's strtod takes, such as inf, nan and 0x10, are refused, and so is 1e999, which is too
// large for a double.
INSTANTIATE_TEST_SUITE_P(Cases, BadRealWord,
                         ::testing::Values("2,5e9", "2.500,0", "", ".", "e9", "1e", "1e+", "inf",
                                           "nan", "0x10", "$10", "1.2.3", "1e999", "2.5e9x"));

struct FlagCase {
  std::string word;
  bool value;
};
void PrintTo(const FlagCase& c, std::ostream* os) { test::print_case_name(c.word, os); }

class FlagWord : public ::testing::TestWithParam<FlagCase> {};

TEST_P(FlagWord, Converts) { EXPECT_EQ(flag_word(GetParam().word), GetParam().value); }

// A number is true unless it is zero, fractions and prefixed integers included: 0.5 and $10 are
// true, 0.0 is false. The words true and false count in any mix of case.
INSTANTIATE_TEST_SUITE_P(Cases, FlagWord,
                         ::testing::Values(FlagCase{"1", true}, FlagCase{"0", false},
                                           FlagCase{"-3", true}, FlagCase{"TRUE", true},
                                           FlagCase{"true", true}, FlagCase{"tRuE", true},
                                           FlagCase{"False", false}, FlagCase{"$10", true},
                                           FlagCase{"0.0", false}, FlagCase{"0.5", true}));

class BadFlagWord : public ::testing::TestWithParam<test::Text> {};

TEST_P(BadFlagWord, IsAConvertErrorNamingTheWord) {
  try {
    flag_word(GetParam().text);
    FAIL() << "accepted [" << GetParam().text << "]";
  } catch (const ConvertError& e) {
    // Unlike the integer and float messages, this one ends with a full stop.
    EXPECT_EQ(std::string(e.what()), "\"" + GetParam().text + "\" is not a valid boolean.");
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, BadFlagWord,
                         ::testing::Values("yes", "no", "", "t", "truee", "on", "1,0"));

struct LinesCase {
  std::string text;
  std::vector<std::string> lines;
};
void PrintTo(const LinesCase& c, std::ostream* os) { test::print_case_name(c.text, os); }

class ReadLines : public ::testing::TestWithParam<LinesCase> {};

TEST_P(ReadLines, EndsLinesAtLfCrOrCrLf) {
  test::ScratchDir scratch;
  test::write_file("lines.txt", GetParam().text);
  EXPECT_EQ(read_text_lines("lines.txt"), GetParam().lines);
  EXPECT_EQ(count_waveform_samples("lines.txt"), GetParam().lines.size());
}

// Only CR followed by LF counts as one end; LF followed by CR is two, so "a\n\rb" has an empty
// line in the middle. An end at the close of the file starts no further line. The last case gives
// its length because a null byte inside a line must be kept, and a plain literal would stop there.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadLines,
    ::testing::Values(LinesCase{"", {}}, LinesCase{"a", {"a"}}, LinesCase{"a\n", {"a"}},
                      LinesCase{"a\r\n", {"a"}}, LinesCase{"a\r", {"a"}},
                      LinesCase{"a\nb", {"a", "b"}}, LinesCase{"a\r\rb", {"a", "", "b"}},
                      LinesCase{"a\n\r\nb\n", {"a", "", "b"}}, LinesCase{"\n", {""}},
                      LinesCase{"\n\n", {"", ""}}, LinesCase{"a\n\rb", {"a", "", "b"}},
                      LinesCase{std::string("a\0b\n", 4), {std::string("a\0b", 3)}}));

TEST(ReadTextLines, MissingFileAndDirectoryAreFileErrors) {
  test::ScratchDir scratch;
  EXPECT_THROW(read_text_lines("no_such_file.txt"), FileError);
  std::filesystem::create_directory("a_directory.txt");
  // On Linux a folder can be opened for reading and fails only at the read, so checking the open
  // alone would make it look like an empty file.
  EXPECT_THROW(read_text_lines("a_directory.txt"), FileError);
  EXPECT_THROW(count_waveform_samples("a_directory.txt"), FileError);
  std::filesystem::remove("a_directory.txt");
}

}  // namespace
}  // namespace orx
