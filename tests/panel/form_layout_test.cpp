/*
 * Builds the main form without showing or starting it, then compares its widgets, looked up by
 * object name, with the layout and the state they must have at that moment. The fixture makes a
 * new form for each test, and the tests only read from it, so their order does not matter. The
 * rule for the window's size is also checked apart from any form, as plain arithmetic on the
 * available area, because the test screen can show only one case of it.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTimer>

#include "panel/command_file_watcher.h"
#include "panel/window_fit.h"
#include "tests/panel/panel_fixture.h"

namespace orx {
namespace {

class FormLayout : public test::PanelFixture {
 protected:
  void SetUp() override {
    PanelFixture::SetUp();
    // No arguments and no show() here: what the tests see is what the constructor alone leaves
    // behind.
    form = std::make_unique<TMain_Form>(ProgramStart{"/opt/velmar/orx2500_gui", 0}, card);
  }
  template <class W>
  W* child(const char* name) {
    // Searches the whole tree below the form and gives null when the name or the type does not
    // match, hence the ASSERT_NE before most first uses.
    return form->findChild<W*>(name);
  }
};

TEST_F(FormLayout, IsMainFormOf800By620WhereTheScreenHasRoom) {
  EXPECT_EQ(form->objectName(), "Main_Form");
  // The test screen is 800 x 600: the window takes its height and the body scrolls.
  const QRect available = form->screen()->availableGeometry();
  // On 800 x 600 the height falls short of 620, so the rule asks for 815 across and is cut to the
  // 800 there are.
  const orx::FitSize fit = orx::window_size_for(available.width(), available.height(), 15);
  EXPECT_EQ(orx::window_size_for(1920, 1080, 15).width, 800);
  EXPECT_EQ(orx::window_size_for(1920, 1080, 15).height, 620);
  EXPECT_LE(form->height(), available.height());
  EXPECT_LE(form->width(), available.width());
  // The real form must agree with the function, so that the table of sizes below speaks for the
  // window too.
  EXPECT_EQ(form->height(), fit.height);
  // A larger window may be made: the minimize and maximize buttons are there.
  EXPECT_EQ(form->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
  EXPECT_TRUE(form->windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(form->windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_TRUE(form->windowFlags() & Qt::WindowSystemMenuHint);
  // The body keeps the layout's size; the foot stays in view below it.
  EXPECT_EQ(child<QWidget>("Form_Body")->size(), QSize(800, 570));
  // Close sits in the foot and not in the body, so scrolling cannot carry it out of view.
  EXPECT_EQ(child<QWidget>("Close_BitBtn")->parentWidget()->objectName(), "Form_Foot");
}

// An available area and the window size expected for it, both in logical pixels, after the
// screen's scale is applied.
struct FitCase {
  int w, h;      // available area
  int fit_w, fit_h;
};
class WindowSize : public ::testing::TestWithParam<FitCase> {};
TEST_P(WindowSize, IsTheFormsWhereItFitsElseTheAvailableArea) {
  const FitCase c = GetParam();
  const orx::FitSize s = orx::window_size_for(c.w, c.h, 15);
  EXPECT_EQ(s.width, c.fit_w);
  EXPECT_EQ(s.height, c.fit_h);
}
// Where the height is short the width grows by the 15 passed in: 853 x 533 gives 815 x 533. The
// available width still limits it, so 640 x 480 stays 640. At 790 x 700 the height fits, so
// nothing is added and only the width is cut.
INSTANTIATE_TEST_SUITE_P(Cases, WindowSize,
                         ::testing::Values(FitCase{800, 620, 800, 620}, FitCase{1920, 1080, 800, 620},
                                           FitCase{853, 533, 815, 533},   // 1280 x 800 at scale 1.5
                                           FitCase{960, 510, 815, 510},   // 1920 x 1080 at scale 2, with a panel
                                           FitCase{640, 480, 640, 480}, FitCase{790, 700, 790, 620}));

TEST_F(FormLayout, PageControlHasFourPagesServicePagesHidden) {
  auto* pages = child<QTabWidget>("PageControl1");
  ASSERT_NE(pages, nullptr);
  // The loop indexes the pages by position, so a different count must stop the test first.
  ASSERT_EQ(pages->count(), 4);
  const char* names[] = {"USB_Diag_TabSheet", "Single_Segment_TabSheet", "Multi_Segment_TabSheet",
                         "Debug_TabSheet"};
  const char* captions[] = {"  USB_Diag  ", "  Single Segment  ", "  Multi-Segment  ", "  Debug  "};
  const bool visible[] = {false, true, true, false};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(pages->widget(i)->objectName(), names[i]);
    EXPECT_EQ(pages->tabText(i), captions[i]);
    // The service pages are hidden, not removed, so the positions of the other pages do not shift.
    EXPECT_EQ(pages->isTabVisible(i), visible[i]) << names[i];
  }
  EXPECT_EQ(pages->currentWidget()->objectName(), "Single_Segment_TabSheet");
}

TEST_F(FormLayout, LifeCycleControlsStartInTheirStartState) {
  auto* close = child<QPushButton>("Close_BitBtn");
  ASSERT_NE(close, nullptr);
  EXPECT_EQ(close->text(), "Close");
  EXPECT_TRUE(close->isEnabled());
  // Below the tabs.
  auto* pages = child<QTabWidget>("PageControl1");
  // The button and the tabs have different parents, so both are mapped to the form before their
  // heights are compared.
  EXPECT_GE(close->mapTo(form.get(), QPoint(0, 0)).y(), pages->mapTo(form.get(), QPoint(0, pages->height())).y());

  auto* script = child<QCheckBox>("Script_CheckBox");
  ASSERT_NE(script, nullptr);
  EXPECT_EQ(script->text(), "Enable Script Mode");
  EXPECT_FALSE(script->isChecked());
  EXPECT_EQ(script->parent(), child<QWidget>("Single_Segment_TabSheet"));

  auto* run = child<QPushButton>("Run_Script_BitBtn");
  ASSERT_NE(run, nullptr);
  EXPECT_EQ(run->text(), "Run Example \"test.txt\"");
  // Starts disabled, in step with the unchecked script box above.
  EXPECT_FALSE(run->isEnabled());
  EXPECT_EQ(run->parent(), child<QWidget>("Single_Segment_TabSheet"));

  auto* timer = child<QTimer>("CMD_Timer");
  ASSERT_NE(timer, nullptr);
  EXPECT_EQ(timer->interval(), COMMAND_SAFETY_POLL_MS);
  // The interval is set in advance but the timer does not run: polling belongs to a form that
  // serves in API mode.
  EXPECT_FALSE(timer->isActive());

  auto* tray = child<QSystemTrayIcon>("TrayIcon1");
  ASSERT_NE(tray, nullptr);
  EXPECT_EQ(tray->toolTip(), "Velmar API Running - Double Click to Close");
  EXPECT_FALSE(tray->isVisible());
  // The icon has its image before it is ever shown.
  EXPECT_FALSE(tray->icon().isNull());
}

TEST_F(FormLayout, StartUpControlsOfTheBoardArea) {
  auto* board = child<QComboBox>("Board_Number_ComboBox");
  ASSERT_NE(board, nullptr);
  EXPECT_FALSE(board->isEnabled());
  // The list holds ten numbers whatever cards are present; item 0 is card 1.
  ASSERT_EQ(board->count(), 10);
  EXPECT_EQ(board->itemText(0), "Orx2500 # 1");
  EXPECT_EQ(board->itemText(9), "Orx2500 # 10");
  EXPECT_EQ(board->currentIndex(), 0);
  auto* label = child<QLabel>("Orx2500_Label");
  ASSERT_NE(label, nullptr);
  // The text before the start; once the program has started, it ends in "(64-bit)" as well.
  EXPECT_EQ(label->text(), "Orx2500, 2-CH, 2.5 GS/sec, 12-bit Arbitrary Waveform Generator");
  EXPECT_EQ(label->parent(), child<QWidget>("Panel1"));
  auto* memo = child<QPlainTextEdit>("Diag_Memo");
  ASSERT_NE(memo, nullptr);
  EXPECT_EQ(memo->parent(), child<QWidget>("USB_Diag_TabSheet"));
  EXPECT_EQ(memo->lineWrapMode(), QPlainTextEdit::NoWrap);
}

}  // namespace
}  // namespace orx
