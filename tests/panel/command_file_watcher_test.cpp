// When command files are taken: woken by file notifications, with CMD_Timer as
// the safety net where there are none.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCheckBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QThread>
#include <QTimer>
#include <filesystem>
#include <fstream>

#include "automation/command_reply.h"
#include "panel/command_file_watcher.h"
#include "tests/panel/panel_fixture.h"

namespace orx {
namespace {

using test::exists;
using test::write_file;
using Calls = std::vector<std::string>;

// Written aside and renamed into place, as a careful client drops a file.
void drop_by_rename(const std::string& text) {
  write_file("cmd.tmp", text);
  std::filesystem::rename("cmd.tmp", COMMAND_FILE_NAME);
}

class CommandFileArrival : public test::PanelFixture {
 protected:
  // Runs the event loop until `done` holds; the bound (about a minute) only
  // keeps a broken build from hanging, it measures nothing.
  template <class Pred>
  bool run_events_until(Pred done) {
    for (int i = 0; i < 60000 && !done(); ++i) {
      QCoreApplication::processEvents();
      if (!done()) QThread::msleep(1);
    }
    return done();
  }
  // Delivers what is pending now, notifications included.
  void run_pending_events() {
    for (int i = 0; i < 20; ++i) {
      QCoreApplication::processEvents();
      QThread::msleep(1);
    }
  }
  // A last file, and once it is taken every file before it has been: the
  // calls then show whether each was taken exactly once.
  void drop_last_and_wait() {
    drop_by_rename("Stop 9\n");
    ASSERT_TRUE(run_events_until([] { return !exists(COMMAND_FILE_NAME); }));
  }
  // API mode woken by notifications only: the safety net is switched off.
  TMain_Form& start_without_safety_net() {
    TMain_Form& f = start("/opt/velmar/orx2500_gui", 1);
    f.life_cycle().CMD_Timer->stop();
    run_pending_events();  // the poll at start, for a file already there
    return f;
  }
};

TEST_F(CommandFileArrival, RenamedIntoPlaceIsTakenOnceInOrder) {
  TMain_Form& f = start_without_safety_net();
  ASSERT_TRUE(f.life_cycle().CMD_Watcher->notifying());
  for (int i = 1; i <= 3; ++i) {
    drop_by_rename("Place_MRK2 1 " + std::to_string(i) + "\n");
    ASSERT_TRUE(run_events_until([] { return !exists(COMMAND_FILE_NAME); })) << "file " << i;
  }
  drop_last_and_wait();
  EXPECT_EQ(card.calls, (Calls{"Place_MRK2(1,1)", "Place_MRK2(1,2)", "Place_MRK2(1,3)", "Stop(9)"}));
}

TEST_F(CommandFileArrival, CreatedAndWrittenIsTakenWhenItsWriterClosesIt) {
  start_without_safety_net();
  const int fd = ::open(COMMAND_FILE_NAME, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  const std::string first = "Open 1\n", second = "Initialize 1\n";
  ASSERT_EQ(::write(fd, first.data(), first.size()), static_cast<ssize_t>(first.size()));
  // Created and written to, but still open: not taken half-written.
  run_pending_events();
  EXPECT_TRUE(exists(COMMAND_FILE_NAME));
  EXPECT_TRUE(card.calls.empty());
  ASSERT_EQ(::write(fd, second.data(), second.size()), static_cast<ssize_t>(second.size()));
  ::close(fd);
  ASSERT_TRUE(run_events_until([] { return !exists(COMMAND_FILE_NAME); }));
  drop_last_and_wait();
  EXPECT_EQ(card.calls, (Calls{"Open(1)", "Initialize(1)", "Stop(9)"}));
}

TEST_F(CommandFileArrival, LinkedIntoPlaceIsTakenAtOnce) {
  start_without_safety_net();
  write_file("cmd.tmp", "Open 2\n");
  std::filesystem::create_hard_link("cmd.tmp", COMMAND_FILE_NAME);
  ASSERT_TRUE(run_events_until([] { return !exists(COMMAND_FILE_NAME); }));
  EXPECT_EQ(card.calls, Calls{"Open(2)"});
}

TEST_F(CommandFileArrival, FilesWrittenWhileAPollRunsAreTakenByTheNextPolls) {
  // The client drops its next file while the poll is still carrying out the
  // one before, as soon as it sees that one taken.
  int dropped = 0;
  card.on_call = [&](const std::string& call) {
    if (call == "Open(1)" && dropped == 0) {
      ++dropped;
      drop_by_rename("Close 1\nOpen 2\n");
    } else if (call == "Open(2)" && dropped == 1) {
      ++dropped;
      std::ofstream(COMMAND_FILE_NAME) << "Close 2\n";  // created and written
    }
  };
  start_without_safety_net();
  drop_by_rename("Open 1\nInitialize 1\n");
  ASSERT_TRUE(run_events_until([&] { return dropped == 2 && !exists(COMMAND_FILE_NAME); }));
  drop_last_and_wait();
  EXPECT_EQ(card.calls,
            (Calls{"Open(1)", "Initialize(1)", "Close(1)", "Open(2)", "Close(2)", "Stop(9)"}));
}

TEST_F(CommandFileArrival, AFileThereAtStartIsTaken) {
  write_file(COMMAND_FILE_NAME, "Open 3\n");
  start("/opt/velmar/orx2500_gui", 1).life_cycle().CMD_Timer->stop();
  ASSERT_TRUE(run_events_until([] { return !exists(COMMAND_FILE_NAME); }));
  EXPECT_EQ(card.calls, Calls{"Open(3)"});
}

TEST_F(CommandFileArrival, WithoutNotificationsTheTimerTakesThem) {
  TMain_Form& f = start("/opt/velmar/orx2500_gui", 1, /*notifications=*/false);
  EXPECT_FALSE(f.life_cycle().CMD_Watcher->notifying());
  EXPECT_TRUE(f.life_cycle().CMD_Timer->isActive());
  drop_by_rename("Open 1\n");
  ASSERT_TRUE(run_events_until([] { return !exists(COMMAND_FILE_NAME); }));
  std::ofstream(COMMAND_FILE_NAME) << "Initialize 1\n";
  ASSERT_TRUE(run_events_until([] { return !exists(COMMAND_FILE_NAME); }));
  drop_last_and_wait();
  EXPECT_EQ(card.calls, (Calls{"Open(1)", "Initialize(1)", "Stop(9)"}));
}

TEST_F(CommandFileArrival, ScriptModeWatchesOnlyWhileTicked) {
  TMain_Form& f = start("/opt/velmar/orx2500_gui", 0);
  auto* box = f.findChild<QCheckBox*>("Script_CheckBox");
  EXPECT_FALSE(f.life_cycle().CMD_Watcher->active());
  box->setChecked(true);
  EXPECT_TRUE(f.life_cycle().CMD_Watcher->notifying());
  f.life_cycle().CMD_Timer->stop();  // only the notification may take it
  drop_by_rename("Open 1\n");
  ASSERT_TRUE(run_events_until([] { return !exists(COMMAND_FILE_NAME); }));
  box->setChecked(false);
  EXPECT_FALSE(f.life_cycle().CMD_Watcher->active());
  EXPECT_FALSE(f.life_cycle().CMD_Timer->isActive());
  drop_by_rename("Open 2\n");
  run_pending_events();
  EXPECT_TRUE(exists(COMMAND_FILE_NAME));
  EXPECT_EQ(card.calls, Calls{"Open(1)"});
}

TEST_F(CommandFileArrival, EachFileIsAnsweredInScriptModeToo) {
  TMain_Form& f = start("/opt/velmar/orx2500_gui", 0);
  f.findChild<QCheckBox*>("Script_CheckBox")->setChecked(true);
  drop_by_rename("Open 1\nunknown\n");
  ASSERT_TRUE(run_events_until([] { return exists(REPLY_FILE_NAME); }));
  const std::string reply = test::read_all(REPLY_FILE_NAME);
  EXPECT_NE(reply.find("\"file\": 1,"), std::string::npos) << reply;
  EXPECT_NE(reply.find("\"result\": \"ok\""), std::string::npos) << reply;
  EXPECT_NE(reply.find("{\"line\": 1, \"call\": \"Orx2500_Open\", \"card\": 1, \"status\": 0}"),
            std::string::npos)
      << reply;
  EXPECT_NE(reply.find("unknown keyword \\\"unknown\\\""), std::string::npos) << reply;
}

TEST_F(CommandFileArrival, TheOpenDialogDoesNotWatchTheFolderWhileClosed) {
  // A watching file model re-reads the whole working directory at every
  // command file that comes and goes.
  TMain_Form& f = start("/opt/velmar/orx2500_gui", 1);
  EXPECT_EQ(f.OpenDialog1, nullptr) << "API mode's start-up makes no file dialog";
  const auto models = f.open_dialog().findChildren<QFileSystemModel*>();
  ASSERT_FALSE(models.isEmpty());
  for (const QFileSystemModel* m : models) EXPECT_TRUE(m->testOption(QFileSystemModel::DontWatchForChanges));
}

}  // namespace
}  // namespace orx
