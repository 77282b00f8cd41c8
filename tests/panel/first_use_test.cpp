// What a first-time user sees: a simulated card said plainly, the status
// line, a download the card refused, the diagnostics memo.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>
#include <QLabel>
#include <QScrollBar>

#include "card/card_query.h"
#include "panel/diagnostics_tab.h"
#include "panel/waveform_preview.h"
#include "tests/panel/board_fixture.h"

namespace orx {
namespace {

const char* ORX2500 = "Orx2500_E_SN322_M8";

class FirstUse : public test::BoardPanel {
 protected:
  void start_sim() {
    simulate({ORX2500});
    detect();
  }
  WaveformPreview* preview() const { return child<WaveformPreview>("Waveform_Preview"); }
  QString status() const { return text_of("Status_Label"); }
  void select_memory(const char* text) {
    const int i = combo("Memomry_Size_ComboBox")->findText(text);
    ASSERT_GE(i, 0) << text;
    combo("Memomry_Size_ComboBox")->setCurrentIndex(i);
  }
  // The window as the program starts it, on the simulated bus, shown until
  // its first show has decided the mode.
  void start_program(bool simulated, bool stand_in) {
    form.reset();
    ProgramStart start{"/opt/velmar/orx2500_gui", 0};
    start.simulated_cards = simulated;
    start.stand_in_card = stand_in;
    form = std::make_unique<TMain_Form>(start, lib());
    form->show();
    for (int i = 0; i < 1000 && form->mode() == TMain_Form::Mode::Starting; ++i) QApplication::processEvents();
    ASSERT_EQ(form->mode(), TMain_Form::Mode::Window);
  }
};

// ---- a simulated card is said to be one ----

TEST_F(FirstUse, StandInCardIsSaidPlainlyInCaptionModelTextAndStatusLine) {
  simulate({"Orx2500_E_SN253_M8"});
  start_program(/*simulated=*/true, /*stand_in=*/true);
  EXPECT_TRUE(form->windowTitle().startsWith("  /opt/velmar/orx2500_gui")) << form->windowTitle().toStdString();
  EXPECT_TRUE(form->windowTitle().contains("SIMULATED CARD")) << form->windowTitle().toStdString();
  EXPECT_TRUE(text_of("Orx2500_Label").contains("SIMULATED CARD")) << text_of("Orx2500_Label").toStdString();
  EXPECT_TRUE(status().contains("No Orx card found on the USB bus")) << status().toStdString();
  EXPECT_TRUE(status().contains("udev rule 60-orx2500.rules")) << status().toStdString();
  // The status line is readable whole in its place.
  auto* line = child<QLabel>("Status_Label");
  EXPECT_LE(line->fontMetrics().horizontalAdvance(line->text()), line->width());
}

TEST_F(FirstUse, AskedForSimulationSaysSimulatedWithoutTheNoCardHint) {
  simulate({ORX2500});
  start_program(/*simulated=*/true, /*stand_in=*/false);
  EXPECT_TRUE(form->windowTitle().contains("SIMULATED CARD"));
  EXPECT_TRUE(text_of("Orx2500_Label").contains("SIMULATED CARD"));
  EXPECT_FALSE(status().contains("USB bus"));
}

TEST_F(FirstUse, RealCardsAreNotCalledSimulated) {
  simulate({ORX2500});  // the window is told the cards are real
  start_program(/*simulated=*/false, /*stand_in=*/false);
  EXPECT_EQ(form->windowTitle(), "  /opt/velmar/orx2500_gui");
  EXPECT_EQ(text_of("Orx2500_Label"), "Orx2500, 2-CH, 2.5 GS/sec, 12-bit Arbitrary Waveform Generator (64-bit)");
  EXPECT_EQ(status(), "");
}

// ---- the status line and the preview say what the card took ----

TEST_F(FirstUse, TransferRateShowsInTheStatusLineToo) {
  start_sim();
  click("Make_WFM_BitBtn");
  EXPECT_TRUE(status().startsWith("Transfer Rate (MSPS) = ")) << status().toStdString();
  EXPECT_EQ(status(), text_of("Temp_Label"));
}

TEST_F(FirstUse, RefusedDownloadIsShownAndTheCardKeepsPlayingItsOldWaveform) {
  start_sim();
  click("Make_WFM_BitBtn");  // 128 samples go out
  const auto banks = sim_at(0).banks;
  click("RUN_BitBtn");
  ASSERT_TRUE(sim_at(0).run);
  select_memory("16,775,168");  // more than a 2.5 GS/s card holds
  click("Make_WFM_BitBtn");
  EXPECT_EQ(sim_at(0).banks, banks);  // nothing written
  // The view still shows the 128 samples the card holds.
  EXPECT_EQ(preview()->sample_count(), 128u);
  EXPECT_TRUE(preview()->title().contains("CH1: Make WFM sine (128 samples)")) << preview()->title().toStdString();
  EXPECT_TRUE(status().startsWith("Card #1 refused the 16775168 samples: this Orx2500 takes at most"))
      << status().toStdString();
  EXPECT_FALSE(status().contains("Transfer Rate"));
  // Playing before, playing after (its previous waveform), and RUN says so.
  EXPECT_TRUE(sim_at(0).run);
  EXPECT_EQ(text_of("RUN_BitBtn"), "STOP");
  // The next waveform the card takes replaces it.
  select_memory("512");
  click("Make_WFM_BitBtn");
  EXPECT_EQ(preview()->sample_count(), 512u);
}

TEST_F(FirstUse, NoCardAtTheSelectedNumberNeitherTakesTheWaveformNorRuns) {
  start_sim();
  combo("Board_Number_ComboBox")->setCurrentIndex(4);  // card 5: none on the bus
  click("Make_WFM_BitBtn");
  EXPECT_EQ(preview()->sample_count(), 0u);
  EXPECT_TRUE(status().startsWith("No card #5 is open")) << status().toStdString();
  click("RUN_BitBtn");
  EXPECT_EQ(text_of("RUN_BitBtn"), "RUN");
  EXPECT_EQ(colour_of("RUN_BitBtn"), GREEN_FONT);
  EXPECT_FALSE(lib().view(5).running);
}

// ---- the diagnostics memo ----

// What the memo asks for, not what the machine's fonts resolve it to: which
// faces are installed is the machine's business.
TEST_F(FirstUse, DiagMemoStartsWithItsNameAndAsksForAFixedWidthFont) {
  simulate({ORX2500});
  EXPECT_EQ(memo()->toPlainText(), "Diag_Memo");
  const QFont asked = memo()->font();
  EXPECT_TRUE(asked.fixedPitch());
  EXPECT_EQ(asked.styleHint(), QFont::Monospace);
  EXPECT_EQ(asked, memo_font());
}

TEST_F(FirstUse, DiagMemoFollowsTheNewestLine) {
  simulate({ORX2500});
  form->show();
  QScrollBar* bar = memo()->verticalScrollBar();
  for (int i = 0; i < 200; ++i) form->context().add_memo_line("line " + QString::number(i));
  QApplication::processEvents();
  ASSERT_GT(bar->maximum(), 0);
  EXPECT_EQ(bar->value(), bar->maximum());
}

}  // namespace
}  // namespace orx
