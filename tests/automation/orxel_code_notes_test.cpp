// On the Orxel every sample is remapped as it is packed for the card, and the
// remapped codes all lie below 2048: the note of codes above 2047 counts what
// the file gave, and the card's record keeps those codes, not the remap.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "automation/command_report.h"
#include "automation/interpreter.h"
#include "tests/support/card_fixture.h"
#include "tests/support/scratch_dir.h"

namespace orx {
namespace {

struct OrxelCase {
  const char* line;
  std::vector<std::string> notes;
};
void PrintTo(const OrxelCase& c, std::ostream* os) { test::print_case_name(c.line, os); }

std::string note_of(int above) {
  return std::to_string(above) + " codes (samples and pads) are above 2047; the Orxel keeps only their low 11 bits";
}

class OrxelCodeNotes : public test::CardFixture, public ::testing::WithParamInterface<OrxelCase> {
 protected:
  void SetUp() override {
    attach({"Orx2500_Z_Orxel_SN0936_M8"});
    lib().SetDescription("orx2500");
    std::string text;
    for (int i = 0; i < 64; ++i) {
      codes.push_back(static_cast<Sample>(i % 13 == 0 ? 2048 + 37 * i : i));  // 5 of them above 2047
      text += std::to_string(codes.back()) + "\n";
    }
    test::write_file("high64.txt", text);
    test::write_file("list.txt", "high64.txt 64 1 0\nhigh64.txt 64 2 0\n");
  }
  test::ScratchDir scratch;
  std::vector<Sample> codes;
};

TEST_P(OrxelCodeNotes, CountTheCodesSentNotTheRemap) {
  CommandFileReport report;
  execute_command_text(std::string("Open 1\nInitialize 1\n") + GetParam().line, lib(), &report);
  ASSERT_FALSE(report.error) << report.error->message;
  std::vector<std::string> notes;
  for (const LineNote& n : report.notes) notes.push_back(n.message);
  EXPECT_EQ(notes, GetParam().notes);
  const auto view = lib().view(1);
  const ChannelImage& image = view.channel_images[0];
  ASSERT_FALSE(image.segments.empty());
  for (const ImageSegment& s : image.segments) {
    ASSERT_TRUE(s.samples);
    EXPECT_EQ(*s.samples, codes);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Downloads, OrxelCodeNotes,
    ::testing::Values(OrxelCase{"CreateSingleSegment 1 1 64 0 2047 2047 high64.txt 1", {note_of(5)}},
                      OrxelCase{"CreateSingleSegment 1 1 64 0 4000 2047 high64.txt 1", {note_of(6)}},
                      OrxelCase{"Load high64.txt", {note_of(5)}},
                      // The pads go with the first segment's note.
                      OrxelCase{"CreateSegments 1 1 2 2047 3000 list.txt 0", {note_of(6), note_of(5)}}));

}  // namespace
}  // namespace orx
