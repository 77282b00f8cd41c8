// The program's own start (TMain_Form::start): API mode serves without its
// window ever being shown, and makes what only a window on screen needs when
// the window is first shown after all (a start-up error); every other start
// shows the window as the event loop's first show does.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QSystemTrayIcon>
#include <QTableView>
#include <QTimer>
#include <filesystem>
#include <memory>

#include "tests/panel/panel_fixture.h"

namespace orx {
namespace {

using Mode = TMain_Form::Mode;

// Counts the window's show events.
class ShowCounter : public QObject {
 public:
  int shows = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Show) ++shows;
    return false;
  }
};

struct HiddenCase {
  const char* name;
  const char* path;
  int arguments;
  bool indicator_fails;  // "Orx_CMD_Running.txt" cannot be created
  Mode mode;
  bool shown;
};

void PrintTo(const HiddenCase& c, std::ostream* os) { *os << c.name; }

class ProgramStartOfTheWindow : public test::PanelFixture, public ::testing::WithParamInterface<HiddenCase> {
 protected:
  // The form as main() makes it and starts it.
  TMain_Form& start_as_program(const QString& path, int arguments) {
    ProgramStart program{path, arguments};
    program.hidden_start = arguments > 0;
    form = std::make_unique<TMain_Form>(std::move(program), card);
    form->installEventFilter(&counter);
    form->start();
    for (int i = 0; i < 1000 && form->mode() == Mode::Starting; ++i) QCoreApplication::processEvents();
    return *form;
  }
  // A form started the way the tests start one (shown at once), to compare with.
  std::unique_ptr<TMain_Form> shown_form() {
    auto other = std::make_unique<TMain_Form>(ProgramStart{"/opt/velmar/orx2500_gui", 0}, card);
    other->show();
    return other;
  }
  ShowCounter counter;
};

TEST_P(ProgramStartOfTheWindow, ShowsTheWindowOnlyWhereTheModeKeepsItOnScreen) {
  const HiddenCase& c = GetParam();
  attach({"Orx2500_E_SN322_M8"});
  if (c.indicator_fails) std::filesystem::create_symlink("no_such_folder/x", CMD_RUNNING_FILE);
  ::testing::internal::CaptureStderr();
  TMain_Form& f = start_as_program(c.path, c.arguments);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(f.mode(), c.mode);
  EXPECT_EQ(f.isVisible(), c.shown);
  EXPECT_EQ(counter.shows, c.shown ? 1 : 0);
  EXPECT_EQ(f.windowTitle(), QString("  ") + c.path);
  const bool serving = c.mode == Mode::Api && !c.indicator_fails;
  EXPECT_EQ(f.life_cycle().CMD_Timer->isActive(), serving);
  EXPECT_EQ(f.TrayIcon1->isVisible(), serving);
  EXPECT_EQ(f.findChildren<QWidget*>("Error_MessageBox").size(), c.indicator_fails ? 1u : 0u);
  // Serving hidden, the table's view has not been given the table yet.
  EXPECT_EQ(f.findChild<QTableView*>("MSEG_StringGrid")->model() != nullptr, c.shown);
  if (serving) {
    EXPECT_EQ(f.board_detection().NumCards, 1);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProgramStartOfTheWindow,
    ::testing::Values(HiddenCase{"api", "/opt/velmar/orx2500_gui", 1, false, Mode::Api, false},
                      HiddenCase{"window", "/opt/velmar/orx2500_gui", 0, false, Mode::Window, true},
                      HiddenCase{"name_fails_with_arguments", "/opt/velmar/awg", 1, false, Mode::Idle, true},
                      HiddenCase{"api_indicator_fails", "/opt/velmar/orx2500_gui", 1, true, Mode::Api, true}));

class HiddenStart : public ProgramStartOfTheWindow {};

TEST_F(HiddenStart, FirstShowMakesWhatTheShownWindowHas) {
  TMain_Form& f = start_as_program("/opt/velmar/orx2500_gui", 1);
  ASSERT_EQ(f.mode(), Mode::Api);
  ASSERT_FALSE(f.isVisible());
  f.show();
  const std::unique_ptr<TMain_Form> other = shown_form();
  auto* grid = f.findChild<QTableView*>("MSEG_StringGrid");
  auto* other_grid = other->findChild<QTableView*>("MSEG_StringGrid");
  ASSERT_NE(grid->model(), nullptr);
  EXPECT_EQ(grid->model()->rowCount(), other_grid->model()->rowCount());
  EXPECT_EQ(grid->model()->columnCount(), other_grid->model()->columnCount());
  for (int c = 0; c < grid->model()->columnCount(); ++c) EXPECT_EQ(grid->columnWidth(c), other_grid->columnWidth(c)) << c;
  EXPECT_EQ(grid->currentIndex(), grid->model()->index(other_grid->currentIndex().row(), other_grid->currentIndex().column()));
  EXPECT_EQ(grid->horizontalHeader()->font(), other_grid->horizontalHeader()->font());
  EXPECT_EQ(grid->verticalHeader()->defaultSectionSize(), 22);
  const auto* memo = f.findChild<QPlainTextEdit*>("Diag_Memo");
  EXPECT_EQ(memo->font(), other->findChild<QPlainTextEdit*>("Diag_Memo")->font());
  EXPECT_TRUE(memo->font().fixedPitch());
  // A second show makes nothing again.
  const QAbstractItemModel* model = grid->model();
  const QAbstractItemDelegate* delegate = grid->itemDelegate();
  f.hide();
  f.show();
  EXPECT_EQ(grid->model(), model);
  EXPECT_EQ(grid->itemDelegate(), delegate);
}

}  // namespace
}  // namespace orx
