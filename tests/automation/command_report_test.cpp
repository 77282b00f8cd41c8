// What the interpreter reports of a file: each call with its line and status,
// the lines that did nothing or less than written, and the line of an error.
#include <gtest/gtest.h>

#include "automation/command_reply.h"
#include "automation/command_report.h"
#include "automation/command_words.h"
#include "automation/interpreter.h"
#include "common/orx_error.h"
#include "tests/automation/recording_commands.h"
#include "tests/support/comma_locale.h"
#include "tests/support/scratch_dir.h"

namespace orx {
namespace {

using test::RecordingCommands;
using test::write_file;

// Runs command lines against a RecordingCommands, whose statuses and clock result a test sets
// beforehand, and checks the CommandFileReport the interpreter fills: calls, notes, counts and the
// error. Line numbers in it start at 1 and count empty lines too. The waveform and list files the
// lines name are written by SetUp, with the numbers from 0 up, one to a line, as their contents.
// Further tests check the text for a status, the splitting of text into lines, and the numbers in
// the JSON reply under another locale.
std::string ramp(int count) {
  std::string s;
  for (int i = 0; i < count; ++i) s += std::to_string(i) + "\n";
  return s;
}

class Report : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file("wave16.txt", ramp(16));
    // Has the same 16 lines as wave16.txt. Only the name matters: a note that quotes it contains
    // the word "nothing" although the line did make its call.
    write_file("nothing16.txt", ramp(16));
    write_file("list.txt", "wave16.txt 16 1 0\n");
  }
  // Returns the report only if no line throws. A test of an error must call execute_command_lines
  // with a report of its own, as the exception would take this local one with it.
  CommandFileReport run(const std::vector<std::string>& lines) {
    CommandFileReport report;
    execute_command_lines(lines, card, &report);
    return report;
  }
  test::ScratchDir scratch;
  RecordingCommands card;
};

TEST_F(Report, EveryCallWithItsLineCardAndStatus) {
  card.status_of["Open"] = 100;
  card.status_of["Initialize"] = 200;
  card.clock_result = 2.000000125e9;
  const CommandFileReport r = run({"Open 2", "", "Initialize 2", "SetClkRate 2 2.0e9", "Run",
                                   "Stop 3", "PWR_DWN", "Load wave16.txt",
                                   "CreateSegments 1 2 1 2047 2047 list.txt 0"});
  EXPECT_EQ(r.lines, 9u);
  EXPECT_EQ(r.executed, 9u);
  EXPECT_FALSE(r.error);
  ASSERT_EQ(r.notes.size(), 1u);  // channel 2's download replaces the table channel 1 plays
  EXPECT_EQ(r.notes[0].line, 9u);
  struct Want {
    std::size_t line;
    const char* call;
    std::int32_t card;
    std::uint32_t status;
  };
  const std::vector<Want> want = {{1, "Orx2500_Open", 2, 100},
                                  {3, "Orx2500_Initialize", 2, 200},
                                  {4, "Orx2500_SetClkRate", 2, 0},
                                  {5, "Orx2500_Run", 1, 0},
                                  {6, "Orx2500_Stop", 3, 0},
                                  {7, "Orx2500_PWR_DWN", 1, 0},
                                  {8, "Orx2500_CreateSingleSegment", 1, 0},
                                  {9, "Orx2500_CreateSegments", 1, 0}};
  ASSERT_EQ(r.calls.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(r.calls[i].line, want[i].line) << i;
    EXPECT_EQ(r.calls[i].call, want[i].call) << i;
    EXPECT_EQ(r.calls[i].card, want[i].card) << i;
    EXPECT_EQ(r.calls[i].status, want[i].status) << i;
    // Index 2 is the SetClkRate call, the only one here that has a rate to report. Its value is
    // the rate the card answered, 2.000000125e9, not the 2.0e9 written in the line.
    EXPECT_EQ(r.calls[i].actual_hz.has_value(), i == 2) << i;
  }
  EXPECT_EQ(*r.calls[2].actual_hz, 2.000000125e9);
}

struct NoteCase {
  std::string line;
  std::vector<std::string> notes;  // of that line, in order
  // Calls made by the tested line alone; the test adds one for the line it puts in front.
  std::size_t calls;
  bool did_nothing = false;  // what every note of the line says of it
};
void PrintTo(const NoteCase& c, std::ostream* os) { test::print_case_name(c.line, os); }

class LineNotes : public Report, public ::testing::WithParamInterface<NoteCase> {};

TEST_P(LineNotes, SayWhyALineDidNothingOrLess) {
  // The leading Stop makes the tested line number 2, so a note with a fixed or zero-based line
  // number would be noticed.
  const CommandFileReport r = run({"Stop 1", GetParam().line});
  std::vector<std::string> notes;
  for (const LineNote& n : r.notes) {
    EXPECT_EQ(n.line, 2u);
    EXPECT_EQ(n.did_nothing, GetParam().did_nothing) << n.message;
    notes.push_back(n.message);
  }
  EXPECT_EQ(notes, GetParam().notes);
  EXPECT_EQ(r.calls.size(), 1 + GetParam().calls);
  // Executed counts the lines gone through without an error, so a line with an unknown keyword or
  // a missing file counts as well.
  EXPECT_EQ(r.executed, 2u);
}

// Cases with 0 calls were dropped whole: unknown keyword, missing file, too few arguments, or
// unload_api with a blank or word beside it. Cases with 1 call were carried out, with a note if
// something was ignored or cut. "run 2 0 x" uses two arguments and leaves one word over; "Open 1
// ignored words" uses one and leaves two. A NumPoints of 4096 for a file of 16 lines becomes 16,
// and a second note on the same line follows in that order.
INSTANTIATE_TEST_SUITE_P(
    Table, LineNotes,
    ::testing::Values(
        NoteCase{"Opening 1", {"unknown keyword \"Opening\"; the line does nothing"}, 0, true},
        NoteCase{"dummy", {"unknown keyword \"dummy\"; the line does nothing"}, 0, true},
        NoteCase{" unload_api", {"\"unload_api\" must be the whole line; the line does nothing"}, 0, true},
        NoteCase{"unload_api now", {"\"unload_api\" must be the whole line; the line does nothing"}, 0, true},
        NoteCase{"Load missing.txt", {"waveform file \"missing.txt\" not found; nothing done"}, 0, true},
        NoteCase{"CreateSingleSegment 1 1 16 0 2047 2047 missing.txt 1",
                 {"waveform file \"missing.txt\" not found; nothing done"}, 0, true},
        NoteCase{"CreateSingleSegment 1 1 16 0 2047 2047 wave16.txt",
                 {"CreateSingleSegment needs 8 arguments, 7 given; nothing done"}, 0, true},
        NoteCase{"CreateSegments 1 1 1 2047 2047 missing_list.txt 0",
                 {"list file \"missing_list.txt\" not found; nothing done"}, 0, true},
        NoteCase{"CreateSegments 1 1 1 2047 2047 list.txt",
                 {"CreateSegments needs 7 arguments, 6 given; nothing done"}, 0, true},
        NoteCase{"PWR_DWN 3", {"PWR_DWN acts on card 1; the words after it are ignored"}, 1},
        NoteCase{"Open 1 ignored words", {"2 words after the last argument ignored"}, 1},
        NoteCase{"run 2 0 x", {"1 word after the last argument ignored"}, 1},
        // the word in a name the user chose says nothing of what the line did
        NoteCase{"CreateSingleSegment 1 1 32 0 2047 2047 nothing16.txt 1",
                 {"\"nothing16.txt\" has 16 lines; NumPoints 16 instead of 32"}, 1},
        NoteCase{"CreateSingleSegment 1 1 4096 0 2047 2047 wave16.txt 1 x",
                 {"\"wave16.txt\" has 16 lines; NumPoints 16 instead of 4096",
                  "1 word after the last argument ignored"},
                 1},
        // lines that do what they say: no note
        NoteCase{"", {}, 0}, NoteCase{"Run", {}, 1}, NoteCase{"Stop", {}, 1},
        NoteCase{"PWR_DWN", {}, 1},
        NoteCase{"CreateSingleSegment 1 1 16 0 2047 2047 wave16.txt 1", {}, 1}));

TEST_F(Report, ARefusedDownloadAndARefusedRateAreNoted) {
  // Status 6 is reported as a refusal before anything was written, while 200 below is reported as
  // a failure that may have come part way. That difference decides did_nothing.
  card.status_of["CreateSingleSegment"] = 6;
  card.status_of["CreateSegments"] = 200;
  // A result of 0 Hz is how a refused rate comes back.
  card.clock_result = 0;
  const CommandFileReport r = run({"Load wave16.txt", "CreateSegments 1 1 1 2047 2047 list.txt 0",
                                   "SetClkRate 1 7e9"});
  ASSERT_EQ(r.notes.size(), 3u);
  EXPECT_EQ(r.notes[0].line, 1u);
  EXPECT_EQ(r.notes[0].message, "download refused: status 6 (invalid parameter); nothing written");
  EXPECT_EQ(r.notes[1].line, 2u);
  EXPECT_EQ(r.notes[1].message, "download failed: status 200 (card not open)");
  EXPECT_EQ(r.notes[2].line, 3u);
  EXPECT_EQ(r.notes[2].message, "clock rate 7000000000 Hz not accepted; nothing written");
  // Refused: nothing; failed part way: less than written.
  EXPECT_TRUE(r.notes[0].did_nothing);
  EXPECT_FALSE(r.notes[1].did_nothing);
  EXPECT_TRUE(r.notes[2].did_nothing);
  ASSERT_EQ(r.calls.size(), 3u);
  EXPECT_EQ(r.calls[0].status, 6u);
  // An empty optional never equals a value, so this also proves that the refused call still
  // carries a rate, namely 0.
  EXPECT_EQ(r.calls[2].actual_hz, 0.0);
}

TEST_F(Report, AnErrorNamesItsLineAndIsNotCountedAsCarriedOut) {
  CommandFileReport r;
  EXPECT_THROW(execute_command_lines({"Open 1", "", "SetClkRate 1 2,5e9", "Run 1 1"}, card, &r),
               ConvertError);
  EXPECT_EQ(r.lines, 4u);
  EXPECT_EQ(r.executed, 2u);
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.error->line, 3u);
  EXPECT_EQ(r.error->text, "SetClkRate 1 2,5e9");
  EXPECT_EQ(r.error->message, "\"2,5e9\" is an invalid float");
  EXPECT_EQ(r.calls.size(), 1u);
}

TEST_F(Report, UnloadIsCarriedOutAndEndsTheFile) {
  // The unload line counts as executed but makes no call. Close is never run, though lines still
  // gives all three lines of the file.
  const CommandFileReport r = run({"Open 1", "unload_api", "Close 1"});
  EXPECT_EQ(r.lines, 3u);
  EXPECT_EQ(r.executed, 2u);
  EXPECT_EQ(r.calls.size(), 1u);
}

TEST(StatusMeaning, NamesTheLibrarysAndTheDriversCodes) {
  EXPECT_EQ(status_meaning(0), "ok");
  EXPECT_EQ(status_meaning(4), "I/O error");
  EXPECT_EQ(status_meaning(18), "other error");
  // 42 has no text of its own but is still taken as a driver's code, whereas 300 below belongs to
  // neither range.
  EXPECT_EQ(status_meaning(42), "USB driver status 42");
  EXPECT_EQ(status_meaning(100), "no card of the family attached");
  EXPECT_EQ(status_meaning(101), "card number above the number of attached cards");
  EXPECT_EQ(status_meaning(200), "card not open");
  EXPECT_EQ(status_meaning(202), "register number above 10");
  EXPECT_EQ(status_meaning(300), "unknown status 300");
}

struct SplitCase {
  std::string text;
  std::vector<std::string> lines;
};
void PrintTo(const SplitCase& c, std::ostream* os) { test::print_case_name(c.text, os); }
class SplitLines : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitLines, AsTheFileReaderSplitsThem) {
  EXPECT_EQ(split_text_lines(GetParam().text), GetParam().lines);
}

// LF, CR and CR LF each end one line, and an end at the very end of the text opens no further
// line: "a\n" is one line and "" is none. In "a\r\r\nb" the first CR ends "a" and the CR LF ends
// an empty line. "a\n\r" is two ends, since LF followed by CR is no pair.
INSTANTIATE_TEST_SUITE_P(
    Table, SplitLines,
    ::testing::Values(SplitCase{"", {}}, SplitCase{"a", {"a"}}, SplitCase{"a\n", {"a"}},
                      SplitCase{"a\r\nb\rc\n", {"a", "b", "c"}}, SplitCase{"\n", {""}},
                      SplitCase{"a\n\nb", {"a", "", "b"}}, SplitCase{"a\r\r\nb", {"a", "", "b"}},
                      SplitCase{"a\n\r", {"a", ""}}));

TEST(SplitLines, KeepsALongLineWhole) {
  // The line is 300014 characters long with its last argument at the very end, so a reader with a
  // buffer of fixed size would lose or split off the 57.
  const std::string line = "Place_MRK2 1" + std::string(300000, ' ') + "57";
  const auto lines = split_text_lines("Stop 1\n" + line + "\n");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], line);
}

// Under a decimal-comma locale (the C library's, as the window's toolkit sets
// it) the rates are read and the notes and the reply written as in any other.
TEST_F(Report, NumbersAreTheSameUnderACommaLocale) {
  ORX_ENTER_COMMA_LOCALE(german);
  const CommandFileReport taken = run({"SetClkRate 1 1.5e9"});
  // A conversion that follows the locale would stop at the point in "1.5e9" and read 1.
  EXPECT_EQ(card.calls, std::vector<std::string>{"SetClkRate(1,1500000000)"});
  card.clock_result = 0;  // refused
  const CommandFileReport refused = run({"SetClkRate 1 1.0e12"});
  ASSERT_EQ(refused.notes.size(), 1u);
  // The note changes to an exponent for a rate this large, while the 7e9 of the test above is
  // written in full digits.
  EXPECT_EQ(refused.notes[0].message, "clock rate 1e+12 Hz not accepted; nothing written");

  CommandReply reply;
  reply.report = taken;
  reply.ms = 12.5;
  HostCardView card_view;
  card_view.clock_hz = 2.5e9;
  reply.cards.push_back(card_view);
  const std::string json = reply_json(reply);
  // The brace or comma after each number is part of the search, so a number with more digits, a
  // fraction or a decimal comma would not match.
  EXPECT_NE(json.find("\"actual_hz\": 1500000000}"), std::string::npos) << json;
  EXPECT_NE(json.find("\"clock_hz\": 2500000000,"), std::string::npos) << json;
  EXPECT_NE(json.find("\"ms\": 12.500}"), std::string::npos) << json;
}

}  // namespace
}  // namespace orx
