/*
 * Checks how command files are polled, run and reported, with a fake card that logs its calls.
 * Some tests let the window's own timer fire through the event loop, while others call
 * CMD_TimerTimer() directly, so that each call is exactly one tick. Errors are observed in two
 * places: the program's lines on standard error, filtered by orx_lines(), and the visible message
 * boxes. The second argument of start() selects the mode, 1 for API mode and 0 for window mode,
 * and decides whether polling starts by itself and whether errors open a box.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QMessageBox>
#include <QTimer>
#include <filesystem>

#include "tests/panel/panel_fixture.h"

namespace orx {
namespace {

using test::exists;
using test::write_file;

// The program's own lines of standard error (the platform plugin may add its own).
std::vector<std::string> orx_lines(const std::string& err) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < err.size()) {
    std::size_t end = err.find('\n', start);
    // Text after the last newline still counts as a line; start then moves past the end and the
    // loop finishes.
    if (end == std::string::npos) end = err.size();
    const std::string line = err.substr(start, end - start);
    // With position 0, rfind() tests only the start of the line, so the prefix appearing later in
    // a line does not match.
    if (line.rfind("orx2500: ", 0) == 0) lines.push_back(line);
    start = end + 1;
  }
  return lines;
}
using Lines = std::vector<std::string>;

class CommandTimer : public test::PanelFixture {
 protected:
  // Runs the event loop until `done` holds; the bound only guards a broken
  // build from hanging, it measures nothing.
  template <class Pred>
  bool run_events_until(Pred done) {
    // The condition is checked before each pass, so the loop ends as soon as it holds.
    for (int i = 0; i < 200000 && !done(); ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
  }
  std::vector<QMessageBox*> error_boxes() {
    std::vector<QMessageBox*> boxes;
    // A box that has been closed may still be a child of the form, so only visible ones count.
    for (auto* b : form->findChildren<QMessageBox*>("Error_MessageBox"))
      if (b->isVisible()) boxes.push_back(b);
    return boxes;
  }
};

// Keywords are matched without regard to case, as "run 2 0" shows, and a Stop without a number
// goes to card 1.
TEST_F(CommandTimer, ApiModePollsTheCommandFile) {
  start("/opt/velmar/orx2500_gui", 1);
  write_file(COMMAND_FILE_NAME, "Open 1\nInitialize 1\nrun 2 0\n");
  ASSERT_TRUE(run_events_until([] { return !exists(COMMAND_FILE_NAME); }));
  EXPECT_EQ(card.calls, (std::vector<std::string>{"Open(1)", "Initialize(1)", "Run(2,0)"}));
  // and keeps polling
  write_file(COMMAND_FILE_NAME, "Stop\n");
  ASSERT_TRUE(run_events_until([] { return !exists(COMMAND_FILE_NAME); }));
  EXPECT_EQ(card.calls.back(), "Stop(1)");
}

// Close(1) comes from closing the window, not from the file, and "Stop 1" after unload_api is
// never run. The running marker file must be gone by then.
TEST_F(CommandTimer, UnloadApiRunsTheCloseOperation) {
  attach({"Orx2500_E_SN322_M8"});
  start("/opt/velmar/orx2500_gui", 1);
  write_file(COMMAND_FILE_NAME, "Open 1\nunload_api\nStop 1\n");
  ASSERT_TRUE(run_events_until([this] { return closed_signals > 0; }));
  EXPECT_EQ(card.calls, (std::vector<std::string>{"Open(1)", "Close(1)"}));
  EXPECT_FALSE(exists(CMD_RUNNING_FILE));
  EXPECT_EQ(closed_signals, 1);
}

// With the script box unticked, the file is left alone for 50 passes of the event loop; ticking
// the box is enough to have it taken.
TEST_F(CommandTimer, WindowModePollsOnlyInScriptMode) {
  TMain_Form& f = start("/opt/velmar/orx2500_gui", 0);
  write_file(COMMAND_FILE_NAME, "Open 1\n");
  for (int i = 0; i < 50; ++i) QCoreApplication::processEvents();
  EXPECT_TRUE(exists(COMMAND_FILE_NAME));
  f.findChild<QCheckBox*>("Script_CheckBox")->setChecked(true);
  ASSERT_TRUE(run_events_until([] { return !exists(COMMAND_FILE_NAME); }));
  EXPECT_EQ(card.calls, (std::vector<std::string>{"Open(1)"}));
}

// The bad number on the second line ends the file: Open(1) has already run and stays done, while
// Run 1 1 is never reached.
TEST_F(CommandTimer, FailingFileIsReportedWithoutBlockingAndPollingGoesOn) {
  TMain_Form& f = start("/opt/velmar/orx2500_gui", 0);
  write_file(COMMAND_FILE_NAME, "Open 1\nSetClkRate 1 2,5e9\nRun 1 1\n");
  ::testing::internal::CaptureStderr();
  f.life_cycle().CMD_TimerTimer();  // returns: the report does not wait for the user
  EXPECT_EQ(orx_lines(::testing::internal::GetCapturedStderr()),
            Lines{"orx2500: \"2,5e9\" is an invalid float"});
  EXPECT_EQ(card.calls, (std::vector<std::string>{"Open(1)"}));
  auto boxes = error_boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0]->text(), "\"2,5e9\" is an invalid float");
  EXPECT_EQ(boxes[0]->windowModality(), Qt::NonModal);
  // The next file runs while the box is still open.
  write_file(COMMAND_FILE_NAME, "Close 1\n");
  f.life_cycle().CMD_TimerTimer();
  EXPECT_EQ(card.calls.back(), "Close(1)");
}

// The same failure on an entry that stays in place is reported at the first of the five ticks and
// then kept quiet, or a box would open at every tick.
TEST_F(CommandTimer, AFileThatFailsAtEveryTickIsReportedOnce) {
  TMain_Form& f = start("/opt/velmar/orx2500_gui", 0);
  // A folder that cannot be removed (it holds a file): refused at every tick.
  const std::string inside = std::string(COMMAND_FILE_NAME) + "/inside";
  std::filesystem::create_directories(inside);
  ::testing::internal::CaptureStderr();
  for (int i = 0; i < 5; ++i) f.life_cycle().CMD_TimerTimer();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(orx_lines(err), Lines{"orx2500: \"orx_cmd.txt\" is a directory, not a regular file; refused, "
                                  "nothing run (the server opens no link, FIFO or device under the "
                                  "protocol's names)"});
  EXPECT_EQ(error_boxes().size(), 1u);
  // Once the file is gone a new failure is reported again.
  std::filesystem::remove_all(COMMAND_FILE_NAME);
  // This tick finds no file, which is what ends the silence; without it, the same failure below
  // would count as the old one.
  f.life_cycle().CMD_TimerTimer();
  std::filesystem::create_directories(inside);
  ::testing::internal::CaptureStderr();
  f.life_cycle().CMD_TimerTimer();
  EXPECT_EQ(orx_lines(::testing::internal::GetCapturedStderr()).size(), 1u);
  std::filesystem::remove_all(COMMAND_FILE_NAME);
}

// An equal message alone must not silence a report: the first file was taken, so the second is a
// new failure even with no empty tick between them.
TEST_F(CommandTimer, TwoFilesInARowFailingTheSameWayAreBothReported) {
  TMain_Form& f = start("/opt/velmar/orx2500_gui", 1);
  // Leaves the direct calls below as the only ticks.
  f.life_cycle().CMD_Timer->stop();
  // The second file arrives before any tick finds the folder empty, as when a
  // client writes it while the first one is still running.
  ::testing::internal::CaptureStderr();
  write_file(COMMAND_FILE_NAME, "Debug 1 oops\n");
  f.life_cycle().CMD_TimerTimer();
  write_file(COMMAND_FILE_NAME, "Debug 1 oops\n");
  f.life_cycle().CMD_TimerTimer();
  EXPECT_EQ(orx_lines(::testing::internal::GetCapturedStderr()),
            (Lines{"orx2500: \"oops\" is an invalid integer", "orx2500: \"oops\" is an invalid integer"}));
}

// In API mode the report goes to standard error alone, so no box may open.
TEST_F(CommandTimer, ApiModeErrorGoesToStandardErrorWithoutABox) {
  TMain_Form& f = start("/opt/velmar/orx2500_gui", 1);
  f.life_cycle().CMD_Timer->stop();
  write_file(COMMAND_FILE_NAME, "Open x\n");
  ::testing::internal::CaptureStderr();
  f.life_cycle().CMD_TimerTimer();
  EXPECT_EQ(orx_lines(::testing::internal::GetCapturedStderr()),
            Lines{"orx2500: \"x\" is an invalid integer"});
  EXPECT_TRUE(error_boxes().empty());
}

// guard() must catch any standard exception, not just the program's own conversion errors, and the
// next guarded call must still run.
TEST_F(CommandTimer, GuardedReportsAnyStdExceptionAndCarriesOn) {
  TMain_Form& f = start("/opt/velmar/orx2500_gui", 0);
  bool after = false;
  ::testing::internal::CaptureStderr();
  f.errors().guard([] { throw std::runtime_error("boom"); });
  f.errors().guard([&] { after = true; });
  EXPECT_EQ(orx_lines(::testing::internal::GetCapturedStderr()), Lines{"orx2500: boom"});
  EXPECT_TRUE(after);
  EXPECT_EQ(error_boxes().size(), 1u);
}

}  // namespace
}  // namespace orx
