// The calibration offset editor on simulated cards: the hidden switch, the
// band list, the offset list, Update, Save and the .cal file.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

#include "card/calibration.h"
#include "card/clock_synth.h"
#include "tests/panel/sim_window_fixture.h"
#include "tests/support/file_size_limit.h"

namespace orx {
namespace {

namespace fs = std::filesystem;
using test::read_text;
using test::write_file;

constexpr const char* EDITOR_CONTROLS[] = {"Test_ComboBox", "MHz_Label", "Offset_ComboBox", "Offset_Label",
                                           "Update_Offset_Button", "Save_Offset_Button"};

class CalEditor : public test::SimWindow {
 protected:
  void panel_click() { form->calibration_editor().USB_Diag_PanelClick(); }

  bool tab_shown(const char* page) {
    auto* pages = child<QTabWidget>("PageControl1");
    return pages->isTabVisible(pages->indexOf(form->findChild<QWidget*>(page)));
  }

  void expect_revealed(bool shown) {
    EXPECT_EQ(tab_shown("USB_Diag_TabSheet"), shown);
    EXPECT_EQ(tab_shown("Debug_TabSheet"), shown);
    for (const char* name : EDITOR_CONTROLS) EXPECT_EQ(child<QWidget>(name)->isVisible(), shown) << name;
  }

  // A user's choice in a list: the item, then its change handler.
  void choose_band(const char* band) {
    auto* list = child<QComboBox>("Test_ComboBox");
    list->setCurrentIndex(list->findText(band));
    ASSERT_EQ(list->currentText(), band);
    form->calibration_editor().Test_ComboBoxChange();
  }
  void choose_offset(const char* item) {
    auto* list = child<QComboBox>("Offset_ComboBox");
    list->setCurrentIndex(list->findText(item));
    form->calibration_editor().Offset_ComboBoxChange();
  }

  CalibrationState& cal() { return lib().bus().Calibration; }
};

TEST_F(CalEditor, StartsHiddenWithItsDefaults) {
  make_form();
  expect_revealed(false);
  EXPECT_EQ(child<QComboBox>("Test_ComboBox")->count(), 43);
  EXPECT_EQ(child<QComboBox>("Test_ComboBox")->itemText(0), "43");
  EXPECT_EQ(child<QComboBox>("Test_ComboBox")->itemText(42), "1");
  EXPECT_EQ(child<QComboBox>("Test_ComboBox")->currentText(), "25");
  EXPECT_EQ(child<QComboBox>("Offset_ComboBox")->currentText(), "00");
  EXPECT_EQ(child<QLabel>("MHz_Label")->text(), "x100 MHz");
  EXPECT_EQ(child<QPushButton>("Update_Offset_Button")->text(), "Update");
}

TEST_F(CalEditor, PanelClickedTwiceShowsAndHidesTheServiceTabsAndTheEditor) {
  make_form();
  panel_click();
  expect_revealed(true);
  EXPECT_TRUE(cal().Edit_Cal_Active);
  panel_click();
  expect_revealed(false);
  EXPECT_TRUE(cal().Edit_Cal_Active);  // stays set
}

TEST_F(CalEditor, PanelWithoutASelectedBoardChangesNothing) {
  make_form(0);
  panel_click();
  expect_revealed(false);
  EXPECT_FALSE(cal().Edit_Cal_Active);
}

// The six controls stand at the top left of the Single Segment tab: the two
// lists in a row, each under its label, the two buttons to their right; the
// clock group and the groups below it make room and take it back.
TEST_F(CalEditor, EditorRowStandsAtTheTopLeftAboveTheClockGroup) {
  make_form();
  QWidget* page = child<QWidget>("Single_Segment_TabSheet");
  QWidget* clock = child<QWidget>("Set_D2A_Clock_GroupBox");
  const QRect clock_hidden = clock->geometry();
  const int load_bottom = child<QWidget>("Load_WFM_GroupBox")->geometry().bottom();
  panel_click();
  const auto at = [&](const char* name) { return child<QWidget>(name)->geometry(); };
  for (const char* name : EDITOR_CONTROLS) {
    EXPECT_EQ(child<QWidget>(name)->parentWidget(), page) << name;
    EXPECT_LT(at(name).right(), page->width() / 2) << name;  // the left half
    EXPECT_LT(at(name).bottom(), clock->geometry().top()) << name;  // above everything of the column
  }
  EXPECT_LT(at("MHz_Label").bottom(), at("Test_ComboBox").top());
  EXPECT_LT(at("Offset_Label").bottom(), at("Offset_ComboBox").top());
  EXPECT_EQ(at("MHz_Label").left(), at("Test_ComboBox").left());
  EXPECT_EQ(at("Offset_Label").left(), at("Offset_ComboBox").left());
  EXPECT_EQ(at("Test_ComboBox").top(), at("Offset_ComboBox").top());  // one row
  EXPECT_LT(at("Test_ComboBox").right(), at("Offset_ComboBox").left());
  EXPECT_LT(at("Offset_ComboBox").right(), at("Update_Offset_Button").left());
  EXPECT_LT(at("Update_Offset_Button").right(), at("Save_Offset_Button").left());
  EXPECT_EQ(at("Update_Offset_Button").center().y(), at("Test_ComboBox").center().y());
  EXPECT_GT(clock->geometry().top(), clock_hidden.top());
  // Nothing of the column runs into the script row below it.
  EXPECT_LT(child<QWidget>("Load_WFM_GroupBox")->geometry().bottom(),
            child<QWidget>("Script_CheckBox")->geometry().top());
  panel_click();
  EXPECT_EQ(clock->geometry(), clock_hidden);
  EXPECT_EQ(child<QWidget>("Load_WFM_GroupBox")->geometry().bottom(), load_bottom);
}

TEST_F(CalEditor, RealMouseClickOnThePanelReveals) {
  make_form();
  QWidget* panel = child<QWidget>("USB_Diag_Panel");
  EXPECT_EQ(panel->geometry(), QRect(744, 48, 48, 24));
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), panel->mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), panel->mapToGlobal(QPointF(5, 5)),
                      Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(panel, &press);
  QApplication::sendEvent(panel, &release);
  expect_revealed(true);
}

TEST_F(CalEditor, Band25OnADefaultTableCardSets2500MHzAndShows33) {
  make_form();
  panel_click();  // reveals and runs the band list's change at "25"
  EXPECT_EQ(child<QLineEdit>("Clock_Rate_Target_Edit")->text(), "2.500e9");
  EXPECT_DOUBLE_EQ(sim->card(0).dac_rate_hz(), 2.5e9);
  EXPECT_EQ(child<QComboBox>("Offset_ComboBox")->currentText(), "33");
  // The card got the 2500 MHz band's value on both channels.
  EXPECT_EQ(sim->card(0).ctrl().win_adj_ch1, 3u);
  EXPECT_EQ(sim->card(0).ctrl().win_adj_ch2, 3u);
  choose_band("7");
  EXPECT_EQ(child<QLineEdit>("Clock_Rate_Target_Edit")->text(), "7.000e8");
}

TEST_F(CalEditor, RunningCardIsStoppedForTheClockChangeAndStartedAgain) {
  make_form();
  form->clock_run().RUN_BitBtnClick();
  ASSERT_EQ(child<QPushButton>("RUN_BitBtn")->text(), "STOP");
  const auto starts = sim->card(0).run_starts();
  panel_click();
  EXPECT_EQ(child<QPushButton>("RUN_BitBtn")->text(), "STOP");
  EXPECT_EQ(sim->card(0).run_starts(), starts + 1);
}

struct OffsetCase {
  const char* item;
  std::uint32_t value;
};

class OffsetList : public CalEditor, public ::testing::WithParamInterface<OffsetCase> {};

TEST_P(OffsetList, WritesBothChannelsAndLeavesTheTable) {
  make_form();
  panel_click();
  const CalSearchList table = cal().Edit_Cal_Table;
  choose_offset(GetParam().item);
  EXPECT_EQ(sim->card(0).ctrl().win_adj_ch1, GetParam().value);
  EXPECT_EQ(sim->card(0).ctrl().win_adj_ch2, GetParam().value);
  EXPECT_EQ(cal().Edit_Cal_Table, table);
}

INSTANTIATE_TEST_SUITE_P(Cases, OffsetList,
                         ::testing::Values(OffsetCase{"00", 0}, OffsetCase{"11", 1}, OffsetCase{"22", 2},
                                           OffsetCase{"33", 3}));

TEST_F(CalEditor, UpdateAtBand25ChangesOnlyThe2500MHzEntryAndTheNextClockChangeUsesIt) {
  make_form();
  panel_click();
  const CalSearchList before = cal().Edit_Cal_Table;
  choose_offset("11");
  form->calibration_editor().Update_Offset_ButtonClick();
  CalSearchList expected = before;
  ASSERT_EQ(expected[3].Freq, 2500000000u);
  expected[3].Offsets = 0x11;
  EXPECT_EQ(cal().Edit_Cal_Table, expected);
  // A clock change at 2.55 GHz now applies 0x11.
  choose_offset("33");
  child<QLineEdit>("Clock_Rate_Target_Edit")->setText("2.550e9");
  form->clock_run().Set_Clock_Rate_ButtonClick(child<QPushButton>("Set_Clock_Rate_Button"));
  EXPECT_EQ(sim->card(0).ctrl().win_adj_ch1, 1u);
  EXPECT_EQ(sim->card(0).ctrl().win_adj_ch2, 1u);
}

TEST_F(CalEditor, SaveWritesTheFifteenLineFileNamedAfterTheDescription) {
  attach({"Orx2500_E_SN253_M8"});
  make_form();
  panel_click();
  form->calibration_editor().Save_Offset_ButtonClick();
  EXPECT_TRUE(errors().isEmpty()) << errors().join(";").toStdString();
  const std::string text = read_text("Orx2500_E_SN253_M8.cal");
  QStringList lines = QString::fromStdString(text).split('\n');
  ASSERT_EQ(lines.takeLast(), "");  // the last line ends with LF too
  ASSERT_EQ(lines.size(), 15);
  EXPECT_EQ(lines[0], "   Orx2500_E_SN253_M8");
  EXPECT_EQ(lines[1], "      (");
  EXPECT_EQ(lines[2], "         (Freq: 2800000000; Offsets: $22),");
  EXPECT_EQ(lines[13], "         (Freq: 1700000000; Offsets: $33)");
  EXPECT_EQ(lines[14], "      );");
  // Saving says which file it wrote.
  const QString written = QFileInfo("Orx2500_E_SN253_M8.cal").absoluteFilePath();
  EXPECT_EQ(child<QLabel>("Status_Label")->text(), "Calibration saved to " + written);
  EXPECT_EQ(text, format_cal_file("Orx2500_E_SN253_M8", std::span(cal().Edit_Cal_Table.data(), 12)));
}

TEST_F(CalEditor, DescriptionThatIsNoPlainFileNameIsRefusedAndNothingIsWritten) {
  attach({"Orx2500_E_SN253_M8/../../evil"});
  make_form();
  form->calibration_editor().USB_Diag_PanelClick();
  form->calibration_editor().Save_Offset_ButtonClick();
  ASSERT_FALSE(errors().isEmpty());
  EXPECT_NE(errors().last().indexOf("Cannot name the calibration file"), -1) << errors().last().toStdString();
  EXPECT_TRUE(fs::is_empty("."));
}

TEST_F(CalEditor, FailedWriteKeepsTheOldFileAndIsReported) {
  attach({"Orx2500_E_SN253_M8"});
  make_form();
  panel_click();
  write_file("Orx2500_E_SN253_M8.cal", "old");
  {
    test::FileSizeLimit limit(100);
    ASSERT_TRUE(limit.active());
    form->calibration_editor().Save_Offset_ButtonClick();
  }
  EXPECT_EQ(read_text("Orx2500_E_SN253_M8.cal"), "old");
  ASSERT_EQ(errors().size(), 1);
  EXPECT_NE(errors()[0].indexOf("Orx2500_E_SN253_M8.cal"), -1) << errors()[0].toStdString();
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(".")) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"Orx2500_E_SN253_M8.cal"});
}

TEST_F(CalEditor, AnOrx2500AfterA4GCardKeepsThe4GEntriesBeyondItsOwn) {
  // As detection leaves them: both cards clocked (each lookup keeps its
  // table), the 4.0 GS/s card opened last.
  attach({"Orx2500_Z_Orx41_A_SN231_M16", "Orx2500_E_SN253_M8"}, /*open=*/false);
  open_card(2);
  open_card(1);
  make_form();
  panel_click();  // the 4.0 GS/s card: entries 0 to 43 from its table
  const CalSearchList from_4g = cal().Edit_Cal_Table;
  ASSERT_EQ(from_4g[43].Freq, 25000000u);
  panel_click();
  // The Orx2500 becomes the card opened last.
  lib().Close(2);
  open_card(2);
  select_card(2);
  panel_click();
  for (std::size_t i = 28; i < 44; ++i) EXPECT_EQ(cal().Edit_Cal_Table[i], from_4g[i]) << i;
  EXPECT_EQ(cal().Edit_Cal_Table[0].Freq, 2800000000u);
  EXPECT_EQ(cal().Edit_Cal_Table[27].Freq, 100000000u);
  // The 4.0 GS/s card's 25 MHz entry answers from 25 MHz up to 100 MHz.
  EXPECT_EQ(lib().Lookup_Cal_Offsets(2, "Orx2500_E_SN253_M8", 50e6), from_4g[43].Offsets);
  EXPECT_EQ(lib().Lookup_Cal_Offsets(2, "Orx2500_E_SN253_M8", 99e6), from_4g[43].Offsets);
  EXPECT_EQ(lib().Lookup_Cal_Offsets(2, "Orx2500_E_SN253_M8", 100e6), cal().Edit_Cal_Table[27].Offsets);
}

// With no card open, stepping the band says so: nothing claims a rate.
TEST_F(CalEditor, WithoutAnOpenCardTheBandStepSaysNoCardRunsAtIt) {
  attach({}, /*open=*/false);
  make_form();
  panel_click();
  choose_band("25");
  const QString status = child<QLabel>("Status_Label")->text();
  EXPECT_FALSE(status.contains("runs at")) << status.toStdString();
  EXPECT_EQ(status, "No card #1 is open. The clock was not set.");
}

}  // namespace
}  // namespace orx
