// The window for daily work: what the Target takes, what the chosen CLK/n
// gives, one error box at a time, the keyboard's ways in.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "common/orx_error.h"
#include "panel/clock_target.h"
#include "panel/keyboard_access.h"
#include "tests/panel/sim_cards.h"
#include "tests/panel/sim_window_fixture.h"

namespace orx::test {
namespace {

struct TargetCase {
  const char* text;
  double hz;  // 0: refused
};

class ClockTargetText : public ::testing::TestWithParam<TargetCase> {};

TEST_P(ClockTargetText, TakesPlainNumbersSeparatorsAndSiUnits) {
  const TargetCase c = GetParam();
  if (c.hz > 0)
    EXPECT_DOUBLE_EQ(clock_target_hz(c.text), c.hz) << c.text;
  else
    EXPECT_THROW(clock_target_hz(c.text), ConvertError) << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ClockTargetText,
    ::testing::Values(TargetCase{"2.000e9", 2e9}, TargetCase{"2,000,000,000", 2e9}, TargetCase{"1.5 GHz", 1.5e9},
                      TargetCase{"1.5G", 1.5e9}, TargetCase{"250M", 250e6}, TargetCase{"250 MHz", 250e6},
                      TargetCase{" 250 mhz ", 250e6}, TargetCase{"500k", 500e3}, TargetCase{"25e6 Hz", 25e6},
                      TargetCase{"1,000 MHz", 1e9}, TargetCase{"2,5e9", 0}, TargetCase{"1.5 GGHz", 0},
                      TargetCase{"GHz", 0}, TargetCase{"fast", 0}, TargetCase{"", 0}, TargetCase{"1.5 T", 0}));

TEST(ClockTargetMessages, NameTheFieldItsRangeAndAnExample) {
  const auto message = [](const char* text) {
    try {
      clock_target_hz(text);
    } catch (const ConvertError& e) {
      return std::string(e.what());
    }
    return std::string("taken");
  };
  // The comma's example is the typed text with a point, not a tenth of it.
  EXPECT_EQ(message("2,5e9"),
            "Clock target \"2,5e9\" not used: a comma may only separate thousands (2,000,000,000); write decimals "
            "with a point (2.5e9).");
  EXPECT_EQ(message("0,5 GHz"),
            "Clock target \"0,5 GHz\" not used: a comma may only separate thousands (2,000,000,000); write "
            "decimals with a point (0.5 GHz).");
  EXPECT_EQ(message("x"), "Clock target \"x\" is an invalid float: Target takes the rate in Hz from 25 MHz to 5 GHz, "
                          "such as 2.0e9, 2,000,000,000, 1.5 GHz or 250M.");
  EXPECT_EQ(decimal_point_example("1,2,3"), "");
}

TEST(OutputFrequency, IsTheClockTimesCyclesOverSamples) {
  EXPECT_EQ(output_frequency_text(2e9, 128, 4), "Output 62.5 MHz");
  EXPECT_EQ(output_frequency_text(2e9, 48, 2), "Output 83.333 MHz");  // 48 samples hold 2 cycles of CLK/32
  EXPECT_EQ(output_frequency_text(25e6, 1024, 16), "Output 390.62 kHz");
  EXPECT_EQ(output_frequency_text(2.5e9, 128, 64), "Output 1.25 GHz");
  EXPECT_EQ(output_frequency_text(0, 128, 4), "Output -");
}

class DailyWork : public SimWindow {
 protected:
  QString status() { return child<QLabel>("Status_Label")->text(); }
  QString output() { return child<QLabel>("Output_Frequency_Label")->text(); }
};

TEST_F(DailyWork, EnterInTargetAppliesItAsSetCustomDoes) {
  make_form();
  auto* target = child<QLineEdit>("Clock_Rate_Target_Edit");
  target->setText("250 MHz");
  QTest::keyClick(target, Qt::Key_Return);
  EXPECT_DOUBLE_EQ(sim_card(*sim, 0).dac_rate_hz, 250e6);
  EXPECT_EQ(child<QLineEdit>("Clock_Rate_Actual_Edit")->text(), "2.500000000E+8");
  EXPECT_EQ(status(), "Card #1 runs at 250 MS/s.");
}

TEST_F(DailyWork, TheOutputFrequencyFollowsTheChoicesAndTheClock) {
  make_form();
  EXPECT_EQ(output(), "Output 62.5 MHz");  // CLK/32 of 2 GS/s
  child<QRadioButton>("Freq_WFM_RadioGroup_Item0")->setChecked(true);
  EXPECT_EQ(output(), "Output 1 GHz");
  child<QLineEdit>("Clock_Rate_Target_Edit")->setText("1G");
  child<QPushButton>("Set_Clock_Rate_Button")->click();
  EXPECT_EQ(output(), "Output 500 MHz");
  child<QRadioButton>("Freq_WFM_RadioGroup_Item4")->setChecked(true);
  child<QCheckBox>("Freq_Div_CheckBox")->setChecked(true);  // 1.05: 128 samples hold 4 cycles still
  EXPECT_EQ(output(), "Output 31.25 MHz");
  child<QLineEdit>("Freq_Div_Edit")->setText("abc");
  EXPECT_EQ(output(), "Output -");
}

TEST_F(DailyWork, ANewErrorBoxReplacesTheOldAndEscClosesIt) {
  make_form();
  testing::internal::CaptureStderr();
  child<QLineEdit>("Clock_Rate_Target_Edit")->setText("1e400x");
  child<QPushButton>("Set_Clock_Rate_Button")->click();
  child<QLineEdit>("Clock_Rate_Target_Edit")->setText("2,5e9");
  child<QPushButton>("Set_Clock_Rate_Button")->click();
  testing::internal::GetCapturedStderr();
  ASSERT_EQ(errors().size(), 1);
  EXPECT_TRUE(errors()[0].contains("(2.5e9)")) << errors()[0].toStdString();
  QTest::keyClick(form.get(), Qt::Key_Escape);
  settle();
  EXPECT_EQ(errors().size(), 0);
}

TEST_F(DailyWork, AltAndALetterClicksTheMainButtonsWhoseCaptionsStayAsTheyAre) {
  make_form();
  form->activateWindow();
  QApplication::setActiveWindow(form.get());
  settle();
  struct Case {
    const char* button;
    char letter;
    const char* caption;
  };
  for (const Case& c : {Case{"Make_WFM_BitBtn", 'M', "Make WFM"}, Case{"Load_WFM_File_BitBtn", 'L', "Load File"},
                        Case{"RUN_BitBtn", 'R', "RUN"}, Case{"Trigger_BitBtn", 'S', "Soft Trigger"},
                        Case{"Download_SEGS_BitBtn", 'D', "Download Segments"}}) {
    auto* b = child<QPushButton>(c.button);
    EXPECT_EQ(mnemonic_of(b), QChar(c.letter)) << c.button;
    EXPECT_EQ(b->text(), c.caption);
  }
  // The shortcut reaches the button on the tab shown, not its twin on the hidden one.
  const auto starts = sim_card(*sim, 0).run_starts;
  QTest::keyClick(form.get(), Qt::Key_R, Qt::AltModifier);
  EXPECT_EQ(child<QPushButton>("RUN_BitBtn")->text(), "STOP");
  EXPECT_EQ(sim_card(*sim, 0).run_starts, starts + 1);
  child<QLabel>("Status_Label")->setText("old news");
  QTest::keyClick(form.get(), Qt::Key_R, Qt::AltModifier);
  EXPECT_EQ(child<QPushButton>("RUN_BitBtn")->text(), "RUN");
  EXPECT_EQ(status(), "");  // a new action starts on a clean status line
}

TEST_F(DailyWork, TabRunsThroughTheNumberedGroupsInOrder) {
  make_form();
  // The first widget of each group, in the order Tab reaches them from the board selector.
  const QStringList firsts = {"Board_Number_ComboBox", "Clock_Rate_ComboBox", "Freq_WFM_RadioGroup_Item0",
                              "Auto_Start_RadioButton", "Load_WFM_File_BitBtn", "Close_BitBtn"};
  QStringList seen;
  QWidget* w = child<QWidget>("Board_Number_ComboBox");
  for (int i = 0; i < 200 && seen.size() < firsts.size(); ++i, w = w->nextInFocusChain())
    if (firsts.contains(w->objectName()) && !seen.contains(w->objectName())) seen << w->objectName();
  EXPECT_EQ(seen, firsts);
  EXPECT_NE(child<QWidget>("Waveform_Preview")->focusPolicy() & Qt::TabFocus, 0);
}

}  // namespace
}  // namespace orx::test
