// The window under a German locale (decimal comma), as the toolkit leaves the
// C library after LC_ALL=de_DE.UTF-8: every number the window writes keeps its
// decimal point.
#include <gtest/gtest.h>

#include <QRegularExpression>

#include "panel/clock_run_controls.h"
#include "panel/waveform_preview.h"
#include "tests/panel/board_fixture.h"
#include "tests/support/comma_locale.h"
#include "waveforms/test_waveforms.h"

namespace orx {
namespace {

class CommaLocaleWindow : public test::BoardPanel {};

// Commas in the typed target are still grouping under this locale: the card gets 2.5e9, not 2.5.
TEST_F(CommaLocaleWindow, ActualRateAndTransferRateKeepTheDecimalPoint) {
  ORX_ENTER_COMMA_LOCALE(german);
  simulate({"Orx2500_E_SN322_M8"});
  detect();
  child<QLineEdit>("Clock_Rate_Target_Edit")->setText("2,500,000,000");
  click("Set_Clock_Rate_Button");
  EXPECT_EQ(text_of("Clock_Rate_Actual_Edit"), "2.500000000E+9");
  EXPECT_EQ(sim_at(0).dac_rate_hz, 2.5e9);

  // The rate in the message depends on the speed of the machine, so the test matches its form and
  // not its value.
  choose("Memomry_Size_ComboBox", 12);  // 1,048,576 samples: a download of some milliseconds
  click("Make_WFM_BitBtn");
  const QString t = text_of("Temp_Label");
  const QRegularExpression rate(R"(^Transfer Rate \(MSPS\) = \d+\.\d{3} \( 1048576 Samples in \d+ mSec \)$)");
  // A download under one millisecond has no measurable rate, so the n/a text is equally valid.
  EXPECT_TRUE(t == "Transfer Rate (MSPS) = n/a (time less than 1 msec)" || rate.match(t).hasMatch())
      << t.toStdString();
  EXPECT_FALSE(t.contains(',')) << t.toStdString();
}

TEST(CommaLocaleTexts, SameTextsAsInTheCLocale) {
  struct Text {
    const char* in_c;
    std::string (*make)();
  };
  // Each text is made by a function, not stored, so it is formatted anew under whichever locale is
  // active. For example, 3000 samples at 2.0e9 last 1.5 us.
  const Text texts[] = {
      {"2.500000000E+9", [] { return actual_rate_text(2.5e9); }},
      {"1.234567890E+9", [] { return actual_rate_text(1234567890.0); }},
      {"Transfer Rate (MSPS) = 164.461 ( 16775168 Samples in 102 mSec )",
       [] { return transfer_rate_message(16775168, 102); }},
      {"2.5 GS/s", [] { return rate_text(2.5e9); }},
      {"6.71 ms", [] { return duration_text(16775168, 2.5e9); }},
      {"1.5 us", [] { return duration_text(3000, 2.0e9); }},
  };
  // Passing here first shows that the expected texts are right, so a failure in the second loop
  // can only come from the locale.
  for (const Text& t : texts) EXPECT_EQ(t.make(), t.in_c);
  ORX_ENTER_COMMA_LOCALE(german);
  for (const Text& t : texts) EXPECT_EQ(t.make(), t.in_c);
}

}  // namespace
}  // namespace orx
