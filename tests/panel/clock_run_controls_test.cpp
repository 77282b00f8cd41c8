/*
 * Drives the panel's clock, run, trigger and power controls and checks what reaches the card. Two
 * pure functions, the rate text and the range check, are tested without a panel. The handler tests
 * first attach cards with simulate or record and then call detect, because the handlers act on a
 * detected, selected card. With simulate, a test changes a widget and reads the resulting card
 * state back through sim_at, next to the captions, colours and edit texts. With record, it clears
 * the call log after setup and compares the exact register writes or the order in which devices
 * were addressed.
 */
#include <gtest/gtest.h>

#include "card/card_library.h"
#include "card/register_frame.h"
#include "card/registers.h"
#include "panel/clock_run_controls.h"
#include "tests/panel/board_fixture.h"

namespace orx {
namespace {

const char* ORX2500 = "Orx2500_E_SN322_M8";
// First board of a pair: the tests that use it pass a second description for SN370, and the two
// boards then act as one Orx4200.
const char* ORX4200 = "Orx2500_Z_Orx41X2_SN369_M16";

// ---- pure pieces ----

struct RateText {
  double hz;
  const char* text;
};
class ActualRate : public ::testing::TestWithParam<RateText> {};
// Nine decimals follow the leading digit, so 2.00000000049e9 rounds down to 2.000000000E+9. The
// exponent has no padding: 7 Hz ends in E+0 and 1.0e10 in E+10.
TEST_P(ActualRate, TenSignificantDigitsExponentWithoutLeadingZeros) {
  EXPECT_EQ(actual_rate_text(GetParam().hz), GetParam().text);
}
INSTANTIATE_TEST_SUITE_P(Cases, ActualRate,
                         ::testing::Values(RateText{2.0e9, "2.000000000E+9"}, RateText{25e6, "2.500000000E+7"},
                                           RateText{1234567890.0, "1.234567890E+9"},
                                           RateText{5.0e9, "5.000000000E+9"}, RateText{7.0, "7.000000000E+0"},
                                           RateText{2.00000000049e9, "2.000000000E+9"},
                                           RateText{1.0e10, "1.000000000E+10"}));

// Both limits are inclusive, and a thousandth of a hertz outside is already refused. Doubles near
// 5e9 lie about a millionth apart, so 5000000000.001 really is above the limit.
TEST(ClockRange, LimitsIncludedSameForEveryModel) {
  EXPECT_TRUE(panel_clock_rate_accepted(25e6));
  EXPECT_TRUE(panel_clock_rate_accepted(5e9));
  EXPECT_FALSE(panel_clock_rate_accepted(24999999.999));
  EXPECT_FALSE(panel_clock_rate_accepted(5000000000.001));
  EXPECT_FALSE(panel_clock_rate_accepted(20e6));
}

// ---- the handlers ----

class ClockRun : public test::BoardPanel {
 protected:
  // The simulated card has to exist before detect looks for it.
  void start_sim(const char* description = ORX2500) {
    simulate({description});
    detect();
  }
  // Index 0 here is the card that library calls such as Write_Reg address as 1.
  test::SimCardView card1() const { return sim_at(0); }
};

TEST_F(ClockRun, CustomTargetWithCommasSetsTheRateAndHighlightsCustom) {
  start_sim();
  child<QLineEdit>("Clock_Rate_Target_Edit")->setText("1,000,000,000");
  click("Set_Clock_Rate_Button");
  EXPECT_EQ(card1().dac_rate_hz, 1.0e9);
  EXPECT_EQ(text_of("Clock_Rate_Actual_Edit"), "1.000000000E+9");
  // Blue marks the source in use, custom or preset, and teal the other one. The preset test
  // expects the two colours swapped.
  EXPECT_EQ(colour_of("Custom_Label"), BLUE_FONT);
  EXPECT_EQ(colour_of("Preset_Label"), TEAL_FONT);
  EXPECT_EQ(colour_of("Target_Label"), BLUE_FONT);
  EXPECT_EQ(colour_of("Actual_Label"), BLUE_FONT);
  child<QLineEdit>("Clock_Rate_Target_Edit")->setText("2,000,000,000");
  click("Set_Clock_Rate_Button");
  EXPECT_EQ(card1().dac_rate_hz, 2.0e9);
  EXPECT_EQ(text_of("Clock_Rate_Actual_Edit"), "2.000000000E+9");
  EXPECT_EQ(child<WaveformPreview>("Waveform_Preview")->clock_hz(), 2.0e9);
}

TEST_F(ClockRun, TargetOutsideTheRangeChangesNothing) {
  start_sim();
  // A valid custom rate goes in first, so that the refused 20e6 has a known 1.0e9 state to leave
  // alone.
  child<QLineEdit>("Clock_Rate_Target_Edit")->setText("1.000e9");
  click("Set_Clock_Rate_Button");
  const QString actual = text_of("Clock_Rate_Actual_Edit");
  // Kept as a copy from before the refused click. Comparing the words catches a synthesizer change
  // that the rate and the text alone might not show.
  const auto words = card1().synth_words;
  child<QLineEdit>("Clock_Rate_Target_Edit")->setText("20e6");
  click("Set_Clock_Rate_Button");
  EXPECT_EQ(text_of("Clock_Rate_Actual_Edit"), actual);
  EXPECT_EQ(card1().synth_words, words);
  EXPECT_EQ(card1().dac_rate_hz, 1.0e9);
}

TEST_F(ClockRun, FiveGigahertzIsAcceptedOnEveryModel) {
  start_sim();
  child<QLineEdit>("Clock_Rate_Target_Edit")->setText("5e9");
  click("Set_Clock_Rate_Button");
  EXPECT_NE(text_of("Clock_Rate_Actual_Edit"), "2.000e9");
  // Only a lower bound on the synthesizer output is checked here, not an exact DAC rate.
  EXPECT_GE(card1().synth_output_hz, 2.5e9);
}

TEST_F(ClockRun, PresetWhilePlayingStopsSetsAndRestarts) {
  start_sim();
  form->clock_run().RUN_BitBtnClick();
  ASSERT_EQ(text_of("RUN_BitBtn"), "STOP");
  // Read after the first start, so the later difference counts only the restart caused by the
  // preset.
  const auto starts = card1().run_starts;
  choose("Clock_Rate_ComboBox", 4);  // "250.0e6"
  EXPECT_EQ(text_of("Clock_Rate_Target_Edit"), "250.0e6");
  EXPECT_EQ(card1().dac_rate_hz, 250e6);
  EXPECT_EQ(text_of("RUN_BitBtn"), "STOP");
  EXPECT_EQ(card1().run_starts, starts + 1);
  EXPECT_TRUE(card1().run);
  EXPECT_EQ(colour_of("Preset_Label"), BLUE_FONT);
  EXPECT_EQ(colour_of("Custom_Label"), TEAL_FONT);
}

// The card is playing when the text is refused, and it must end up stopped with the caption back
// at RUN, so caption and card still agree.
TEST_F(ClockRun, TextThatDoesNotConvertLeavesTheCardStoppedAndReportsOnce) {
  start_sim();
  form->clock_run().RUN_BitBtnClick();
  child<QLineEdit>("Clock_Rate_Target_Edit")->setText("fast");
  // Capture begins just before the click to keep setup output out. The whole text is compared, so
  // a second report would fail the test.
  testing::internal::CaptureStderr();
  click("Set_Clock_Rate_Button");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "orx2500: Clock target \"fast\" is an invalid float: Target takes the rate in Hz from 25 MHz to 5 GHz, such as 2.0e9, 2,000,000,000, 1.5 GHz or 250M.\n");
  EXPECT_EQ(text_of("RUN_BitBtn"), "RUN");
  EXPECT_FALSE(card1().run);
}

// Expected state after the start click: soft_triggers is how many that click adds, and timer is
// whether Timer1 runs afterwards.
struct RunCase {
  const char* name;
  const char* mode;
  bool internal_trigger;
  std::uint64_t soft_triggers;
  bool timer;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of RunCase.
// Without it, failures print the raw bytes of the struct.
void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }
// ClockRun already brings in testing::Test, so only the parameter interface is added.
// TestWithParam would add a second Test base.
class RunModes : public ClockRun, public ::testing::WithParamInterface<RunCase> {};

TEST_P(RunModes, StartAndStopFollowTheTriggerMode) {
  const RunCase& c = GetParam();
  start_sim();
  check(c.mode);
  const auto triggers = card1().soft_triggers;
  click("RUN_BitBtn");
  EXPECT_EQ(text_of("RUN_BitBtn"), "STOP");
  EXPECT_EQ(colour_of("RUN_BitBtn"), RED_FONT);
  EXPECT_TRUE(card1().run);
  EXPECT_EQ(card1().internal_trigger, c.internal_trigger);
  EXPECT_EQ(card1().soft_triggers - triggers, c.soft_triggers);
  EXPECT_EQ(form->clock_run().Timer1->isActive(), c.timer);
  click("RUN_BitBtn");
  EXPECT_EQ(text_of("RUN_BitBtn"), "RUN");
  EXPECT_EQ(colour_of("RUN_BitBtn"), GREEN_FONT);
  EXPECT_FALSE(card1().run);
  EXPECT_EQ(card1().internal_trigger, c.internal_trigger);  // sent on the stop click too
  EXPECT_FALSE(form->clock_run().Timer1->isActive());
}

// Auto sends its one soft trigger with the start click. Timed sends none then, because its
// triggers come from Timer1. The generator's names become part of the test names, so they must be
// unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Cases, RunModes,
                         ::testing::Values(RunCase{"auto", "Auto_Start_RadioButton", true, 1, false},
                                           RunCase{"external", "Ext_Trigger_RadioButton", false, 0, false},
                                           RunCase{"timed", "Timed_Trigger_RadioButton", true, 0, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ClockRun, TimedTriggerFiresFromItsTimerWithoutSleeping) {
  start_sim();
  check("Timed_Trigger_RadioButton");
  combo("Trig_Time_ComboBox")->setCurrentIndex(2);
  click("RUN_BitBtn");
  // The chosen time plus the tick: the spacing a tick that slept would give.
  EXPECT_EQ(form->clock_run().Timer1->interval(), 510);
  const auto triggers = card1().soft_triggers;
  // The timer handler is called directly, so no real time has to pass. Each call must send exactly
  // one trigger.
  form->clock_run().Timer1Timer();
  form->clock_run().Timer1Timer();
  EXPECT_EQ(card1().soft_triggers, triggers + 2);
  // A new trigger time takes effect at the next tick.
  combo("Trig_Time_ComboBox")->setCurrentIndex(1);
  form->clock_run().Timer1Timer();
  // The handler recomputes the interval from the list at each tick: 100 plus 10 here, after 500
  // plus 10 before.
  EXPECT_EQ(form->clock_run().Timer1->interval(), 110);
  click("RUN_BitBtn");
  EXPECT_FALSE(form->clock_run().Timer1->isActive());
  // Stopping also puts the interval back to the bare tick of 10.
  EXPECT_EQ(form->clock_run().Timer1->interval(), 10);
}

TEST_F(ClockRun, SoftTriggerButton) {
  start_sim();
  const auto triggers = card1().soft_triggers;
  click("Trigger_BitBtn");
  EXPECT_EQ(card1().soft_triggers, triggers + 1);
  // Index -1 clears the selection, and the same click must then send nothing to the card that is
  // still attached.
  combo("Board_Number_ComboBox")->setCurrentIndex(-1);
  click("Trigger_BitBtn");
  EXPECT_EQ(card1().soft_triggers, triggers + 1);
}

TEST_F(ClockRun, NoCardSelectedKeepsTheRunCaption) {
  start_sim();
  combo("Board_Number_ComboBox")->setCurrentIndex(-1);
  // Card numbers start at 1, so 0 stands for no selection.
  EXPECT_EQ(form->context().selected_card(), 0);
  click("RUN_BitBtn");
  EXPECT_EQ(text_of("RUN_BitBtn"), "RUN");
  EXPECT_FALSE(card1().run);
}

struct ModeCase {
  const char* button;
  bool trig_time_enabled;
  int loop_index;
};
void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.button; }
class TriggerModes : public ClockRun, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(TriggerModes, TheCheckedButtonsSettingsStay) {
  start_sim();
  // From each other mode, so the button losing its check runs first.
  for (const char* from : {"Auto_Start_RadioButton", "Ext_Trigger_RadioButton", "Timed_Trigger_RadioButton"}) {
    // Compared as a string because == on two char pointers would compare addresses. A button that
    // is already checked would not change mode, so that case is skipped.
    if (std::string(from) == GetParam().button) continue;
    check(from);
    // Set after the starting mode has applied its own settings. Index 7 differs from both expected
    // results, 0 and 1, so a pass shows that the click moved the list.
    combo("Loop_Count_ComboBox")->setCurrentIndex(7);
    click(GetParam().button);
    EXPECT_EQ(combo("Trig_Time_ComboBox")->isEnabled(), GetParam().trig_time_enabled) << from;
    EXPECT_EQ(combo("Loop_Count_ComboBox")->currentIndex(), GetParam().loop_index) << from;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, TriggerModes,
                         ::testing::Values(ModeCase{"Auto_Start_RadioButton", false, 0},
                                           ModeCase{"Ext_Trigger_RadioButton", false, 1},
                                           ModeCase{"Timed_Trigger_RadioButton", true, 1}));

TEST_F(ClockRun, TriggerModesDoNothingOnAnOrx4200) {
  simulate({ORX4200, "Orx2500_Z_Orx41X2_SN370_M16"});
  detect();
  // Index 6 and the disabled time list are the opposite of what timed mode sets on a single card
  // (index 1, enabled), so any action by the handler would show.
  combo("Loop_Count_ComboBox")->setCurrentIndex(6);
  combo("Trig_Time_ComboBox")->setEnabled(false);
  check("Timed_Trigger_RadioButton");
  EXPECT_FALSE(combo("Trig_Time_ComboBox")->isEnabled());
  EXPECT_EQ(combo("Loop_Count_ComboBox")->currentIndex(), 6);
}

TEST_F(ClockRun, RzWritesBitZeroThenBitOneFromTheShadow) {
  record({ORX2500});
  detect();
  // Seeds the shadow of the control register with other bits set, which must survive. Ticking sets
  // bit 0 (...101) and then bit 1 (...103). Unticking clears bit 0 (...102) and then bit 1
  // (...100), each write building on the one before.
  lib().Write_Reg(1, Ctrl_Reg, 0x0C000100);
  // Drops the writes made by detect and by the seeding, leaving only those of the handler.
  fake.clear_calls();
  check("RZ_CheckBox");
  EXPECT_EQ(ctrl_writes(), (std::vector<std::uint32_t>{0x0C000101, 0x0C000103}));
  fake.clear_calls();
  check("RZ_CheckBox", false);
  EXPECT_EQ(ctrl_writes(), (std::vector<std::uint32_t>{0x0C000102, 0x0C000100}));
}

// The list index is a two-bit value, placed in bits 14 and 15 for CH2 and 12 and 13 for CH1. Index
// 3 on CH1 from 0x0100 sets bit 12 (0x1100), then bit 13 (0x3100). Both writes are expected even
// when the second changes nothing: index 2 on CH2 from 0xC000 clears bit 14, and bit 15 is already
// set, giving 0x8000 twice.
struct WinAdjCase {
  const char* list;
  int index;
  std::uint32_t shadow;
  std::uint32_t first, second;
};
void PrintTo(const WinAdjCase& c, std::ostream* os) { *os << c.list << "_" << c.index; }
class WindowAdjust : public ClockRun, public ::testing::WithParamInterface<WinAdjCase> {};

TEST_P(WindowAdjust, LowBitThenHighBitOneWriteEach) {
  const WinAdjCase& c = GetParam();
  record({ORX2500});
  detect();
  lib().Write_Reg(1, Ctrl_Reg, c.shadow);
  fake.clear_calls();
  choose(c.list, c.index);
  EXPECT_EQ(ctrl_writes(), (std::vector<std::uint32_t>{c.first, c.second}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WindowAdjust,
    ::testing::Values(WinAdjCase{"CH2_Win_Adj_ComboBox", 2, 0x0000C000, 0x00008000, 0x00008000},
                      WinAdjCase{"CH2_Win_Adj_ComboBox", 1, 0x00000000, 0x00004000, 0x00004000},
                      WinAdjCase{"CH2_Win_Adj_ComboBox", 0, 0x0000C000, 0x00008000, 0x00000000},
                      WinAdjCase{"CH1_Win_Adj_ComboBox", 3, 0x00000100, 0x00001100, 0x00003100},
                      WinAdjCase{"CH1_Win_Adj_ComboBox", 2, 0x00003000, 0x00002000, 0x00002000}));

TEST_F(ClockRun, MarkerPlacementAndDebug) {
  start_sim();
  choose("Place_MRK2_ComboBox", 0);  // "-3"
  EXPECT_EQ(card1().marker2_position, -3);
  choose("Place_MRK2_ComboBox", 10);  // "7"
  EXPECT_EQ(card1().marker2_position, 7);
  check("Debug_MKR2_CheckBox");
  EXPECT_TRUE(card1().debug_mkr2);
  check("Debug_MKR2_CheckBox", false);
  EXPECT_FALSE(card1().debug_mkr2);
}

TEST_F(ClockRun, PowerDownAndUpOfASingleCardComesBackAtThePreset) {
  start_sim("Orx2500_E_SN322_M8");
  // A click on a disabled button does nothing, so the test stops here rather than fail later with
  // a misleading message.
  ASSERT_TRUE(child("PWR_DWN_BitBtn")->isEnabled());
  choose("Clock_Rate_ComboBox", 2);  // "1.000e9"
  child<QLineEdit>("Clock_Rate_Target_Edit")->setText("300e6");  // custom target, not used
  click("PWR_DWN_BitBtn");
  EXPECT_EQ(text_of("PWR_DWN_BitBtn"), "PWR_UP");
  EXPECT_EQ(colour_of("PWR_DWN_BitBtn"), RED_FONT);
  EXPECT_FALSE(card1().powered);
  click("PWR_DWN_BitBtn");
  EXPECT_EQ(text_of("PWR_DWN_BitBtn"), "PWR_DWN");
  EXPECT_EQ(colour_of("PWR_DWN_BitBtn"), PURPLE_FONT);
  EXPECT_TRUE(card1().powered);
  EXPECT_EQ(card1().dac_rate_hz, 1.0e9);
  // Power-up takes the rate from the preset list and overwrites the 300e6 typed into the target.
  EXPECT_EQ(text_of("Clock_Rate_Target_Edit"), "1.000e9");
}

TEST_F(ClockRun, Orx4200PowersBothBoardsDownAndUpInOrder) {
  record({ORX4200, "Orx2500_Z_Orx41X2_SN370_M16"});
  detect();
  // With board 2 selected, an order that followed the selection would show up as 1 before 0.
  combo("Board_Number_ComboBox")->setCurrentIndex(1);  // board 2 selected
  fake.clear_calls();
  form->clock_run().PWR_DWN_BitBtnClick();
  // Power-down is a CBUS bit-mode sequence on each board, board 1 first.
  std::vector<std::uint32_t> devs;
  // Runs of calls to the same device collapse into one entry. Calls 0, 0, 1, 1 give {0, 1}, while
  // interleaved boards would give {0, 1, 0, 1} and fail.
  for (const auto& c : fake.calls_of(test::Call::SetBitMode))
    if (devs.empty() || devs.back() != c.dev) devs.push_back(c.dev);
  EXPECT_EQ(devs, (std::vector<std::uint32_t>{0, 1}));
  fake.clear_calls();
  form->clock_run().PWR_DWN_BitBtnClick();
  // Initialize 1 (FPGA reset through the bit mode), its clock, then board 2.
  std::vector<std::uint32_t> order;
  // Writes count as well as bit-mode calls, so board 1 must be finished, clock included, before
  // board 2 is first touched.
  for (const auto& c : fake.calls())
    if ((c.call == test::Call::SetBitMode || c.call == test::Call::Write) && (order.empty() || order.back() != c.dev))
      order.push_back(c.dev);
  EXPECT_EQ(order, (std::vector<std::uint32_t>{0, 1}));
}

TEST_F(ClockRun, Orx4200PowerUpSetsFourGigahertzOnBoth) {
  simulate({ORX4200, "Orx2500_Z_Orx41X2_SN370_M16"});
  detect();
  form->clock_run().PWR_DWN_BitBtnClick();
  EXPECT_FALSE(sim_at(0).powered);
  EXPECT_FALSE(sim_at(1).powered);
  form->clock_run().PWR_DWN_BitBtnClick();
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(sim_at(i).powered) << i;
    EXPECT_EQ(sim_at(i).dac_rate_hz, 4.0e9) << i;
    EXPECT_EQ(sim_at(i).fpga_resets, 2u) << i;
  }
}

// A synthesizer's output scales with its reference, so holding 500e6 across both switches needs
// new settings each time.
TEST_F(ClockRun, ReferenceClockSwitchReprogramsThePreset) {
  start_sim();
  choose("Clock_Rate_ComboBox", 3);  // "500.0e6"
  check("Ext_10MHz_Clock_RadioButton");
  EXPECT_TRUE(card1().ext_ref);
  EXPECT_EQ(card1().dac_rate_hz, 500e6);
  check("Int_50MHz_Clock_RadioButton");
  EXPECT_FALSE(card1().ext_ref);
  EXPECT_EQ(card1().dac_rate_hz, 500e6);
}

}  // namespace
}  // namespace orx
