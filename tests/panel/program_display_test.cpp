// The program in window mode where no window can open: it says on standard
// error what to do (a display, or API mode) and ends with status 1, instead
// of Qt's abort with its advice to reinstall.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/scratch_dir.h"

extern char** environ;

namespace orx {
namespace {

namespace fs = std::filesystem;

struct DisplayCase {
  const char* name;
  std::vector<std::string> environment;  // besides ORX_SIMULATE= (no cards) and the user's PATH and HOME
  const char* says;
};

class WindowWithoutDisplay : public ::testing::TestWithParam<DisplayCase> {};

TEST_P(WindowWithoutDisplay, SaysWhatToDoAndEndsWithStatus1) {
  test::ScratchDir scratch;
  const DisplayCase& c = GetParam();
  std::vector<std::string> env_text = c.environment;
  env_text.push_back("ORX_SIMULATE=");
  for (const char* keep : {"PATH", "HOME"})
    if (const char* v = std::getenv(keep)) env_text.push_back(std::string(keep) + "=" + v);
  std::vector<char*> env;
  for (std::string& v : env_text) env.push_back(v.data());
  env.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, "stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::string program = std::getenv("ORX_GUI") ? std::getenv("ORX_GUI") : ORX_GUI_BINARY;
  char* argv[] = {program.data(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, env.data()), 0) << program;
  posix_spawn_file_actions_destroy(&actions);

  // Not timed: only kept from hanging the suite when a window did open.
  int status = 0;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > give_up) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      FAIL() << "the program did not end";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const std::string err = test::read_all("stderr.txt");
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << "\n" << err;
  EXPECT_EQ(WEXITSTATUS(status), 1) << err;
  EXPECT_NE(err.find(std::string("orx2500: ") + c.says), std::string::npos) << err;
  EXPECT_NE(err.find("or start the automation server, which needs no display: orx2500_gui api\n"), std::string::npos)
      << err;
  EXPECT_EQ(err.find("Reinstalling"), std::string::npos) << err;
  EXPECT_FALSE(fs::exists("Orx_GUI_Running.txt"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WindowWithoutDisplay,
    ::testing::Values(
        DisplayCase{"no_display_named", {}, "no display to open the window on (DISPLAY and WAYLAND_DISPLAY are not set)"},
        DisplayCase{"empty_display", {"DISPLAY="}, "no display to open the window on"},
        // A display number no X server serves: Qt's platform fails to start.
        DisplayCase{"display_not_there", {"DISPLAY=:9731"}, "the window cannot open on the display \":9731\""},
        DisplayCase{"no_such_platform", {"QT_QPA_PLATFORM=orx_no_such_platform"},
                    "the window cannot open on the platform \"orx_no_such_platform\""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orx
