/*
 * Takes the main form from its first show to its close. The first show picks window, API or idle
 * mode from the program name and argument count, and in the first two modes creates an indicator
 * file and normally looks for cards; closing closes the cards found and deletes the indicators.
 * The indicator, command and example files are shared state on disk, so their presence, size and
 * time serve as evidence. The fixture's fake records USB calls and its card records calls such as
 * Close(1).
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTimer>
#include <filesystem>

#include "automation/server_lock.h"
#include "tests/panel/panel_fixture.h"
#include "tests/support/file_size_limit.h"

namespace orx {
namespace {

using Mode = TMain_Form::Mode;
using test::Call;
using test::exists;

class Panel : public test::PanelFixture {};

struct StartCase {
  const char* path;
  int arguments;
  Mode mode;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// StartCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const StartCase& c, std::ostream* os) {
  test::print_case_name(std::string(c.path) + "_" + std::to_string(c.arguments), os);
}

class FirstShow : public test::PanelFixture, public ::testing::WithParamInterface<StartCase> {};

TEST_P(FirstShow, DecidesTheModeFromNameAndArguments) {
  attach({"Orx2500_E_SN322_M8"});
  const StartCase& c = GetParam();
  TMain_Form& f = start(c.path, c.arguments);
  EXPECT_EQ(f.mode(), c.mode);
  EXPECT_EQ(f.windowTitle(), QString("  ") + c.path);
  // Both flags are false for Idle, which therefore expects no indicator file, no polling and no
  // card search, but a visible window.
  const bool window = c.mode == Mode::Window, api = c.mode == Mode::Api;
  EXPECT_EQ(exists(GUI_RUNNING_FILE), window);
  EXPECT_EQ(exists(CMD_RUNNING_FILE), api);
  EXPECT_EQ(f.isVisible(), !api);
  EXPECT_EQ(f.life_cycle().CMD_Timer->isActive(), api);
  EXPECT_EQ(f.TrayIcon1->isVisible(), api);
  // Cards are looked for only when the name passes.
  EXPECT_EQ(fake.calls_of(Call::CreateList).empty(), !(window || api));
  EXPECT_EQ(f.board_detection().NumCards, (window || api) ? 1 : 0);
  EXPECT_EQ(f.findChild<QComboBox*>("Board_Number_ComboBox")->isEnabled(), window || api);
  if (window || api) {
    // The indicator is a bare marker: its existence carries the meaning and its content is empty.
    EXPECT_EQ(std::filesystem::file_size(window ? GUI_RUNNING_FILE : CMD_RUNNING_FILE), 0u);
  }
}

// The name test is case-sensitive, ignores the folder and accepts a longer name: my_orx2500
// passes, while Orx2500 and /opt/orx2500/awg do not. With a passing name, 0 arguments give Window
// and 1 or 3 give Api; with a failing name the arguments make no difference.
INSTANTIATE_TEST_SUITE_P(
    Cases, FirstShow,
    ::testing::Values(StartCase{"/opt/velmar/orx2500", 0, Mode::Window},
                      StartCase{"/opt/velmar/orx2500_gui", 0, Mode::Window},
                      StartCase{"/home/lab/my_orx2500", 0, Mode::Window},
                      StartCase{"/opt/velmar/orx2500", 1, Mode::Api},
                      StartCase{"/opt/velmar/orx2500_gui", 3, Mode::Api},
                      StartCase{"/opt/velmar/Orx2500", 0, Mode::Idle},
                      StartCase{"/opt/velmar/Orx2500", 1, Mode::Idle},
                      StartCase{"/opt/orx2500/awg", 0, Mode::Idle},
                      StartCase{"/opt/velmar/awg", 2, Mode::Idle}));

TEST_F(Panel, WindowModeWithoutCardsSaysSoInTheMemo) {
  TMain_Form& f = start("/opt/velmar/orx2500_gui", 0);
  EXPECT_EQ(f.board_detection().NumCards, 0);
  // The whole text is compared, so the memo's initial content must be gone by now.
  EXPECT_EQ(f.findChild<QPlainTextEdit*>("Diag_Memo")->toPlainText(), "\nNo Orx cards found.\n");
  EXPECT_EQ(f.findChild<QLabel*>("Orx2500_Label")->text(),
            "Orx2500, 2-CH, 2.5 GS/sec, 12-bit Arbitrary Waveform Generator (64-bit)");
  EXPECT_FALSE(f.findChild<QComboBox*>("Board_Number_ComboBox")->isEnabled());
  EXPECT_TRUE(exists(GUI_RUNNING_FILE));
}

TEST_F(Panel, WindowModeKeepsALeftoverIndicatorFile) {
  test::write_file(GUI_RUNNING_FILE, "left over");
  start("/opt/velmar/orx2500_gui", 0);
  // "left over" is 9 bytes; recreating or truncating the file would give 0.
  EXPECT_EQ(std::filesystem::file_size(GUI_RUNNING_FILE), 9u);
}

TEST_F(Panel, ApiModeWithLeftoverIndicatorSkipsCardDetection) {
  attach({"Orx2500_E_SN322_M8"});
  test::write_file(CMD_RUNNING_FILE, "");
  TMain_Form& f = start("/opt/velmar/orx2500_gui", 1);
  EXPECT_EQ(f.mode(), Mode::Api);
  // Without the lock, a leftover indicator is enough to keep this start off the USB bus entirely,
  // even with a card attached. Command polling starts all the same.
  EXPECT_TRUE(fake.calls().empty());
  EXPECT_EQ(f.board_detection().NumCards, 0);
  EXPECT_TRUE(f.life_cycle().CMD_Timer->isActive());
  EXPECT_FALSE(f.isVisible());
  f.close();
  // Closing deletes the indicator even though this form found it rather than created it.
  EXPECT_FALSE(exists(CMD_RUNNING_FILE));
}

TEST_F(Panel, ApiModeHoldingTheLockTakesALeftoverIndicatorForADeadServerAndDetects) {
  attach({"Orx2500_E_SN322_M8"});
  test::write_file(CMD_RUNNING_FILE, "");
  ::testing::internal::CaptureStderr();
  // The held lock is what differs from the case before: it shows that no other server is alive, so
  // the leftover file is stale and detection goes ahead.
  TMain_Form& f = start("/opt/velmar/orx2500_gui", 1, true, /*lock_held=*/true);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("\"Orx_CMD_Running.txt\" was left by an automation server that did not stop cleanly"),
            std::string::npos)
      << err;
  EXPECT_EQ(f.board_detection().NumCards, 1);
  EXPECT_FALSE(fake.calls().empty());  // the cards were opened and initialized
  EXPECT_TRUE(exists(CMD_RUNNING_FILE));
  f.close();
  EXPECT_FALSE(exists(CMD_RUNNING_FILE));
}

TEST_F(Panel, ApiModeWithNoCardSaysSoOnce) {
  ::testing::internal::CaptureStderr();
  start("/opt/velmar/orx2500_gui", 1, true, true);
  const std::string err = ::testing::internal::GetCapturedStderr();
  const std::string said = "no Orx card found; command files can still open a card attached later";
  ASSERT_NE(err.find(said), std::string::npos) << err;
  // The second search starts one character past the first hit, so npos means the message appears
  // exactly once.
  EXPECT_EQ(err.find(said, err.find(said) + 1), std::string::npos) << err;
}

TEST_F(Panel, ShownAgainDoesNotDecideAgain) {
  TMain_Form& f = start("/opt/velmar/orx2500_gui", 0);
  f.hide();
  // With the file gone, a second mode decision would betray itself by creating it again.
  std::filesystem::remove(GUI_RUNNING_FILE);
  f.show();
  // Gives a decision queued by show() time to run before its absence is checked.
  for (int i = 0; i < 100; ++i) QCoreApplication::processEvents();
  EXPECT_FALSE(exists(GUI_RUNNING_FILE));
  // A repeated decision could also append the suffix twice.
  EXPECT_EQ(f.findChild<QLabel*>("Orx2500_Label")->text().count("(64-bit)"), 1);
}

TEST_F(Panel, IndicatorThatCannotBeCreatedStopsApiStartWithAnError) {
  // A dangling link: the file does not exist, and creating it fails.
  std::filesystem::create_symlink("no_such_folder/x", CMD_RUNNING_FILE);
  ::testing::internal::CaptureStderr();
  TMain_Form& f = start("/opt/velmar/orx2500_gui", 1);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("orx2500: Unable to create file \"Orx_CMD_Running.txt\""), std::string::npos) << err;
  // The rest of the handler was skipped: still visible, no polling, no tray.
  EXPECT_TRUE(f.isVisible());
  EXPECT_FALSE(f.life_cycle().CMD_Timer->isActive());
  EXPECT_FALSE(f.TrayIcon1->isVisible());
  // The box still exists as a child of the form after start() has returned, so showing the error
  // does not block the caller.
  EXPECT_EQ(f.findChildren<QWidget*>("Error_MessageBox").size(), 1);
}

class Closing : public test::PanelFixture {
 protected:
  void SetUp() override {
    PanelFixture::SetUp();
    // The middle device is not an Orx card and gets no number, so SN322 is card 1 and SN323 is
    // card 2. That is why two closes are expected below, not three.
    attach({"Orx2500_E_SN322_M8", "USB Serial Converter", "Orx2500_E_SN323_M8"});
  }
};

TEST_F(Closing, CloseBoxClosesEveryCardAndDeletesBothIndicators) {
  TMain_Form& f = start("/opt/velmar/orx2500_gui", 0);
  // Window mode creates just its own indicator, so the other one is planted to show that closing
  // removes both.
  test::write_file(CMD_RUNNING_FILE, "");
  // Drops what start-up recorded, so that the comparisons see the calls made by closing alone.
  card.calls.clear();
  fake.clear_calls();
  EXPECT_TRUE(f.close());
  EXPECT_EQ(card.calls, (std::vector<std::string>{"Close(1)", "Close(2)"}));
  EXPECT_EQ(fake.calls_of(Call::CreateList).size(), 1u);  // a new enumeration
  EXPECT_FALSE(exists(GUI_RUNNING_FILE));
  EXPECT_FALSE(exists(CMD_RUNNING_FILE));
  EXPECT_FALSE(f.isVisible());
  EXPECT_EQ(closed_signals, 1);
}

TEST_F(Closing, CloseButtonClosesTheCardsThenRunsTheCloseOperation) {
  TMain_Form& f = start("/opt/velmar/orx2500_gui", 0);
  card.calls.clear();
  f.findChild<QPushButton*>("Close_BitBtn")->click();
  // The button's handler closes the cards, then triggers the form's close operation, which closes
  // them again. Close must therefore tolerate a card that is already closed.
  EXPECT_EQ(card.calls, (std::vector<std::string>{"Close(1)", "Close(2)", "Close(1)", "Close(2)"}));
  EXPECT_FALSE(exists(GUI_RUNNING_FILE));
  EXPECT_EQ(closed_signals, 1);
}

TEST_F(Closing, TrayDoubleClickClosesTheProgram) {
  TMain_Form& f = start("/opt/velmar/orx2500_gui", 1);
  card.calls.clear();
  // The handler is called directly, so the case does not depend on a desktop that has a system
  // tray.
  f.life_cycle().TrayIcon1DblClick();
  EXPECT_EQ(card.calls, (std::vector<std::string>{"Close(1)", "Close(2)"}));
  EXPECT_FALSE(exists(CMD_RUNNING_FILE));
  EXPECT_EQ(closed_signals, 1);
}

TEST_F(Closing, NoCardsNoCloses) {
  // Replaces the three devices attached in SetUp().
  attach({});
  TMain_Form& f = start("/opt/velmar/orx2500_gui", 0);
  f.close();
  EXPECT_TRUE(card.calls.empty());
  EXPECT_EQ(closed_signals, 1);
}

TEST_F(Panel, ScriptModeTakesTheFoldersLockAndStaysOffWhenAnotherServerHasIt) {
  TMain_Form& f = start("/opt/velmar/orx2500_gui", 0);
  auto* box = f.findChild<QCheckBox*>("Script_CheckBox");
  {
    // The block limits the life of this lock: its destructor frees the folder, and ticking the box
    // afterwards succeeds. It also relies on two locks in the same process excluding each other.
    const ServerLock other;  // another server in this folder
    ASSERT_TRUE(other.held());
    ::testing::internal::CaptureStderr();
    box->setChecked(true);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("script mode stays off: another automation server"), std::string::npos) << err;
    // The box unticks itself when the lock is refused, so its state keeps matching the stopped
    // timer.
    EXPECT_FALSE(box->isChecked());
    EXPECT_FALSE(f.life_cycle().CMD_Timer->isActive());
  }
  box->setChecked(true);
  EXPECT_TRUE(f.life_cycle().CMD_Timer->isActive());
  // The temporary tries to take the lock and is destroyed at the end of the statement, so the
  // probe itself leaves nothing locked. After unticking, the same probe succeeds because the
  // window has let go.
  EXPECT_FALSE(ServerLock().held());  // this window holds it now
  box->setChecked(false);
  EXPECT_TRUE(ServerLock().held());
}

TEST_F(Panel, ScriptModeSwitchesTimerAndExampleButton) {
  TMain_Form& f = start("/opt/velmar/orx2500_gui", 0);
  auto* box = f.findChild<QCheckBox*>("Script_CheckBox");
  auto* run = f.findChild<QPushButton*>("Run_Script_BitBtn");
  box->setChecked(true);
  EXPECT_TRUE(f.life_cycle().CMD_Timer->isActive());
  EXPECT_TRUE(run->isEnabled());
  box->setChecked(false);
  EXPECT_FALSE(f.life_cycle().CMD_Timer->isActive());
  EXPECT_FALSE(run->isEnabled());
}

TEST_F(Panel, RunExampleCopiesTestTxtKeepingItsTime) {
  TMain_Form& f = start("/opt/velmar/orx2500_gui", 0);
  test::write_file(EXAMPLE_SCRIPT_FILE, "Open 1\nRun 1 1\n");
  // Thirty hours back cannot be confused with the moment of copying, so equal times prove that the
  // original time was carried over.
  const auto old_time = std::filesystem::file_time_type::clock::now() - std::chrono::hours(30);
  std::filesystem::last_write_time(EXAMPLE_SCRIPT_FILE, old_time);
  test::write_file(COMMAND_FILE_NAME, "Close 1\n");
  f.life_cycle().Run_Script_BitBtnClick();
  // 7 bytes for "Open 1" and 8 for "Run 1 1", newlines included, make 15. Appending to the 8-byte
  // command file already there would give 23.
  EXPECT_EQ(std::filesystem::file_size(COMMAND_FILE_NAME), 15u);
  EXPECT_EQ(std::filesystem::last_write_time(COMMAND_FILE_NAME), old_time);
}

TEST_F(Panel, RunExampleThatFailsPartWayLeavesNoHalfScript) {
  TMain_Form& f = start("/opt/velmar/orx2500_gui", 0);
  std::string script = "Open 1\n";
  // The script is 707 bytes, 101 lines of 7, so the 64-byte limit below cuts the copy inside its
  // tenth line.
  for (int i = 0; i < 100; ++i) script += "Stop 1\n";
  test::write_file(EXAMPLE_SCRIPT_FILE, script);
  {
    test::FileSizeLimit limit(64);  // a full disk part-way through the copy
    ASSERT_TRUE(limit.active());
    f.life_cycle().Run_Script_BitBtnClick();
  }
  // A partial file left here could be taken for a complete command script, so the failed copy has
  // to be removed. The failure raises no message box.
  EXPECT_FALSE(exists(COMMAND_FILE_NAME));
  EXPECT_EQ(f.findChildren<QWidget*>("Error_MessageBox").size(), 0);
  // With room again the whole script arrives.
  f.life_cycle().Run_Script_BitBtnClick();
  // The limit ended with the block above; comparing the full size shows that the earlier failure
  // does not hinder a later run.
  EXPECT_EQ(std::filesystem::file_size(COMMAND_FILE_NAME), script.size());
  std::filesystem::remove(COMMAND_FILE_NAME);
  std::filesystem::remove(EXAMPLE_SCRIPT_FILE);
}

TEST_F(Panel, RunExampleWithoutTestTxtDoesNothing) {
  TMain_Form& f = start("/opt/velmar/orx2500_gui", 0);
  f.life_cycle().Run_Script_BitBtnClick();
  EXPECT_FALSE(exists(COMMAND_FILE_NAME));
  // A missing example is a quiet no-op: no empty command file and no error box.
  EXPECT_EQ(f.findChildren<QWidget*>("Error_MessageBox").size(), 0);
}

}  // namespace
}  // namespace orx
