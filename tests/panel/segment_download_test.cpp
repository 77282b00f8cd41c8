// Download Segments on a simulated Orx2500: what reaches the card, the default
// table file, and the stop and restart of a playing card.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "card/channel_image.h"
#include "panel/font_colour.h"
#include "tests/panel/sim_window_fixture.h"
#include "tests/support/npy_bytes.h"
#include "waveforms/segment_table_file.h"

namespace orx {
namespace {

namespace fs = std::filesystem;
using test::read_text;
using test::write_file;

class Download : public test::SimWindow {
 protected:
  void SetUp() override {
    SimWindow::SetUp();
    make_form();
    choose_loop_count("1");
  }

  void choose_loop_count(const char* item) {
    auto* list = child<QComboBox>("Loop_Count_ComboBox");
    list->setCurrentIndex(list->findText(item));
    ASSERT_EQ(list->currentText(), item);
  }

  void set_cell(int col, int row, const std::string& text) {
    auto& m = form->segment_table().segment_grid();
    m.setData(m.index(m.view_row(row), col), QString::fromStdString(text), Qt::EditRole);
  }

  // Segment s enabled with a file of `n` samples (value base + i), its loop
  // count and trigger mark; returns the samples.
  std::vector<std::uint16_t> segment(int s, int n, int base, const char* loops, bool trig,
                                     bool write = true) {
    const std::string name = "seg" + std::to_string(s) + ".txt";
    std::vector<std::uint16_t> samples;
    std::string text;
    for (int i = 0; i < n; ++i) {
      samples.push_back(static_cast<std::uint16_t>(base + i));
      text += std::to_string(base + i) + "\n";
    }
    if (write) write_file(name, text);
    const int r = 2 * s - 1;
    set_cell(2, r, "x");
    set_cell(2, r + 1, "x");
    set_cell(3, r, fs::absolute(name).string());
    set_cell(5, r, loops);
    if (trig) {
      set_cell(4, r, "x");
      set_cell(4, r + 1, "x");
    }
    return samples;
  }

  void press() { child<QPushButton>("Download_SEGS_BitBtn")->click(); }

  void expect_button_idle() {
    auto* b = child<QPushButton>("Download_SEGS_BitBtn");
    EXPECT_EQ(b->text(), "Download Segments");
    EXPECT_EQ(font_colour(b), BLUE_FONT);
  }
};

TEST_F(Download, EnabledSegmentsTwoAndFiveGoOutInOrderBetweenThePads) {
  const auto seg2 = segment(2, 32, 1000, "3", false);
  const auto seg5 = segment(5, 48, 3000, "2", true);
  child<QLineEdit>("BegVal_LabeledEdit")->setText("100");
  child<QLineEdit>("EndVal_LabeledEdit")->setText("200");
  const GridModel pressed = grid();
  press();
  EXPECT_TRUE(errors().isEmpty()) << errors().join("; ").toStdString();
  expect_button_idle();

  const auto codes = sim->card(0).segment_codes();
  ASSERT_EQ(codes.size(), 6u);  // two pads, two segments, end pad, one unfilled
  EXPECT_EQ(codes[2].end, 2u + 32 / 16);
  EXPECT_EQ(codes[2].loops, 3u);
  EXPECT_EQ(codes[2].next_loops, 2u);  // segment 5 waits for a trigger and carries its count here
  EXPECT_TRUE(codes[2].wait_trig);
  EXPECT_EQ(codes[3].end, 2u + 80 / 16);
  EXPECT_EQ(codes[3].loops, 1u);
  EXPECT_EQ(codes[3].next_loops, 1u);  // Loop Count "1": no endless repeat
  EXPECT_EQ(codes[4].end, 80u / 16 + 5);

  // The memory image decoded by the card: begin pad, segment 2, segment 5, end pad.
  const auto image = sim->card(0).channel_images().at(0);
  // 14 plane words of 4 samples begin pad, 15 words end pad.
  ASSERT_GE(image.size(), 196u);
  for (std::size_t i = 0; i < 56; ++i) ASSERT_EQ(image[i], 100) << i;
  for (std::size_t i = 0; i < 32; ++i) ASSERT_EQ(image[56 + i], seg2[i]) << i;
  for (std::size_t i = 0; i < 48; ++i) ASSERT_EQ(image[88 + i], seg5[i]) << i;
  for (std::size_t i = 136; i < 196; ++i) ASSERT_EQ(image[i], 200) << i;

  // The window keeps the samples, shared with the card's record (no copy of them); the
  // default file holds the table as pressed.
  const auto& slots = form->segment_table().segment_store().slots;
  EXPECT_EQ(*slots[0], seg2);
  EXPECT_EQ(*slots[1], seg5);
  const auto& held = lib().card(1).record.channel_images[0].segments;
  ASSERT_EQ(held.size(), 2u);
  EXPECT_EQ(held[0].samples.get(), slots[0].get());
  EXPECT_EQ(held[1].samples.get(), slots[1].get());
  GridModel saved = make_segment_table();
  load_segment_table(saved, "MSeg_Default.txt");
  for (int c = 0; c < 6; ++c)
    for (int r = 0; r < 15; ++r) EXPECT_EQ(saved.cell(c, r), pressed.cell(c, r));
}

TEST_F(Download, ARefusedDownloadLeavesTheRecordsSamplesAsTheCardHoldsThem) {
  const auto first = segment(2, 32, 1000, "1", false);
  press();
  const auto& held = lib().card(1).record.channel_images[0].segments;
  ASSERT_EQ(held.size(), 1u);
  // The file changes and segment 5's file is missing: the store reads segment 2 again, but not
  // into the array the record shares; the card refuses the table and keeps what it played.
  segment(2, 32, 3000, "1", false);
  segment(5, 16, 10, "1", false, /*write=*/false);
  press();
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(*held[0].samples, first);
  EXPECT_NE(held[0].samples.get(), form->segment_table().segment_store().slots[0].get());
}

TEST_F(Download, LoopCountZeroRepeatsTheSequenceForever) {
  segment(1, 16, 10, "1", false);
  choose_loop_count("0");
  press();
  const auto codes = sim->card(0).segment_codes();
  ASSERT_EQ(codes.size(), 5u);
  EXPECT_EQ(codes[2].next_loops, 65535u);
}

TEST_F(Download, BRowFilesAreNeverDownloaded) {
  segment(1, 16, 10, "1", false);
  write_file("b.txt", std::string(32, '\n'));
  set_cell(3, 2, fs::absolute("b.txt").string());
  press();
  const auto image = sim->card(0).channel_images().at(0);
  for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(image[56 + i], 10 + i);
  EXPECT_EQ(sim->card(0).segment_codes().size(), 5u);
}

TEST_F(Download, EnabledSegmentWithoutItsFileLeavesTheCardUnchanged) {
  segment(3, 16, 10, "1", false, /*write=*/false);
  press();
  EXPECT_TRUE(sim->card(0).raw_segment_codes().empty());
  EXPECT_TRUE(sim->card(0).banks()[0].empty());
  EXPECT_TRUE(errors().isEmpty());
  expect_button_idle();
  EXPECT_TRUE(fs::exists("MSeg_Default.txt"));
}

TEST_F(Download, NoCardSelectedDoesNothing) {
  segment(1, 16, 10, "1", false);
  select_card(0);
  press();
  EXPECT_FALSE(fs::exists("MSeg_Default.txt"));
  EXPECT_TRUE(sim->card(0).raw_segment_codes().empty());
}

TEST_F(Download, PlayingCardIsStoppedAndStartedAgain) {
  segment(1, 16, 10, "1", false);
  auto* run = child<QPushButton>("RUN_BitBtn");
  form->clock_run().RUN_BitBtnClick();
  ASSERT_EQ(run->text(), "STOP");
  const auto starts = sim->card(0).run_starts();
  press();
  EXPECT_EQ(run->text(), "STOP");
  EXPECT_EQ(child<QPushButton>("RUN_BitBtn1")->text(), "STOP");
  EXPECT_EQ(sim->card(0).run_starts(), starts + 1);
  EXPECT_TRUE(sim->card(0).ctrl().run);
  EXPECT_EQ(sim->card(0).segment_codes().size(), 5u);
}

TEST_F(Download, NpySegmentFilesGoOutLikeTextOnes) {
  const auto seg1 = segment(1, 32, 500, "1", false);
  std::vector<std::uint16_t> seg2(48);
  for (std::size_t i = 0; i < seg2.size(); ++i) seg2[i] = static_cast<std::uint16_t>(3000 + i);
  write_file("seg2.npy", test::npy_u16(seg2));
  segment(2, 0, 0, "1", false, /*write=*/false);
  set_cell(3, 3, fs::absolute("seg2.npy").string());
  press();
  EXPECT_TRUE(errors().isEmpty()) << errors().join("; ").toStdString();
  const auto image = sim->card(0).channel_images().at(0);
  ASSERT_GE(image.size(), 56u + 80u);
  for (std::size_t i = 0; i < 32; ++i) ASSERT_EQ(image[56 + i], seg1[i]) << i;
  for (std::size_t i = 0; i < 48; ++i) ASSERT_EQ(image[88 + i], seg2[i]) << i;
}

TEST_F(Download, NpySegmentFileThatIsNoWaveformStopsTheDownloadNamingIt) {
  segment(1, 16, 10, "1", false);
  write_file("seg1.txt", test::npy_file(test::npy_dict("<c16", "(16,)"), std::string(256, '\0')));
  press();
  ASSERT_EQ(errors().size(), 1);
  EXPECT_NE(errors()[0].indexOf("is not a waveform .npy file: its data type '<c16' is a complex type"), -1)
      << errors()[0].toStdString();
  expect_button_idle();
  EXPECT_TRUE(sim->card(0).raw_segment_codes().empty());
}

struct BadCase {
  const char* file_text;
  const char* loops;
  const char* beg;
  const char* message_part;
};

void PrintTo(const BadCase& c, std::ostream* os) { test::print_case_name(c.message_part, os); }

class BadDownload : public Download, public ::testing::WithParamInterface<BadCase> {};

TEST_P(BadDownload, StopsWithAnErrorBeforeAnySampleAndKeepsTheCardStopped) {
  const BadCase& c = GetParam();
  segment(1, 16, 10, c.loops, false);
  write_file("seg1.txt", c.file_text);
  child<QLineEdit>("BegVal_LabeledEdit")->setText(c.beg);
  form->clock_run().RUN_BitBtnClick();
  ASSERT_EQ(child<QPushButton>("RUN_BitBtn")->text(), "STOP");
  press();
  ASSERT_EQ(errors().size(), 1);
  EXPECT_NE(errors()[0].indexOf(c.message_part), -1) << errors()[0].toStdString();
  expect_button_idle();
  EXPECT_EQ(child<QPushButton>("RUN_BitBtn")->text(), "RUN");
  EXPECT_FALSE(sim->card(0).ctrl().run);
  EXPECT_TRUE(sim->card(0).raw_segment_codes().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadDownload,
    ::testing::Values(
        BadCase{"1\nabc\n", "1", "2047", "seg1.txt, line 2: \"abc\" is not a whole number from 0 to 65535."},
        BadCase{"1\r\n2\r\n70000\r\n", "1", "2047", "seg1.txt, line 3: \"70000\" is not a whole number from 0 to 65535."},
        BadCase{"1\n2\n", "many", "2047", "Segment 1, Loops cell: \"many\" is not a whole number from 0 to 65535."},
        BadCase{"1\n2\n", "1", "2k", "BegVal: \"2k\" is not a code from 0 to 4095."},
        BadCase{"1\n2\n", "1", "5000", "BegVal: \"5000\" is not a code from 0 to 4095."}));

TEST_F(Download, ASegmentFileLongerThanASegmentIsNamedWithItsLimit) {
  segment(1, 16, 10, "1", false);
  std::string text;
  for (int i = 0; i < 1048577; ++i) text += "7\n";
  write_file("seg1.txt", text);
  press();
  ASSERT_EQ(errors().size(), 1);
  EXPECT_EQ(errors()[0], "seg1.txt has more than 1048576 lines; a file takes at most 1048576. Nothing was sent to the card.");
  EXPECT_TRUE(sim->card(0).raw_segment_codes().empty());
}

TEST_F(Download, GoesToTheSelectedCardAndSaysWhatItTook) {
  attach({"Orx2500_E_SN322_M8", "Orx2500_E_SN323_M8"});
  open_card(2);
  make_form(2);
  choose_loop_count("1");
  const auto samples = segment(1, 32, 100, "3", false);
  press();
  EXPECT_TRUE(sim->card(0).raw_segment_codes().empty());  // card 1 untouched
  ASSERT_EQ(sim->card(1).segment_codes().size(), 5u);
  const auto image = sim->card(1).channel_images().at(0);
  ASSERT_GE(image.size(), 56u + 32u);
  for (std::size_t i = 0; i < 32; ++i) ASSERT_EQ(image[56 + i], samples[i]) << i;
  EXPECT_EQ(child<QLabel>("Status_Label")->text(), "Card #2 took the sequence: 1 segment, 32 samples.");
  // The card's record names it, and the view shows it.
  const ChannelImage& held = lib().card(2).record.channel_images[0];
  ASSERT_EQ(held.content, ChannelContent::Sequence);
  EXPECT_EQ(held.source, "segment table");
  EXPECT_EQ(*held.segments[0].samples, samples);
  EXPECT_EQ(held.segments[0].loops, 3u);
}

TEST_F(Download, AMissingSegmentFileIsNamedInTheStatusLine) {
  segment(1, 16, 10, "1", false);
  segment(3, 16, 10, "1", false, /*write=*/false);
  press();
  EXPECT_TRUE(sim->card(0).raw_segment_codes().empty());
  EXPECT_EQ(child<QLabel>("Status_Label")->text(),
            "Card #1 refused the sequence (no file for segment 3). It keeps its previous waveform.");
}

TEST_F(Download, DefaultFileThatCannotBeWrittenStopsTheDownload) {
  segment(1, 16, 10, "1", false);
  fs::create_directory("MSeg_Default.txt");  // a folder in the file's place
  press();
  ASSERT_EQ(errors().size(), 1);
  EXPECT_TRUE(sim->card(0).raw_segment_codes().empty());
  expect_button_idle();
}

}  // namespace
}  // namespace orx
