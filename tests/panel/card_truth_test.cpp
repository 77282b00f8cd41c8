// What the window says about the selected card is what the card holds: the
// run caption, the clock and the waveform view, read from the card's record
// after every action, checked against the simulated card's own state.
#include <gtest/gtest.h>

#include <QLabel>
#include <algorithm>
#include <QRadioButton>
#include <QTimer>
#include <filesystem>
#include <fstream>

#include "card/channel_image.h"
#include "panel/font_colour.h"
#include "panel/waveform_preview.h"
#include "tests/panel/board_fixture.h"

namespace orx {
namespace {

const char* ORX2500 = "Orx2500_E_SN322_M8";
const char* ORX2500_B = "Orx2500_E_SN323_M8";
const char* ORX4100 = "Orx2500_Z_Orx41B_SN0243_M16";
const char* ORX4200_1 = "Orx2500_Z_Orx41X2_SN369_M16";
const char* ORX4200_2 = "Orx2500_Z_Orx41X2_SN370_M16";

class CardTruth : public test::BoardPanel {
 protected:
  void start(std::vector<std::string> descriptions = {ORX2500}) {
    simulate(std::move(descriptions));
    detect();
  }
  WaveformPreview* view() const { return child<WaveformPreview>("Waveform_Preview"); }
  QString status() const { return text_of("Status_Label"); }
  QString run_caption() const { return text_of("RUN_BitBtn"); }
  void select_board(int card) { choose("Board_Number_ComboBox", card - 1); }
  void make_wfm(int type_item) {
    check(("Type_WFM_RadioGroup_Item" + std::to_string(type_item)).c_str());
    click("Make_WFM_BitBtn");
  }
  void write_lines(const char* name, std::size_t n, const char* bad_line = nullptr, std::size_t bad_at = 0) {
    std::ofstream f(name, std::ios::binary);
    for (std::size_t i = 0; i < n; ++i) f << (bad_line && i + 1 == bad_at ? bad_line : std::to_string(i % 4096)) << "\r\n";
  }
  // The samples the record says channel `index` of `card` holds.
  std::vector<std::uint16_t> held(int card, std::size_t index) {
    const ChannelImage& image = lib().card(card).record.channel_images.at(index);
    return image.segments.empty() ? std::vector<std::uint16_t>{} : *image.segments[0].samples;
  }
  // The same count of samples from the simulated card's memory after its begin pad.
  std::vector<std::uint16_t> in_memory(int card, std::size_t index, std::size_t count) {
    const test::SimCardView sim_card = sim_at(static_cast<std::size_t>(card - 1));
    const auto& ch = sim_card.channels.at(index);
    if (ch.size() < 56 + count) return {};
    return {ch.begin() + 56, ch.begin() + 56 + static_cast<std::ptrdiff_t>(count)};
  }
};

// ---- the run caption never does the opposite ----------------------------------------

TEST_F(CardTruth, AReferenceChangeRestartsAPlayingCardAndTheCaptionFollows) {
  start();
  click("Make_WFM_BitBtn");
  click("RUN_BitBtn");
  ASSERT_TRUE(sim_at(0).run);
  const auto starts = sim_at(0).run_starts;
  check("Ext_10MHz_Clock_RadioButton");
  EXPECT_TRUE(sim_at(0).ext_ref);
  EXPECT_TRUE(sim_at(0).run);  // started again after the re-initialization
  EXPECT_GT(sim_at(0).run_starts, starts);
  EXPECT_EQ(run_caption(), "STOP");
  click("RUN_BitBtn");  // STOP stops
  EXPECT_FALSE(sim_at(0).run);
  EXPECT_EQ(run_caption(), "RUN");
}

TEST_F(CardTruth, APowerUpRestartsACardThatPlayedAndRunOnAPoweredDownCardSaysSo) {
  start();
  click("Make_WFM_BitBtn");
  click("RUN_BitBtn");
  click("PWR_DWN_BitBtn");
  EXPECT_FALSE(sim_at(0).powered);
  EXPECT_EQ(run_caption(), "RUN");  // it does not play
  click("RUN_BitBtn");
  EXPECT_EQ(status(), "Card #1 is powered down: press PWR_UP first.");
  EXPECT_EQ(run_caption(), "RUN");
  EXPECT_FALSE(form->clock_run().Timer1->isActive());
  click("PWR_DWN_BitBtn");  // PWR_UP
  EXPECT_TRUE(sim_at(0).powered);
  EXPECT_TRUE(sim_at(0).run);
  EXPECT_EQ(run_caption(), "STOP");
  click("RUN_BitBtn");
  EXPECT_FALSE(sim_at(0).run);
}

TEST_F(CardTruth, TheTimedTriggerCannotOutliveThePower) {
  start();
  check("Timed_Trigger_RadioButton");
  click("RUN_BitBtn");
  ASSERT_TRUE(form->clock_run().Timer1->isActive());
  click("PWR_DWN_BitBtn");
  EXPECT_FALSE(form->clock_run().Timer1->isActive());
  for (int i = 0; i < 2; ++i) {
    click("RUN_BitBtn");
    EXPECT_FALSE(form->clock_run().Timer1->isActive()) << i;
    EXPECT_EQ(run_caption(), "RUN") << i;
  }
  // Powered up, the card that played plays again, timer and all.
  click("PWR_DWN_BitBtn");
  EXPECT_TRUE(sim_at(0).run);
  EXPECT_TRUE(form->clock_run().Timer1->isActive());
  EXPECT_EQ(run_caption(), "STOP");
  // A tick that finds its card stopped behind its back stops itself and fires nothing.
  lib().Stop(1);
  const auto triggers = sim_at(0).soft_triggers;
  form->clock_run().Timer1Timer();
  EXPECT_FALSE(form->clock_run().Timer1->isActive());
  EXPECT_EQ(sim_at(0).soft_triggers, triggers);
}

TEST_F(CardTruth, ACommandThatStartsOrStopsTheCardIsShownAfterItsFile) {
  start();
  lib().Run(1, true);  // as a command file's "Run 1 1" does, behind the window's back
  EXPECT_EQ(run_caption(), "RUN");
  form->life_cycle().CMD_TimerTimer();  // the poll ends with the window reading the card
  EXPECT_EQ(run_caption(), "STOP");
  EXPECT_EQ(text_of("RUN_BitBtn1"), "STOP");
  lib().Stop(1);
  form->life_cycle().CMD_TimerTimer();
  EXPECT_EQ(run_caption(), "RUN");
  click("RUN_BitBtn");  // RUN starts
  EXPECT_TRUE(sim_at(0).run);
}

// ---- every card keeps what it was told, whichever is selected ------------------------

// One tick of a running card's own trigger timer, as the event loop gives it.
void tick(QTimer* timer) { ASSERT_TRUE(QMetaObject::invokeMethod(timer, "timeout")); }

TEST_F(CardTruth, TimedTriggersKeepReachingACardThatIsNotSelected) {
  start({ORX2500, ORX2500_B});
  click("Make_WFM_BitBtn");
  check("Timed_Trigger_RadioButton");
  click("RUN_BitBtn");
  ASSERT_TRUE(sim_at(0).run);
  QTimer* timer1 = form->clock_run().Timer1;
  ASSERT_TRUE(timer1->isActive());
  const int interval = timer1->interval();

  select_board(2);
  EXPECT_EQ(run_caption(), "RUN");  // board 2 does not play
  EXPECT_FALSE(timer1->isActive());
  auto* own = form->findChild<QTimer*>("Timer1_Card1");
  ASSERT_NE(own, nullptr);
  EXPECT_TRUE(own->isActive());
  EXPECT_EQ(own->interval(), interval);
  const auto triggers = sim_at(0).soft_triggers;
  for (int i = 0; i < 3; ++i) tick(own);
  EXPECT_EQ(sim_at(0).soft_triggers, triggers + 3);
  EXPECT_EQ(sim_at(1).soft_triggers, 0u);  // none strays to the selected card

  select_board(1);
  EXPECT_EQ(run_caption(), "STOP");
  EXPECT_TRUE(sim_at(0).run);
  EXPECT_TRUE(timer1->isActive());
  EXPECT_EQ(timer1->interval(), interval);
  EXPECT_TRUE(form->clock_run().background_trigger_cards().empty());
  form->clock_run().Timer1Timer();
  EXPECT_EQ(sim_at(0).soft_triggers, triggers + 4);

  // A card stopped behind the window's back while not selected: its timer ends itself.
  select_board(2);
  own = form->findChild<QTimer*>("Timer1_Card1");
  ASSERT_NE(own, nullptr);
  lib().Stop(1);
  tick(own);
  EXPECT_EQ(sim_at(0).soft_triggers, triggers + 4);
  EXPECT_TRUE(form->clock_run().background_trigger_cards().empty());
}

TEST_F(CardTruth, TheClockGroupSerialAndStatusFollowTheSelectedBoard) {
  start({ORX2500, ORX2500_B});
  choose("Clock_Rate_ComboBox", 4);  // 250.0e6 on #1
  ASSERT_EQ(sim_at(0).dac_rate_hz, 250e6);
  select_board(2);
  EXPECT_EQ(text_of("Clock_Rate_ComboBox"), "2.000e9");
  EXPECT_EQ(text_of("Clock_Rate_Target_Edit"), "2.000e9");
  EXPECT_EQ(text_of("Clock_Rate_Actual_Edit"), "2.000000000E+9");
  EXPECT_EQ(status(), "Card #2 selected: runs at 2 GS/s.");
  EXPECT_TRUE(text_of("SN_Detail_Label").startsWith("Velmar S/N = Orx2500_E_SN323_M8,"))
      << text_of("SN_Detail_Label").toStdString();
  // A custom rate on #2 stays #2's.
  child<QLineEdit>("Clock_Rate_Target_Edit")->setText("1.1e9");
  click("Set_Clock_Rate_Button");
  select_board(1);
  EXPECT_EQ(text_of("Clock_Rate_ComboBox"), "250.0e6");
  EXPECT_EQ(text_of("Clock_Rate_Target_Edit"), "250.0e6");
  EXPECT_EQ(colour_of("Preset_Label"), BLUE_FONT);
  EXPECT_EQ(status(), "Card #1 selected: runs at 250 MS/s.");
  EXPECT_TRUE(text_of("SN_Detail_Label").startsWith("Velmar S/N = Orx2500_E_SN322_M8,"));
  select_board(2);
  EXPECT_EQ(text_of("Clock_Rate_Target_Edit"), "1.1e9");
  EXPECT_EQ(colour_of("Custom_Label"), BLUE_FONT);
}

// Script mode: what a command file set shows in the controls once it ends.
TEST_F(CardTruth, AfterACommandFileTheClockTriggerAndLoopControlsShowTheCard) {
  start();
  ASSERT_TRUE(child<QRadioButton>("Auto_Start_RadioButton")->isChecked());
  const auto run_file = [&](const char* lines) {
    std::ofstream("orx_cmd.txt") << lines;
    form->life_cycle().CMD_TimerTimer();
    ASSERT_FALSE(std::filesystem::exists("orx_cmd.txt"));
  };
  run_file("SetClkRate 1 1.0e9\nSelExtTrig 1 1\n");
  EXPECT_EQ(text_of("Clock_Rate_ComboBox"), "1.000e9");
  EXPECT_EQ(text_of("Clock_Rate_Target_Edit"), "1.000e9");
  EXPECT_TRUE(child<QRadioButton>("Ext_Trigger_RadioButton")->isChecked());
  // A download with its own loop count: the list shows it.
  std::vector<std::uint16_t> w(64, 2047);
  ASSERT_EQ(lib().CreateSingleSegment(1, 1, 64, 8, 2047, 2047, w.data(), 1), 0u);
  run_file("SelExtTrig 1 0\n");
  EXPECT_TRUE(child<QRadioButton>("Auto_Start_RadioButton")->isChecked());
  EXPECT_EQ(text_of("Loop_Count_ComboBox"), "8");
  // A rate no preset names becomes the target.
  run_file("SetClkRate 1 1.3e9\n");
  EXPECT_EQ(text_of("Clock_Rate_Target_Edit"), text_of("Clock_Rate_Actual_Edit"));
  EXPECT_EQ(colour_of("Custom_Label"), BLUE_FONT);
}

// An Orx4200 pair with an Orxel beside it: every card is reachable from the
// list, each under its model's list name; choosing a pair's board shows its channel.
TEST_F(CardTruth, BesideAnOrx4200PairEveryCardIsReachableFromTheBoardList) {
  start({ORX4200_1, ORX4200_2, "Orx2500_Orxel_SN12_M8"});
  EXPECT_TRUE(combo("Board_Number_ComboBox")->isEnabled());
  EXPECT_EQ(items_of("Board_Number_ComboBox").mid(0, 4),
            (QStringList{"Orx4100 # 1", "Orx4100 # 2", "Orx2500 # 3", "Orx4100 # 4"}));
  select_board(3);
  EXPECT_EQ(form->context().selected_card(), 3);
  EXPECT_TRUE(status().startsWith("Card #3 selected")) << status().toStdString();
  select_board(2);
  EXPECT_TRUE(child<QRadioButton>("CH_2_RadioButton1")->isChecked());
  EXPECT_TRUE(child<QRadioButton>("CH2_RadioButton")->isChecked());
  // A pair alone keeps the list disabled: its channel buttons choose.
  start({ORX4200_1, ORX4200_2});
  EXPECT_FALSE(combo("Board_Number_ComboBox")->isEnabled());
}

// The Orxel plays 11 lines: Make WFM's 0..4095 sine is a folded wave on the
// card, and the view shows that wave with a word on the lost bit.
TEST_F(CardTruth, OnTheOrxelTheViewShowsTheElevenBitCodesAndSaysBitElevenWasLost) {
  start({"Orx2500_Orxel_SN12_M8"});
  click("Make_WFM_BitBtn");
  const auto memory = in_memory(1, 0, 128);
  ASSERT_EQ(memory.size(), 128u);
  std::uint16_t most = 0;
  for (const ColumnRange& c : view()->columns(0)) most = std::max(most, c.max);
  EXPECT_EQ(most, *std::max_element(memory.begin(), memory.end()));
  EXPECT_LE(most, 2047);
  EXPECT_TRUE(view()->lane_label(0).endsWith("(128 samples), codes above 2047 lost bit 11"))
      << view()->lane_label(0).toStdString();
}

// ---- resets, raw writes and power: the window claims nothing the card lost ----------

TEST_F(CardTruth, AfterAnFpgaResetTheCaptionSaysStoppedAndTheViewSaysWhatMemoryKeeps) {
  start();
  click("Make_WFM_BitBtn");
  click("RUN_BitBtn");
  ASSERT_EQ(run_caption(), "STOP");
  click("Reset_FPGA_Button");
  EXPECT_FALSE(sim_at(0).run);
  EXPECT_EQ(run_caption(), "RUN");
  EXPECT_EQ(view()->sample_count(), 0u);
  EXPECT_TRUE(view()->title().contains("CH1: nothing playable (a reset left 128 samples in memory)"))
      << view()->title().toStdString();
  EXPECT_EQ(in_memory(1, 0, 128).size(), 128u);  // the simulated memory agrees
  click("RUN_BitBtn");  // RUN starts the card again
  EXPECT_TRUE(sim_at(0).run);
}

TEST_F(CardTruth, ARawCtrlWriteThatMovesTheSynthesizerLeavesTheClockUnknownUntilTheNextSet) {
  start();
  child<QLineEdit>("FPGA_Reg_Edit")->setText("1f");
  click("WR_Button");
  EXPECT_EQ(text_of("Clock_Rate_Actual_Edit"), "unknown");
  EXPECT_EQ(status(), "Card #1: the clock synthesizer's lines moved; its rate is unknown until the next clock set.");
  EXPECT_TRUE(view()->title().contains("clock unknown")) << view()->title().toStdString();
  child<QLineEdit>("Clock_Rate_Target_Edit")->setText("2.6e9");
  click("Set_Clock_Rate_Button");
  EXPECT_NEAR(sim_at(0).dac_rate_hz, 2.6e9, 2.6e9 * 1e-3);
  EXPECT_TRUE(status().startsWith("Card #1 runs at 2.6 GS/s.")) << status().toStdString();
}

TEST_F(CardTruth, MakeWfmOnAPoweredDownCardIsNoDownload) {
  start();
  click("Make_WFM_BitBtn");
  click("RUN_BitBtn");
  click("PWR_DWN_BitBtn");
  const auto writes_before = sim_at(0).banks;
  click("Make_WFM_BitBtn");
  EXPECT_EQ(status(), "Card #1 is powered down: press PWR_UP first. The 128 samples were not downloaded.");
  EXPECT_EQ(view()->sample_count(), 0u);
  EXPECT_TRUE(held(1, 0).empty());
  EXPECT_TRUE(view()->title().contains("CH1: empty")) << view()->title().toStdString();
  EXPECT_TRUE(view()->title().contains("powered down")) << view()->title().toStdString();
  EXPECT_EQ(sim_at(0).banks, writes_before);
}

// ---- closed cards, commas, rates ---------------------------------------------------

TEST_F(CardTruth, AClosedCardIsRefusedWithTheSameWordsEverywhere) {
  start();
  ASSERT_EQ(lib().Close(1), 0u);
  const double rate = sim_at(0).dac_rate_hz;
  const QString actual = text_of("Clock_Rate_Actual_Edit");
  for (const char* button : {"Set_Clock_Rate_Button", "RUN_BitBtn", "Make_WFM_BitBtn", "Trigger_BitBtn"}) {
    child<QLabel>("Status_Label")->clear();
    click(button);
    EXPECT_EQ(status(), "No card #1 is open.") << button;
  }
  EXPECT_EQ(sim_at(0).dac_rate_hz, rate);
  EXPECT_EQ(text_of("Clock_Rate_Actual_Edit"), actual);
  EXPECT_FALSE(sim_at(0).run);
}

struct ClockCase {
  const char* target;
  double rate_after;    // 0: unchanged
  const char* says;     // start of the status line, or of the error on standard error
  bool error;
};
void PrintTo(const ClockCase& c, std::ostream* os) { *os << c.target; }
class ClockTargets : public CardTruth, public ::testing::WithParamInterface<ClockCase> {};

TEST_P(ClockTargets, CommasOnlySeparateThousandsAndEveryRefusalIsSaid) {
  const ClockCase& c = GetParam();
  start();
  const double before = sim_at(0).dac_rate_hz;
  child<QLineEdit>("Clock_Rate_Target_Edit")->setText(c.target);
  testing::internal::CaptureStderr();
  click("Set_Clock_Rate_Button");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(sim_at(0).dac_rate_hz, c.rate_after > 0 ? c.rate_after : before);
  if (c.error)
    EXPECT_NE(err.find(c.says), std::string::npos) << err;
  else
    EXPECT_TRUE(status().startsWith(c.says)) << status().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ClockTargets,
    ::testing::Values(ClockCase{"2,000,000,000", 2.0e9, "Card #1 runs at 2 GS/s.", false},
                      ClockCase{"250,000,000", 250e6, "Card #1 runs at 250 MS/s.", false},
                      ClockCase{"2,5e8", 0, "Clock target \"2,5e8\" not used: a comma may only separate thousands", true},
                      ClockCase{"0,5e9", 0, "Clock target \"0,5e9\" not used: a comma may only separate thousands", true},
                      ClockCase{"20e6", 0, "Clock target \"20e6\" not used: the rate must be from 25 MHz to 5 GHz.", false},
                      ClockCase{"-2e9", 0, "Clock target \"-2e9\" not used: the rate must be from 25 MHz to 5 GHz.", false}));

TEST_F(CardTruth, ARateAboveTheModelsRatingIsSaid) {
  start();
  child<QLineEdit>("Clock_Rate_Target_Edit")->setText("4e9");
  click("Set_Clock_Rate_Button");
  EXPECT_TRUE(status().contains("4 GS/s is outside the Orx2500's rated 25 MS/s to 2.5 GS/s.")) << status().toStdString();
}

// ---- what the view shows ----------------------------------------------------------

TEST_F(CardTruth, TheViewAndClockShowTheSelectedBoardsOwnWaveform) {
  start({ORX2500, ORX2500_B});
  make_wfm(0);  // a sine on #1 at 2 GS/s
  select_board(2);
  choose("Clock_Rate_ComboBox", 3);  // 500.0e6 on #2
  make_wfm(1);  // a square on #2
  ASSERT_EQ(sim_at(1).dac_rate_hz, 500e6);
  EXPECT_TRUE(view()->title().startsWith("Board #2  CH1: Make WFM square")) << view()->title().toStdString();
  EXPECT_TRUE(view()->title().endsWith("at 500 MS/s")) << view()->title().toStdString();

  select_board(1);
  EXPECT_TRUE(view()->title().startsWith("Board #1  CH1: Make WFM sine (128 samples)  CH2: empty"))
      << view()->title().toStdString();
  EXPECT_TRUE(view()->title().endsWith("at 2 GS/s")) << view()->title().toStdString();
  EXPECT_EQ(view()->clock_hz(), 2.0e9);
  EXPECT_EQ(text_of("Clock_Rate_Actual_Edit"), "2.000000000E+9");
  // The record's samples are the card's memory.
  const auto sine = held(1, 0);
  ASSERT_EQ(sine.size(), 128u);
  EXPECT_EQ(in_memory(1, 0, 128), sine);
  EXPECT_EQ(view()->sample_count(), 128u);
}

TEST_F(CardTruth, APowerCycleEmptiesTheViewAndARefusalKeepsIt) {
  start();
  click("Make_WFM_BitBtn");
  EXPECT_EQ(view()->sample_count(), 128u);
  child<QComboBox>("Memomry_Size_ComboBox")->setCurrentIndex(16);  // too many for the card
  click("Make_WFM_BitBtn");
  EXPECT_EQ(view()->sample_count(), 128u);  // the card kept it, and so does the view
  click("PWR_DWN_BitBtn");
  click("PWR_DWN_BitBtn");
  EXPECT_EQ(view()->sample_count(), 0u);
  EXPECT_TRUE(view()->title().contains("CH1: empty")) << view()->title().toStdString();
  EXPECT_TRUE(held(1, 0).empty());
  EXPECT_TRUE(in_memory(1, 0, 1).empty());
}

TEST_F(CardTruth, LoadFileNamesItsSourceAndChannelTwoIsShownBeside) {
  start();
  write_lines("ramp.txt", 64);
  chosen_file = QString::fromStdString(std::filesystem::absolute("ramp.txt").string());
  check("CH_2_RadioButton");
  click("Load_WFM_File_BitBtn");
  EXPECT_EQ(held(1, 1).size(), 64u);
  EXPECT_EQ(in_memory(1, 1, 64), held(1, 1));
  EXPECT_EQ(lib().card(1).record.channel_images[1].source, "ramp.txt");
  EXPECT_TRUE(view()->title().contains("CH2: ramp.txt (64 samples)")) << view()->title().toStdString();
  EXPECT_TRUE(view()->has_trace(1));
  EXPECT_FALSE(view()->has_trace(0));
}

// ---- messages that name the file and line ------------------------------------------

TEST_F(CardTruth, LoadFileRefusalsSayTheirTrueReason) {
  start({ORX4100});
  write_lines("short.txt", 16);
  chosen_file = QString::fromStdString(std::filesystem::absolute("short.txt").string());
  click("Load_WFM_File_BitBtn");
  // The limits stated are the selected card's, in the words of every count refusal.
  EXPECT_EQ(status(), "short.txt holds 16 samples: Load File on card #1 (Orx4100) takes 32 to 8388608, a multiple of 16. Nothing was sent to the card.");

  write_lines("odd.txt", 17);
  chosen_file = QString::fromStdString(std::filesystem::absolute("odd.txt").string());
  click("Load_WFM_File_BitBtn");
  EXPECT_EQ(status(), "odd.txt holds 17 samples: Load File on card #1 (Orx4100) takes 32 to 8388608, a multiple of 16. Nothing was sent to the card.");

  write_lines("bad.txt", 64, "$XYZ", 17);
  chosen_file = QString::fromStdString(std::filesystem::absolute("bad.txt").string());
  testing::internal::CaptureStderr();
  click("Load_WFM_File_BitBtn");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("bad.txt, line 17: \"$XYZ\" is not a whole number from 0 to 65535."), std::string::npos) << err;
  EXPECT_TRUE(held(1, 0).empty());
}

// ---- the channel buttons of a pair agree --------------------------------------------

TEST_F(CardTruth, OnAnOrx4200EveryChannelButtonShowsTheSelectedBoard) {
  start({ORX4200_1, ORX4200_2});
  check("CH_2_RadioButton1");
  EXPECT_EQ(form->context().selected_card(), 2);
  EXPECT_TRUE(child<QRadioButton>("CH_2_RadioButton")->isChecked());
  EXPECT_TRUE(child<QRadioButton>("CH2_RadioButton")->isChecked());
  check("CH1_RadioButton");
  EXPECT_EQ(form->context().selected_card(), 1);
  EXPECT_TRUE(child<QRadioButton>("CH_1_RadioButton")->isChecked());
  EXPECT_TRUE(child<QRadioButton>("CH_1_RadioButton1")->isChecked());
  // Load File under CH_1 writes board 1.
  write_lines("w.txt", 64);
  chosen_file = QString::fromStdString(std::filesystem::absolute("w.txt").string());
  click("Load_WFM_File_BitBtn");
  EXPECT_EQ(held(1, 0).size(), 64u);
  EXPECT_TRUE(held(2, 0).empty());
  EXPECT_TRUE(view()->title().startsWith("Boards #1/#2  CH1: w.txt (64 samples)  CH2: empty"))
      << view()->title().toStdString();
}

TEST_F(CardTruth, OnAnOrx4200BoardOneIsChannelOneWhicheverBoardIsSelected) {
  // Each board of the pair is one channel of the instrument: CH1 of the view
  // is board 1's memory, CH2 board 2's, also while board 2 is selected.
  start({ORX4200_1, ORX4200_2});
  write_lines("one.txt", 64);
  write_lines("two.txt", 96);
  chosen_file = QString::fromStdString(std::filesystem::absolute("one.txt").string());
  click("Load_WFM_File_BitBtn");
  check("CH_2_RadioButton");
  ASSERT_EQ(form->context().selected_card(), 2);
  chosen_file = QString::fromStdString(std::filesystem::absolute("two.txt").string());
  click("Load_WFM_File_BitBtn");
  ASSERT_EQ(held(1, 0).size(), 64u);
  ASSERT_EQ(held(2, 0).size(), 96u);
  for (const char* button : {"CH_2_RadioButton", "CH_1_RadioButton", "CH2_RadioButton"}) {
    check(button);
    SCOPED_TRACE(button);
    EXPECT_TRUE(view()->title().startsWith("Boards #1/#2  CH1: one.txt (64 samples)  CH2: two.txt (96 samples)"))
        << view()->title().toStdString();
    EXPECT_TRUE(view()->has_trace(0));
    EXPECT_TRUE(view()->has_trace(1));
    EXPECT_EQ(view()->sample_count(), 96u);
  }
}

}  // namespace
}  // namespace orx
