// One automation server per working directory.
#include "automation/server_lock.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "tests/support/scratch_dir.h"

namespace orx {
namespace {

TEST(ServerLock, ASecondServerInTheFolderIsRefusedAndToldTheFirstOnesId) {
  test::ScratchDir scratch;
  std::optional<ServerLock> first;
  first.emplace();
  ASSERT_TRUE(first->held()) << first->error();
  EXPECT_EQ(test::read_all(SERVER_LOCK_FILE), std::to_string(::getpid()) + "\n");

  const ServerLock second;
  EXPECT_FALSE(second.held());
  EXPECT_EQ(second.holder(), ::getpid());
  EXPECT_EQ(second.error(), "another automation server (process " + std::to_string(::getpid()) +
                                ") already serves this folder (it holds the lock on \"orx_cmd.lock\"); "
                                "this one ends");

  // The lock ends with its holder, and so does the file.
  first.reset();
  EXPECT_FALSE(std::filesystem::exists(SERVER_LOCK_FILE));
  const ServerLock third;
  EXPECT_TRUE(third.held());
}

TEST(ServerLock, ALeftoverLockFileOfAnEndedServerIsNoObstacle) {
  test::ScratchDir scratch;
  test::write_file(SERVER_LOCK_FILE, "999999\n");
  const ServerLock lock;
  EXPECT_TRUE(lock.held()) << lock.error();
  EXPECT_EQ(test::read_all(SERVER_LOCK_FILE), std::to_string(::getpid()) + "\n");
}

TEST(ServerLock, AFolderThatCannotHoldTheFileSaysWhy) {
  test::ScratchDir scratch;
  std::filesystem::create_directory(SERVER_LOCK_FILE);
  const ServerLock lock;
  EXPECT_FALSE(lock.held());
  EXPECT_FALSE(lock.holder());
  EXPECT_NE(lock.error().find("cannot open the lock file \"orx_cmd.lock\""), std::string::npos) << lock.error();
}

}  // namespace
}  // namespace orx
