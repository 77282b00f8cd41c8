#include <gtest/gtest.h>

#include <QFileDialog>
#include <QRegularExpression>
#include <filesystem>
#include <fstream>

#include "card/channel_image.h"
#include "common/sample_buffers.h"
#include "panel/waveform_preview.h"
#include "scpi/session.h"
#include "tests/panel/board_fixture.h"
#include "tests/support/npy_bytes.h"
#include "tests/support/scratch_dir.h"
#include "waveforms/test_waveforms.h"

namespace orx {
namespace {

const char* ORX2500 = "Orx2500_E_SN322_M8";
// Pad address units before the waveform in a channel image (4 samples each on a 2.5 GS/s card).
constexpr std::size_t BEG_PAD_SAMPLES = 14 * 4;

class Buttons : public test::BoardPanel {
 protected:
  void start_sim() {
    simulate({ORX2500});
    detect();
  }
  test::SimCardView card1() const { return sim_at(0); }
  WaveformPreview* preview() const { return child<WaveformPreview>("Waveform_Preview"); }
  void write_lines(const char* name, const std::vector<std::string>& lines) {
    std::ofstream f(name, std::ios::binary);
    for (const auto& l : lines) f << l << "\r\n";
  }
  static std::vector<std::string> repeat(const std::string& line, std::size_t n) {
    return std::vector<std::string>(n, line);
  }
  std::vector<std::uint16_t> image_part(int channel, std::size_t offset, std::size_t n) const {
    const auto images = card1().channels;
    const auto& img = images.at(channel - 1);
    if (img.size() < offset + n) {
      ADD_FAILURE() << "channel " << channel << " image holds " << img.size() << " samples";
      return {};
    }
    return {img.begin() + offset, img.begin() + offset + n};
  }
};

// ---- Make WFM ----

struct MakeCase {
  const char* name;
  int freq_item, type_item, memory_item;
  bool freq_div;
  const char* freq_div_text;
  int channel;
};
void PrintTo(const MakeCase& c, std::ostream* os) { *os << c.name; }
class MakeWfm : public Buttons, public ::testing::WithParamInterface<MakeCase> {};

TEST_P(MakeWfm, CardMemoryHoldsTheSynthesizedSamples) {
  const MakeCase& c = GetParam();
  start_sim();
  child<QRadioButton>((std::string("Freq_WFM_RadioGroup_Item") + std::to_string(c.freq_item)).c_str())->setChecked(true);
  child<QRadioButton>((std::string("Type_WFM_RadioGroup_Item") + std::to_string(c.type_item)).c_str())->setChecked(true);
  combo("Memomry_Size_ComboBox")->setCurrentIndex(c.memory_item);
  check("Freq_Div_CheckBox", c.freq_div);
  child<QLineEdit>("Freq_Div_Edit")->setText(c.freq_div_text);
  if (c.channel == 2) child<QRadioButton>("CH_2_RadioButton1")->setChecked(true);
  click("Make_WFM_BitBtn");

  TestWaveformRequest r;
  r.frequency_item = c.freq_item;
  r.type_item = c.type_item;
  r.memory_size = combo("Memomry_Size_ComboBox")->currentText().toStdString();
  r.freq_div_text = c.freq_div_text;
  r.freq_div_checked = c.freq_div;
  const TestWaveform want = make_test_waveform(r);
  EXPECT_EQ(image_part(c.channel, BEG_PAD_SAMPLES, want.samples.size()), want.samples);
  EXPECT_EQ(image_part(c.channel, BEG_PAD_SAMPLES - 1, 1), (std::vector<std::uint16_t>{2047}));
  EXPECT_EQ(card1().malformed_frames, 0u);
  EXPECT_EQ(text_of("Make_WFM_BitBtn"), "Make WFM");
  EXPECT_EQ(colour_of("Make_WFM_BitBtn"), GREEN_FONT);
  EXPECT_EQ(preview()->sample_count(), want.samples.size());
  // The loop count "0" goes out as looping forever.
  EXPECT_EQ(card1().segment_loops.at(2), 65535u);
}

INSTANTIATE_TEST_SUITE_P(Cases, MakeWfm,
                         ::testing::Values(MakeCase{"defaults", 4, 0, 4, false, "1.05", 1},
                                           MakeCase{"square_clk4_ch2", 1, 1, 1, false, "1.05", 2},
                                           MakeCase{"triangle_div", 4, 2, 6, true, "1.05", 1},
                                           MakeCase{"saw_clk64", 5, 3, 7, false, "2.5", 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Buttons, DefaultSineHasTheDocumentedSamples) {
  start_sim();
  click("Make_WFM_BitBtn");
  const auto w = image_part(1, BEG_PAD_SAMPLES, 128);
  ASSERT_EQ(w.size(), 128u);
  EXPECT_EQ(w[0], 2048);
  EXPECT_EQ(w[8], 4095);
  EXPECT_EQ(w[16], 2048);
  EXPECT_EQ(w[32], w[0]);
}

TEST_F(Buttons, TransferRateMessageFollowsThePattern) {
  start_sim();
  click("Make_WFM_BitBtn");
  const QString t = text_of("Temp_Label");
  const QRegularExpression rate(R"(^Transfer Rate \(MSPS\) = \d+\.\d{3} \( 128 Samples in \d+ mSec \)$)");
  EXPECT_TRUE(t == "Transfer Rate (MSPS) = n/a (time less than 1 msec)" || rate.match(t).hasMatch())
      << t.toStdString();
}

struct BadDiv {
  const char* text;
};
void PrintTo(const BadDiv& c, std::ostream* os) { test::print_case_name(c.text, os); }
class FreqDivRefused : public Buttons, public ::testing::WithParamInterface<BadDiv> {};

TEST_P(FreqDivRefused, NothingDownloadedCaptionBackCardStaysStopped) {
  start_sim();
  form->clock_run().RUN_BitBtnClick();
  const auto banks = card1().banks;
  check("Freq_Div_CheckBox", true);
  child<QLineEdit>("Freq_Div_Edit")->setText(GetParam().text);
  testing::internal::CaptureStderr();
  click("Make_WFM_BitBtn");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "orx2500: " + freq_div_unusable_message(GetParam().text) + "\n");
  EXPECT_NE(err.find("must be a number above 0"), std::string::npos) << err;
  EXPECT_EQ(card1().banks, banks);
  EXPECT_EQ(text_of("Make_WFM_BitBtn"), "Make WFM");
  EXPECT_EQ(colour_of("Make_WFM_BitBtn"), GREEN_FONT);
  EXPECT_EQ(text_of("RUN_BitBtn"), "RUN");
  EXPECT_FALSE(card1().run);
}

INSTANTIATE_TEST_SUITE_P(Cases, FreqDivRefused, ::testing::Values(BadDiv{"abc"}, BadDiv{"0"}, BadDiv{"-1.05"}, BadDiv{""}));

// Only a ticked box needs a usable divisor: an unticked one is not read.
TEST_P(FreqDivRefused, UntickedIsNotReadAndTheWaveformGoesOut) {
  start_sim();
  check("Freq_Div_CheckBox", false);
  child<QLineEdit>("Freq_Div_Edit")->setText(GetParam().text);
  testing::internal::CaptureStderr();
  click("Make_WFM_BitBtn");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  TestWaveformRequest r;
  r.memory_size = combo("Memomry_Size_ComboBox")->currentText().toStdString();
  const TestWaveform want = make_test_waveform(r);
  EXPECT_EQ(image_part(1, BEG_PAD_SAMPLES, want.samples.size()), want.samples);
  EXPECT_EQ(preview()->sample_count(), want.samples.size());
}

TEST_F(Buttons, MakeWhilePlayingRestartsAfterTheDownload) {
  start_sim();
  form->clock_run().RUN_BitBtnClick();
  const auto starts = card1().run_starts;
  click("Make_WFM_BitBtn");
  EXPECT_EQ(text_of("RUN_BitBtn"), "STOP");
  EXPECT_EQ(card1().run_starts, starts + 1);
  EXPECT_TRUE(card1().run);
}

TEST_F(Buttons, NoBoardSelectedLeavesEverything) {
  start_sim();
  combo("Board_Number_ComboBox")->setCurrentIndex(-1);
  const auto banks = card1().banks;
  click("Make_WFM_BitBtn");
  chosen_file = "never.txt";
  click("Load_WFM_File_BitBtn");
  EXPECT_EQ(card1().banks, banks);
  EXPECT_EQ(text_of("Make_WFM_BitBtn"), "Make WFM");
  EXPECT_EQ(text_of("Load_WFM_File_BitBtn"), "Load File");
  EXPECT_EQ(preview()->sample_count(), 0u);
}

// ---- the card's record keeps the window's array ----

struct HandedCase {
  const char* name;
  const char* file;  // Load File's file; none: Make WFM (the default sine)
};
void PrintTo(const HandedCase& c, std::ostream* os) { *os << c.name; }
class WindowDownloadHandsOver : public Buttons, public ::testing::WithParamInterface<HandedCase> {};

TEST_P(WindowDownloadHandsOver, RecordHoldsTheDownloadsArrayAndAnswersAfterTheFileIsGone) {
  const HandedCase& c = GetParam();
  start_sim();
  std::vector<std::uint16_t> want(48);
  for (std::size_t i = 0; i < want.size(); ++i) want[i] = static_cast<std::uint16_t>(80 * i);
  if (c.file) {
    if (std::string(c.file).ends_with(".npy")) {
      test::write_file(c.file, test::npy_u16(want));
    } else {
      std::vector<std::string> lines;
      for (std::uint16_t v : want) lines.push_back(std::to_string(v));
      write_lines(c.file, lines);
    }
    chosen_file = c.file;
    click("Load_WFM_File_BitBtn");
    std::filesystem::remove(c.file);
  } else {
    click("Make_WFM_BitBtn");
    want = make_test_waveform(TestWaveformRequest{}).samples;
  }
  const ChannelImage& image = lib().card(1).record.channel_images[0];
  ASSERT_EQ(image.segments.size(), 1u);
  // From the pool and handed over: had the record copied it, this deleter would not be its.
  EXPECT_NE(std::get_deleter<SampleBuffers::GiveBack>(image.segments[0].samples), nullptr);
  EXPECT_EQ(*image.segments[0].samples, want);
  EXPECT_EQ(image_part(1, BEG_PAD_SAMPLES, want.size()), want);
  // A SCPI client reads the card's samples back, though the file is gone.
  scpi::SharedState shared(lib());
  scpi::Session session(shared);
  std::string block;
  for (std::uint16_t v : want) block += {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
  const std::string length = std::to_string(block.size());
  EXPECT_EQ(session.run({"TRAC1:DATA?", 0}), "#" + std::to_string(length.size()) + length + block + "\n");
}

INSTANTIATE_TEST_SUITE_P(Cases, WindowDownloadHandsOver,
                         ::testing::Values(HandedCase{"make_wfm", nullptr}, HandedCase{"load_text", "w.txt"},
                                           HandedCase{"load_npy", "w.npy"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Buttons, RepeatedNpyLoadsReadIntoTheArraysTheRecordGaveBack) {
  start_sim();
  // Just over 1 MiB of samples (the pool keeps such arrays), a multiple of 16; its bank frames stay under 1 MiB.
  std::vector<std::uint16_t> codes(540000);
  for (std::size_t i = 0; i < codes.size(); ++i) codes[i] = static_cast<std::uint16_t>(i % 4096);
  test::write_file("big.npy", test::npy_u16(codes));
  chosen_file = "big.npy";
  const std::size_t reused = SampleBuffers::shared().reused();
  // The second load's array replaces the first in the record, which gives the first back for the third.
  for (int i = 0; i < 3; ++i) click("Load_WFM_File_BitBtn");
  EXPECT_GE(SampleBuffers::shared().reused(), reused + 1);
  EXPECT_EQ(*lib().card(1).record.channel_images[0].segments.at(0).samples, codes);
}

// ---- Load File ----

TEST_F(Buttons, LoadsSixteenLinesBetweenTheChosenPads) {
  start_sim();
  write_lines("w.txt", repeat("2047", 15));
  {
    std::ofstream f("w.txt", std::ios::app);
    f << "4096\n";  // plays as 0
  }
  combo("Beg_Pad_Value_ComboBox")->setCurrentIndex(0);
  combo("End_Pad_Value_ComboBox")->setCurrentIndex(2);
  chosen_file = "w.txt";
  click("Load_WFM_File_BitBtn");
  const auto w = image_part(1, BEG_PAD_SAMPLES, 17);
  ASSERT_EQ(w.size(), 17u);
  EXPECT_EQ(std::vector<std::uint16_t>(w.begin(), w.begin() + 15), std::vector<std::uint16_t>(15, 2047));
  EXPECT_EQ(w[15], 0);
  EXPECT_EQ(w[16], 4095);  // end pad
  EXPECT_EQ(image_part(1, 0, 1), (std::vector<std::uint16_t>{0}));  // begin pad
  EXPECT_EQ(text_of("Load_WFM_File_BitBtn"), "Load File");
  EXPECT_TRUE(text_of("Temp_Label").startsWith("Transfer Rate (MSPS) = "));
  EXPECT_EQ(preview()->sample_count(), 16u);
  EXPECT_EQ(preview()->columns().back().last, 0) << "the preview shows the 12 bits that play";
}

TEST_F(Buttons, LoadSetsTheTriggerSourceEvenWhenCancelled) {
  start_sim();
  check("Ext_Trigger_RadioButton");
  form->clock_run().RUN_BitBtnClick();
  chosen_file.clear();
  click("Load_WFM_File_BitBtn");
  EXPECT_FALSE(card1().internal_trigger);
  EXPECT_EQ(text_of("RUN_BitBtn"), "RUN");  // stopped for the load, left stopped
  EXPECT_EQ(text_of("Load_WFM_File_BitBtn"), "Load File");
}

TEST_F(Buttons, LoadWhilePlayingRestartsAfterTheDownload) {
  start_sim();
  write_lines("w.txt", repeat("100", 32));
  form->clock_run().RUN_BitBtnClick();
  chosen_file = "w.txt";
  click("Load_WFM_File_BitBtn");
  EXPECT_EQ(text_of("RUN_BitBtn"), "STOP");
  EXPECT_TRUE(card1().run);
  EXPECT_EQ(image_part(1, BEG_PAD_SAMPLES, 32), std::vector<std::uint16_t>(32, 100));
}

struct BadFile {
  const char* name;
  std::vector<std::string> lines;
  const char* message;  // empty: refused without a message
};
void PrintTo(const BadFile& c, std::ostream* os) { *os << c.name; }
class LoadRefused : public Buttons, public ::testing::WithParamInterface<BadFile> {};

TEST_P(LoadRefused, NothingDownloadedCaptionBack) {
  const BadFile& c = GetParam();
  start_sim();
  write_lines("bad.txt", c.lines);
  form->clock_run().RUN_BitBtnClick();
  const auto banks = card1().banks;
  chosen_file = "bad.txt";
  testing::internal::CaptureStderr();
  click("Load_WFM_File_BitBtn");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, std::string(c.message));
  EXPECT_EQ(card1().banks, banks);
  EXPECT_EQ(text_of("Load_WFM_File_BitBtn"), "Load File");
  EXPECT_EQ(colour_of("Load_WFM_File_BitBtn"), GREEN_FONT);
  EXPECT_EQ(text_of("RUN_BitBtn"), "RUN");
  EXPECT_EQ(preview()->sample_count(), 0u);
}

std::vector<std::string> sixteen_with(std::size_t at, const std::string& line) {
  std::vector<std::string> v(16, "2047");
  v[at] = line;
  return v;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LoadRefused,
    ::testing::Values(BadFile{"minus_one", sixteen_with(3, "-1"),
                              "orx2500: bad.txt, line 4: \"-1\" is not a whole number from 0 to 65535.\n"},
                      BadFile{"value_70000", sixteen_with(0, "70000"),
                              "orx2500: bad.txt, line 1: \"70000\" is not a whole number from 0 to 65535.\n"},
                      BadFile{"abc", sixteen_with(15, "abc"),
                              "orx2500: bad.txt, line 16: \"abc\" is not a whole number from 0 to 65535.\n"},
                      BadFile{"empty_line", sixteen_with(7, ""),
                              "orx2500: bad.txt, line 8: \"\" is not a whole number from 0 to 65535.\n"},
                      BadFile{"seventeen", std::vector<std::string>(17, "1"), ""},
                      BadFile{"fifteen", std::vector<std::string>(15, "1"), ""},
                      BadFile{"none", {}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Load File with .npy arrays ----

TEST_F(Buttons, LoadsAnNpyArrayAsItsTextTwin) {
  start_sim();
  std::vector<std::int32_t> values(32);
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<std::int32_t>(100 * i);
  // Big-endian 32-bit, one row: what a numpy user on another machine may save.
  test::write_file("w.npy", test::npy_file(test::npy_dict(">i4", "(1, 32)"), test::npy_data(values, true)));
  chosen_file = "w.npy";
  click("Load_WFM_File_BitBtn");
  const auto w = image_part(1, BEG_PAD_SAMPLES, 32);
  ASSERT_EQ(w.size(), 32u);
  for (std::size_t i = 0; i < 32; ++i) EXPECT_EQ(w[i], values[i]) << i;
  EXPECT_EQ(preview()->sample_count(), 32u);
  EXPECT_TRUE(text_of("Temp_Label").startsWith("Transfer Rate (MSPS) = "));
}

struct BadArray {
  const char* name;
  std::string bytes;
  const char* message;  // empty: refused without a message
};
void PrintTo(const BadArray& c, std::ostream* os) { *os << c.name; }
class LoadRefusedArray : public Buttons, public ::testing::WithParamInterface<BadArray> {};

TEST_P(LoadRefusedArray, NothingDownloadedCaptionBack) {
  const BadArray& c = GetParam();
  start_sim();
  test::write_file("bad.npy", c.bytes);
  const auto banks = card1().banks;
  chosen_file = "bad.npy";
  testing::internal::CaptureStderr();
  click("Load_WFM_File_BitBtn");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string(c.message));
  EXPECT_EQ(card1().banks, banks);
  EXPECT_EQ(text_of("Load_WFM_File_BitBtn"), "Load File");
  EXPECT_EQ(preview()->sample_count(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LoadRefusedArray,
    ::testing::Values(
        BadArray{"floats", test::npy_file(test::npy_dict("<f4", "(16,)"), std::string(64, '\0')),
                 "orx2500: \"bad.npy\" is not a waveform .npy file: its data type '<f4' is a floating-point type; "
                 "waveform samples are integers of 1, 2, 4 or 8 bytes\n"},
        BadArray{"negative", test::npy_file(test::npy_dict("<i2", "(16,)"),
                                            test::npy_data(std::vector<std::int16_t>{1, 2, 3, -4, 5, 6, 7, 8, 9, 10,
                                                                                     11, 12, 13, 14, 15, 16})),
                 "orx2500: Range check error: sample 3 (counted from 0) of \"bad.npy\" is -4, outside 0 to 65535\n"},
        BadArray{"seventeen", test::npy_u16(std::vector<std::uint16_t>(17, 1)), ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Buttons, MissingFileIsAFileErrorAtTheBoundary) {
  start_sim();
  chosen_file = "missing.txt";
  testing::internal::CaptureStderr();
  click("Load_WFM_File_BitBtn");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("missing.txt"), std::string::npos) << err;
  EXPECT_EQ(text_of("Load_WFM_File_BitBtn"), "Load File");
}

TEST_F(Buttons, OpenDialogFiltersWaveformFiles) {
  start_sim();
  EXPECT_EQ(form->OpenDialog1, nullptr) << "made when first needed";
  QFileDialog* dialog = &form->open_dialog();
  EXPECT_EQ(form->OpenDialog1, dialog);
  EXPECT_EQ(dialog->objectName(), "OpenDialog1");
  EXPECT_EQ(dialog->nameFilters(), (QStringList{"Waveform files (*.txt *.npy)", "All files (*)"}));
}

}  // namespace
}  // namespace orx
