// A call that reaches no card (not open, powered down) is noted whatever its
// status, and so is a download the card cannot play as asked.
#include <gtest/gtest.h>

#include "automation/command_report.h"
#include "automation/interpreter.h"
#include "tests/automation/recording_commands.h"
#include "tests/support/scratch_dir.h"

namespace orx {
namespace {

struct NoteCase {
  const char* line;
  std::vector<std::string> notes;
};
void PrintTo(const NoteCase& c, std::ostream* os) { test::print_case_name(c.line, os); }

class ReachNotes : public ::testing::TestWithParam<NoteCase> {
 protected:
  ReachNotes() {
    std::string ramp, high;
    for (int i = 0; i < 20; ++i) ramp += std::to_string(i) + "\n";
    for (int i = 0; i < 16; ++i) high += std::to_string(i < 3 ? 5000 : 100) + "\n";
    test::write_file("wave20.txt", ramp);
    test::write_file("high16.txt", high);
    test::write_file("trig.txt", "wave20.txt 16 1 1\nwave20.txt 16 1 0\n");
    card.not_open = {3};
    card.powered_down = {1};
  }
  test::ScratchDir scratch;
  test::RecordingCommands card;
};

const std::string not_open_3 = "card 3 is not open; nothing reached a card";
const std::string powered_down_1 = "card 1 is powered down; nothing reached it (Initialize powers it up)";

TEST_P(ReachNotes, AreNotedWithWhy) {
  CommandFileReport report;
  execute_command_text(GetParam().line, card, &report);
  std::vector<std::string> notes;
  for (const LineNote& n : report.notes) {
    notes.push_back(n.message);
    // A call that reached no card did nothing; the others did less than asked.
    EXPECT_EQ(n.did_nothing, n.message == not_open_3 || n.message == powered_down_1) << n.message;
  }
  EXPECT_EQ(notes, GetParam().notes);
  EXPECT_EQ(card.calls.size(), 1u);  // the call is made all the same
}


INSTANTIATE_TEST_SUITE_P(
    Lines, ReachNotes,
    ::testing::Values(
        NoteCase{"Run 3", {not_open_3}}, NoteCase{"SetClkRate 3 2.0e9", {not_open_3}},
        NoteCase{"SoftTrigger 3", {not_open_3}}, NoteCase{"Open 3", {}}, NoteCase{"Stop 2", {}},
        NoteCase{"Stop 1", {powered_down_1}}, NoteCase{"SetClkRate 1 1e9", {powered_down_1}},
        NoteCase{"Initialize 1", {}},  // it powers the card up
        NoteCase{"CreateSingleSegment 2 2 16 0 2047 2047 wave20.txt 1",
                 {"channel 2's download wrote the card's one segment table, which channel 1 plays too: channel 1 "
                  "now plays its samples with channel 2's lengths and loops"}},
        NoteCase{"CreateSingleSegment 2 1 20 0 2047 2047 wave20.txt 1",
                 {"4 of the 20 samples lie past the last whole address unit of 16 and do not play as part of "
                  "the segment"}},
        NoteCase{"CreateSingleSegment 2 1 16 0 2047 4096 high16.txt 1",
                 {"4 codes (samples and pads) are above 4095; the Orx2500 keeps only their low 12 bits"}},
        NoteCase{"CreateSegments 2 1 2 2047 2047 trig.txt 0",
                 {"segment 1 is set to wait for a trigger, which the first segment cannot: it plays once, "
                  "without waiting"}}));

}  // namespace
}  // namespace orx
