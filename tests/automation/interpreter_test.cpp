/*
 * Runs command lines through execute_command_line and compares the calls that reach a recording
 * card with the text expected. The tables cover lines that make a call, lines that do nothing and
 * lines that throw; further tests write waveform and list files to a scratch folder first and
 * check the samples handed over. Words are counted from 0 with the keyword as word 0, which is how
 * the expected "List index" messages number a missing one. When a line throws, the tests also
 * require that no call was made, so a line is either carried out or leaves the card alone.
 */
#include "automation/interpreter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/orx_error.h"
#include "tests/automation/recording_commands.h"
#include "tests/support/scratch_dir.h"

namespace orx {
namespace {

using test::RecordingCommands;
using test::write_file;


// A line's value tells its position: numbered_lines(64, 100) gives 100 to 163, so a sample shows
// both which file and which line it came from.
std::string numbered_lines(int count, int first = 0) {
  std::string s;
  for (int i = 0; i < count; ++i) s += std::to_string(first + i) + "\n";
  return s;
}

// gtest builds a new fixture for each test and each table row, so card.calls starts empty and can
// be compared as a whole.
class Interpreter : public ::testing::Test {
 protected:
  test::ScratchDir scratch;
  RecordingCommands card;
};

// ---- one line, one call ------------------------------------------------------

struct LineCase {
  std::string line;
  // Empty for a line that must do nothing and also raise no error.
  std::vector<std::string> calls;
};
void PrintTo(const LineCase& c, std::ostream* os) { test::print_case_name(c.line, os); }

class CommandLine : public Interpreter, public ::testing::WithParamInterface<LineCase> {};

TEST_P(CommandLine, MakesTheCallWithItsConvertedArguments) {
  // The result is false for lines that make a call and for lines that do nothing, so it cannot be
  // used to tell them apart.
  EXPECT_FALSE(execute_command_line(GetParam().line, card));
  // The whole list is compared, so a second, unwanted call fails as well as a wrong one.
  EXPECT_EQ(card.calls, GetParam().calls) << "line: [" << GetParam().line << "]";
}

// Keywords match in any letter case but only as whole words: "Opening 1" does nothing. A $ marks a
// hexadecimal number, so "Debug 1 $10" passes 16. PWR_DWN passes 1 whatever follows it, and Run
// fills in card 1 and true for words left out. Surplus words are ignored. A waveform or list file
// named on the line itself that does not exist makes the line do nothing, without an error.
INSTANTIATE_TEST_SUITE_P(
    Table, CommandLine,
    ::testing::Values(
        LineCase{"Open 1", {"Open(1)"}}, LineCase{"OPEN 1", {"Open(1)"}},
        LineCase{"open 1", {"Open(1)"}}, LineCase{"Close 3", {"Close(3)"}},
        LineCase{"Initialize $2", {"Initialize(2)"}},
        LineCase{"PWR_DWN", {"PWR_DWN(1)"}}, LineCase{"PWR_DWN 3", {"PWR_DWN(1)"}},
        LineCase{"pwr_dwn junk", {"PWR_DWN(1)"}},
        LineCase{"SetClkRate 1 2.5e9", {"SetClkRate(1,2500000000)"}},
        LineCase{"SetClkRate 1 2500e6", {"SetClkRate(1,2500000000)"}},
        LineCase{"SetClkRate 2 100", {"SetClkRate(2,100)"}},
        LineCase{"SelExtTrig 1 TRUE", {"SelExtTrig(1,1)"}},
        LineCase{"SelExtTrig 1 1", {"SelExtTrig(1,1)"}},
        LineCase{"SelExtTrig 2 false", {"SelExtTrig(2,0)"}},
        LineCase{"Run", {"Run(1,1)"}}, LineCase{"run 2", {"Run(2,1)"}},
        LineCase{"run 2 0", {"Run(2,0)"}}, LineCase{"RUN 3 true extra", {"Run(3,1)"}},
        LineCase{"Stop", {"Stop(1)"}}, LineCase{"Stop 4", {"Stop(4)"}},
        LineCase{"SoftTrigger 2", {"SoftTrigger(2)"}},
        LineCase{"Debug 1 $10", {"Debug(1,16)"}}, LineCase{"Debug 1 1", {"Debug(1,1)"}},
        LineCase{"Place_MRK2 1 -3", {"Place_MRK2(1,-3)"}},
        LineCase{"Ext10MHz 2 1", {"Ext10MHz(2,1)"}},
        LineCase{"Open 1 ignored words", {"Open(1)"}},
        // lines that do nothing
        LineCase{"", {}}, LineCase{"dummy", {}}, LineCase{" unload_api", {}},
        LineCase{"unload_api now", {}}, LineCase{"Opening 1", {}},
        LineCase{"Load missing_wave.txt", {}},
        LineCase{"CreateSingleSegment 1 1 4096 0 2047 2047 missing_wave.txt 1", {}},
        LineCase{"CreateSegments 1 1 2 2047 2047 missing_list.txt 1", {}}));

// ---- lines that end the poll with an error -------------------------------------

struct ErrorCase {
  std::string line;
  // The type matters as well as the text: each handler in the test checks the kind before the
  // message, so the right words in the wrong exception fail.
  enum Kind { Range, Convert } kind;
  std::string message;
};
void PrintTo(const ErrorCase& c, std::ostream* os) { test::print_case_name(c.line, os); }

class CommandError : public Interpreter, public ::testing::WithParamInterface<ErrorCase> {
 protected:
  // Both files exist and are valid, so an error in the table comes from the words of the line.
  // With a missing file the line could end quietly before the bad word mattered.
  void SetUp() override {
    Interpreter::SetUp();
    write_file("wave_err.txt", numbered_lines(32));
    write_file("list_err.txt", "wave_err.txt 16 1 0\n");
  }
};

TEST_P(CommandError, ThrowsTheErrorItsWordGivesAndCallsNothing) {
  const ErrorCase& c = GetParam();
  try {
    execute_command_line(c.line, card);
    // Reached when nothing was thrown. FAIL returns from the test, so the check of the calls below
    // is then skipped.
    FAIL() << "no error for [" << c.line << "]";
  } catch (const RangeError& e) {
    EXPECT_EQ(c.kind, ErrorCase::Range) << e.what();
    EXPECT_EQ(std::string(e.what()), c.message);
  } catch (const ConvertError& e) {
    EXPECT_EQ(c.kind, ErrorCase::Convert) << e.what();
    EXPECT_EQ(std::string(e.what()), c.message);
  }
  // Holds because the words are converted before the card is called; a call made with half the
  // arguments converted would show here.
  EXPECT_TRUE(card.calls.empty());
}

// Rows with two faults pin the order of conversion. "SetClkRate a" reports the missing word 2 and
// not the bad "a", and "CreateSingleSegment a ... z" reports "z", word 8, before "a", word 1. A
// line of blanks has no word 0 and throws, while the empty line in the table above does nothing.
INSTANTIATE_TEST_SUITE_P(
    Table, CommandError,
    ::testing::Values(
        ErrorCase{"   ", ErrorCase::Range, "List index (0) out of bounds"},
        ErrorCase{"\t", ErrorCase::Range, "List index (0) out of bounds"},
        ErrorCase{"Open", ErrorCase::Range, "List index (1) out of bounds"},
        ErrorCase{"Open one", ErrorCase::Convert, "\"one\" is an invalid integer"},
        ErrorCase{"SetClkRate 1", ErrorCase::Range, "List index (2) out of bounds"},
        ErrorCase{"SetClkRate 1 2,5e9", ErrorCase::Convert, "\"2,5e9\" is an invalid float"},
        // the higher word is converted first
        ErrorCase{"SetClkRate a b", ErrorCase::Convert, "\"b\" is an invalid float"},
        ErrorCase{"SetClkRate a", ErrorCase::Range, "List index (2) out of bounds"},
        ErrorCase{"SelExtTrig 1 yes", ErrorCase::Convert, "\"yes\" is not a valid boolean."},
        ErrorCase{"Run x", ErrorCase::Convert, "\"x\" is an invalid integer"},
        ErrorCase{"Run x y", ErrorCase::Convert, "\"y\" is not a valid boolean."},
        ErrorCase{"Stop x", ErrorCase::Convert, "\"x\" is an invalid integer"},
        ErrorCase{"Debug x y", ErrorCase::Convert, "\"y\" is an invalid integer"},
        ErrorCase{"Place_MRK2 1", ErrorCase::Range, "List index (2) out of bounds"},
        ErrorCase{"Ext10MHz 1 1.0", ErrorCase::Convert, "\"1.0\" is an invalid integer"},
        ErrorCase{"Load", ErrorCase::Range, "List index (1) out of bounds"},
        ErrorCase{"CreateSingleSegment 1 1 4096 0 2047 2047", ErrorCase::Range,
                  "List index (7) out of bounds"},
        ErrorCase{"CreateSingleSegment a 1 4096 0 2047 2047 wave_err.txt z", ErrorCase::Convert,
                  "\"z\" is an invalid integer"},
        ErrorCase{"CreateSingleSegment a 1 x 0 2047 2047 wave_err.txt 1", ErrorCase::Convert,
                  "\"x\" is an invalid integer"},
        ErrorCase{"CreateSegments 1 1 1 2047 2047", ErrorCase::Range,
                  "List index (6) out of bounds"},
        ErrorCase{"CreateSegments 1 1 1 2047 2047 list_err.txt maybe", ErrorCase::Convert,
                  "\"maybe\" is not a valid boolean."},
        ErrorCase{"CreateSegments x 1 1 2047 y list_err.txt 1", ErrorCase::Convert,
                  "\"y\" is an invalid integer"}));

// The keywords the table gives, in its order; a new keyword is added here too.
TEST(CommandKeywords, AreTheTablesKeywordsInOrder) {
  // Comparing the whole vector catches a keyword that is missing, added or moved. The words dummy
  // and unload_api, which do nothing, are not among them.
  EXPECT_EQ(command_keywords(),
            (std::vector<std::string>{"Open", "Close", "Initialize", "PWR_DWN", "SetClkRate",
                                      "SelExtTrig", "Run", "Stop", "SoftTrigger", "Debug",
                                      "Place_MRK2", "Ext10MHz", "Load", "CreateSingleSegment",
                                      "CreateSegments"}));
}

// ---- downloads from files ----------------------------------------------------

TEST_F(Interpreter, LoadSendsEveryLineOfTheFileToCard1) {
  // Samples keep the low 16 bits: 70000 - 65536 = 4464, and -1 becomes 65535. The prefixes $, %
  // and & mean hexadecimal, binary and octal, so $7FF is 2047, %11 is 3 and &17 is 15. The text
  // also covers a leading blank, a CR LF line end and a last line without a line end, which still
  // counts as the fifth sample.
  write_file("load_wave.txt", "70000\n-1\n $7FF\n%11\r\n&17");
  execute_command_line("Load load_wave.txt", card);
  // Load takes only the file name from the line; the count, here 5, comes from the file and the
  // other arguments are fixed.
  EXPECT_EQ(card.calls, (std::vector<std::string>{"CreateSingleSegment(1,1,5,0,2047,2047,0)"}));
  EXPECT_EQ(card.single_samples, (std::vector<std::uint16_t>{4464, 65535, 2047, 3, 15}));
}

TEST_F(Interpreter, LoadOfAnEmptyFilePassesZeroPoints) {
  // An empty file differs from a missing one: it still leads to a call, with a count of 0.
  write_file("empty_wave.txt", "");
  execute_command_line("load empty_wave.txt", card);
  EXPECT_EQ(card.calls, (std::vector<std::string>{"CreateSingleSegment(1,1,0,0,2047,2047,0)"}));
}

TEST_F(Interpreter, QuotedFileNameMayHoldBlanks) {
  write_file("my wave.txt", "1\n2\n");
  // The quotes keep the name together as word 1. Without them word 1 would be "my", and the rest a
  // surplus word.
  execute_command_line("Load \"my wave.txt\"", card);
  EXPECT_EQ(card.single_samples, (std::vector<std::uint16_t>{1, 2}));
}

struct BadWaveCase {
  std::string text;
  std::string message;
};
void PrintTo(const BadWaveCase& c, std::ostream* os) { test::print_case_name(c.text, os); }

class BadWaveFile : public Interpreter, public ::testing::WithParamInterface<BadWaveCase> {};

TEST_P(BadWaveFile, EndsThePollWithTheLinesConversionError) {
  write_file("bad_wave.txt", GetParam().text);
  try {
    // The line "1" ahead of the bad one converts without trouble, yet nothing may reach the card:
    // the file has to convert completely before the call.
    execute_command_line("Load bad_wave.txt", card);
    FAIL();
  } catch (const ConvertError& e) {
    EXPECT_EQ(std::string(e.what()), GetParam().message);
  }
  EXPECT_TRUE(card.calls.empty());
}

// An empty line inside the file is an error and is not skipped. A blank after the number is
// refused, although Load accepts one before it.
INSTANTIATE_TEST_SUITE_P(Cases, BadWaveFile,
                         ::testing::Values(BadWaveCase{"1\n\n2\n", "\"\" is an invalid integer"},
                                           BadWaveCase{"1\n2047 \n", "\"2047 \" is an invalid integer"},
                                           BadWaveCase{"1.5\n", "\"1.5\" is an invalid integer"}));

struct SingleCase {
  std::string line;
  std::string call;
  std::size_t samples_behind;  // the whole file is converted and handed over
};
void PrintTo(const SingleCase& c, std::ostream* os) { test::print_case_name(c.line, os); }

class SingleSegmentLine : public Interpreter, public ::testing::WithParamInterface<SingleCase> {
 protected:
  void SetUp() override {
    Interpreter::SetUp();
    write_file("wave1000.txt", numbered_lines(1000));
  }
};

// The file holds 0 to 999 in order, so sample i must equal i; a lost, repeated or shifted line
// shows at once.
TEST_P(SingleSegmentLine, PassesItsWordsInOrder) {
  execute_command_line(GetParam().line, card);
  ASSERT_EQ(card.calls, (std::vector<std::string>{GetParam().call}));
  // With a count of 512 the card is given 512 of the file's 1000 samples; with 4096 it is given
  // all 1000.
  EXPECT_EQ(card.single_samples.size(), GetParam().samples_behind);
  for (std::size_t i = 0; i < card.single_samples.size(); ++i) ASSERT_EQ(card.single_samples[i], i);
}

// The count passed on is the smaller of the one asked for and the file's lines: 4096 becomes 1000,
// while 512 stays. The last word is a plain integer here, so 5 arrives as 5 and is not turned into
// 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, SingleSegmentLine,
    ::testing::Values(
        // the file has fewer lines than asked: NumPoints becomes its line count
        SingleCase{"CreateSingleSegment 1 1 4096 0 2047 2047 wave1000.txt 1",
                   "CreateSingleSegment(1,1,1000,0,2047,2047,1)", 1000},
        SingleCase{"createsinglesegment 2 2 512 7 100 200 wave1000.txt 0 extra",
                   "CreateSingleSegment(2,2,512,7,100,200,0)", 512},
        SingleCase{"CreateSingleSegment 3 1 1000 $10 0 4095 wave1000.txt 5",
                   "CreateSingleSegment(3,1,1000,16,0,4095,5)", 1000}));

// The keyword counts as a word, so this line lacks only the last one, word 8. That is passed over
// in silence, while leaving out the file name too is a range error. The file exists, so it is not
// the reason that nothing happens.
TEST_F(Interpreter, SingleSegmentWithEightWordsDoesNothing) {
  write_file("wave16.txt", numbered_lines(16));
  execute_command_line("CreateSingleSegment 1 1 4096 0 2047 2047 wave16.txt", card);
  EXPECT_TRUE(card.calls.empty());
}

// As an unsigned 32-bit number -5 is 4294967296 - 5 = 4294967291. It is not lowered to the file's
// 16 lines, as a count that is merely too large would be.
TEST_F(Interpreter, SingleSegmentNegativeCountReachesTheDownloadAsItsUnsignedValue) {
  write_file("wave16.txt", numbered_lines(16));
  execute_command_line("CreateSingleSegment 1 1 -5 0 2047 2047 wave16.txt 1", card);
  EXPECT_EQ(card.calls, (std::vector<std::string>{"CreateSingleSegment(1,1,4294967291,0,2047,2047,1)"}));
}

// The count of 2 does not shield the third line: a bad line anywhere in the file stops the
// download, even one whose sample would not be sent.
TEST_F(Interpreter, SingleSegmentConvertsEveryLineEvenPastTheCount) {
  write_file("wave_tail.txt", "1\n2\nbad\n");
  EXPECT_THROW(execute_command_line("CreateSingleSegment 1 1 2 0 2047 2047 wave_tail.txt 1", card),
               ConvertError);
  EXPECT_TRUE(card.calls.empty());
}

TEST_F(Interpreter, MoreThanTheSampleStoreIsARangeError) {
  {
    // The inner block closes the stream, so the whole text is on disk before the command reads it.
    std::ofstream f("huge_wave.txt", std::ios::binary);
    std::string ones;
    for (int i = 0; i < 65536; ++i) ones += "1\n";
    // Full blocks of 65,536 lines fill the store exactly, and the single line after them is the
    // one too many. This needs MAX_COMMAND_SAMPLES to be a multiple of 65,536; otherwise the total
    // would fall short of the limit.
    for (std::size_t n = 0; n < MAX_COMMAND_SAMPLES / 65536; ++n) f << ones;
    f << "1\n";
  }
  try {
    execute_command_line("Load huge_wave.txt", card);
    FAIL();
  } catch (const RangeError& e) {
    EXPECT_EQ(std::string(e.what()), "Range check error");
  }
  EXPECT_TRUE(card.calls.empty());
  std::filesystem::remove("huge_wave.txt");
}

// The two files have separate value ranges, 100 to 163 and 500 to 531, so a segment's samples show
// which file they came from. The blank in the second name makes the list quote it.
class Segments : public Interpreter {
 protected:
  void SetUp() override {
    Interpreter::SetUp();
    write_file("seg_a.txt", numbered_lines(64, 100));
    write_file("seg b.txt", numbered_lines(32, 500));
  }
};

TEST_F(Segments, EachListLineBecomesARecordTakingTheFirstNLines) {
  // Mixes CR LF and LF line ends, a quoted name and a surplus word, none of which may change the
  // records.
  write_file("segs.txt", "seg_a.txt 48 3 0\r\n\"seg b.txt\" 32 1 1\nseg_a.txt 16 0 7 extra\n");
  execute_command_line("CreateSegments 2 1 3 2047 100 segs.txt TRUE", card);
  ASSERT_EQ(card.calls, (std::vector<std::string>{"CreateSegments(2,1,3,2047,100,1)"}));
  // Stops the test on a wrong count, because the checks below index up to segments[2].
  ASSERT_EQ(card.segments.size(), 3u);
  EXPECT_EQ(card.segments[0].NumPoints, 48u);
  EXPECT_EQ(card.segments[0].NumLoops, 3u);
  EXPECT_EQ(card.segments[0].TrigEnable, 0);
  EXPECT_EQ(card.segments[0].samples.front(), 100);
  // 48 samples starting at 100 end at 147. The third record reads the same file from its start
  // again, so its 16 samples end at 115.
  EXPECT_EQ(card.segments[0].samples.back(), 147);
  EXPECT_EQ(card.segments[1].NumPoints, 32u);
  EXPECT_EQ(card.segments[1].TrigEnable, 1);
  EXPECT_EQ(card.segments[1].samples.front(), 500);
  EXPECT_EQ(card.segments[2].NumPoints, 16u);
  // Zero loops and a trigger value of 7 are passed on as written; nothing here limits them to a
  // usual range.
  EXPECT_EQ(card.segments[2].NumLoops, 0u);
  EXPECT_EQ(card.segments[2].TrigEnable, 7);
  EXPECT_EQ(card.segments[2].samples.back(), 115);
}

// The list may be longer than the count. The call then carries the 1 from the line, not the 2
// lines of the list.
TEST_F(Segments, FewerSegmentsThanListLinesPassesTheCountAsWritten) {
  write_file("segs2.txt", "seg_a.txt 16 1 0\nseg_a.txt 16 1 0\n");
  execute_command_line("CreateSegments 1 1 1 2047 2047 segs2.txt 0", card);
  EXPECT_EQ(card.calls, (std::vector<std::string>{"CreateSegments(1,1,1,2047,2047,0)"}));
}

// Asking for 3 records from 2 lines is refused before any call. So is -1, unlike the sample count
// of a single segment, which passes a negative number on as unsigned.
TEST_F(Segments, MoreSegmentsThanListLinesIsRefused) {
  write_file("segs2.txt", "seg_a.txt 16 1 0\nseg_a.txt 16 1 0\n");
  EXPECT_THROW(execute_command_line("CreateSegments 1 1 3 2047 2047 segs2.txt 0", card), RangeError);
  EXPECT_THROW(execute_command_line("CreateSegments 1 1 -1 2047 2047 segs2.txt 0", card), RangeError);
  EXPECT_TRUE(card.calls.empty());
}

// As with the single segment, a line short of just its last word does nothing; one word fewer,
// without the list name, is a range error.
TEST_F(Segments, SevenWordsDoNothing) {
  write_file("segs1.txt", "seg_a.txt 16 1 0\n");
  execute_command_line("CreateSegments 1 1 1 2047 2047 segs1.txt", card);
  EXPECT_TRUE(card.calls.empty());
}

struct ListErrorCase {
  std::string list;
  enum Kind { Range, Convert, File } kind;
  std::string message;  // empty: not compared
};
void PrintTo(const ListErrorCase& c, std::ostream* os) { test::print_case_name(c.list, os); }

// Builds on Segments so that seg_a.txt exists with its 64 lines; the rows then fail for what the
// list says about it.
class BadList : public Segments, public ::testing::WithParamInterface<ListErrorCase> {};

TEST_P(BadList, EndsThePollAndCallsNothing) {
  write_file("bad_list.txt", GetParam().list);
  try {
    execute_command_line("CreateSegments 1 1 1 2047 2047 bad_list.txt 1", card);
    FAIL();
  } catch (const RangeError& e) {
    EXPECT_EQ(GetParam().kind, ListErrorCase::Range) << e.what();
    if (!GetParam().message.empty()) {
      EXPECT_EQ(std::string(e.what()), GetParam().message);
    }
  } catch (const ConvertError& e) {
    EXPECT_EQ(GetParam().kind, ListErrorCase::Convert) << e.what();
    if (!GetParam().message.empty()) {
      EXPECT_EQ(std::string(e.what()), GetParam().message);
    }
  } catch (const FileError& e) {
    // Only the type is compared here; a message given for a File row would be ignored.
    EXPECT_EQ(GetParam().kind, ListErrorCase::File) << e.what();
  }
  EXPECT_TRUE(card.calls.empty());
}

// A list line needs words 0 to 3, and word 3 is looked up first: the empty line reports index 3,
// not 0. Asking for 65 of 64 samples reports index 64, the first one past the end. A waveform
// missing from a list is a file error, whereas one named on the command line itself is passed
// over.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadList,
    ::testing::Values(
        ListErrorCase{"seg_a.txt 16 1\n", ListErrorCase::Range, "List index (3) out of bounds"},
        ListErrorCase{"\n", ListErrorCase::Range, "List index (3) out of bounds"},
        ListErrorCase{"seg_a.txt 65 1 0\n", ListErrorCase::Range, "List index (64) out of bounds"},
        ListErrorCase{"seg_a.txt -1 1 0\n", ListErrorCase::Range,
                      "Range check error: line 1 of \"bad_list.txt\" asks for -1 samples"},
        ListErrorCase{"seg_a.txt 16 1 t\n", ListErrorCase::Convert, "\"t\" is an invalid integer"},
        ListErrorCase{"seg_a.txt n 1 0\n", ListErrorCase::Convert, "\"n\" is an invalid integer"},
        ListErrorCase{"no_such_wave.txt 16 1 0\n", ListErrorCase::File, ""}));

TEST_F(Segments, MoreThan1001ListLinesIsARangeError) {
  std::string list;
  for (int i = 0; i < 1002; ++i) list += "seg_a.txt 1 1 0\n";
  write_file("long_list.txt", list);
  try {
    // The count is 1, so what is refused is the length of the list and not the number of segments
    // asked for.
    execute_command_line("CreateSegments 1 1 1 2047 2047 long_list.txt 1", card);
    FAIL();
  } catch (const RangeError& e) {
    EXPECT_EQ(std::string(e.what()), "Range check error: \"long_list.txt\" has more than 1001 lines");
  }
  // Each list line is 16 bytes with its line end, so cutting 16 removes exactly one whole line.
  // Change this number together with the text of the line.
  write_file("long_list.txt", list.substr(0, list.size() - 16));  // 1001 lines pass
  execute_command_line("CreateSegments 1 1 1001 2047 2047 long_list.txt 1", card);
  EXPECT_EQ(card.calls, (std::vector<std::string>{"CreateSegments(1,1,1001,2047,2047,1)"}));
}

}  // namespace
}  // namespace orx
