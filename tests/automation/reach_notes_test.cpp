// A call that reaches no card (not open, powered down) is noted whatever its
// status, and so is a download the card cannot play as asked.
#include <gtest/gtest.h>

#include "automation/command_report.h"
#include "automation/interpreter.h"
#include "card/card_model.h"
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
    std::string wave32;
    for (int i = 0; i < 32; ++i) wave32 += std::to_string(i) + "\n";
    test::write_file("wave32.txt", wave32);  // whole address units on every model
    test::write_file("two32.txt", "wave32.txt 32 1 0\nwave32.txt 32 1 0\n");
    card.not_open = {3};
    card.powered_down = {1};
    card.models = {{4, card_model_named("Orxel")}, {5, card_model_named("Orx4200")}, {6, card_model_named("Orx4100")}};
  }
  test::ScratchDir scratch;
  test::RecordingCommands card;
};

const std::string channel_2_table =
    "channel 2's download wrote the card's one segment table, which channel 1 plays too: channel 1 "
    "now plays its samples with channel 2's lengths and loops";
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
        NoteCase{"CreateSingleSegment 2 2 16 0 2047 2047 wave20.txt 1", {channel_2_table}},
        // The channels are those of the card's memory: two on the Orxel (its
        // 11 outputs are bits of the samples), one on a 4 GS/s board.
        NoteCase{"CreateSingleSegment 4 2 32 0 2047 2047 wave32.txt 1", {channel_2_table}},
        NoteCase{"CreateSingleSegment 4 3 32 0 2047 2047 wave32.txt 1",
                 {"channel 3 is not a channel of the Orxel's memory (1 or 2): no samples were written, only the "
                  "card's one segment table, which channels 1 and 2 now play by"}},
        NoteCase{"CreateSingleSegment 5 1 32 0 2047 2047 wave32.txt 1", {}},
        NoteCase{"CreateSingleSegment 5 2 32 0 2047 2047 wave32.txt 1",
                 {"the Orx4200 board has one channel; channel 2's download was written to it (the Orx4200's "
                  "channel 2 is its second board)"}},
        NoteCase{"CreateSegments 6 2 2 2047 2047 two32.txt 0",
                 {"the Orx4100 has one channel; channel 2's download was written to it"}},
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
