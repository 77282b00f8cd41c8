#include "common/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/orx_error.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/scratch_dir.h"

namespace orx {
namespace {

namespace fs = std::filesystem;

using test::read_all;

void write_plain(const fs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

// Each test works in a folder of its own below the scratch folder.
class AtomicFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::absolute(fs::path("atomic_") += ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  fs::path dir;
};

TEST_F(AtomicFile, CreatesAndReplacesWithoutLeavingTemporaries) {
  const fs::path f = dir / "table.txt";
  write_file_atomically(f.string(), "first");
  EXPECT_EQ(read_all(f), "first");
  write_file_atomically(f.string(), std::string("second\0with nul", 15));
  EXPECT_EQ(read_all(f), std::string("second\0with nul", 15));
  write_file_atomically(f.string(), "");
  EXPECT_EQ(read_all(f), "");
  EXPECT_EQ(names(), std::vector<std::string>{"table.txt"});
}

TEST_F(AtomicFile, WithoutTheFlushItReplacesAsWholeAndLeavesNothingBehind) {
  const fs::path f = dir / "reply.json";
  write_file_atomically(f.string(), "first", /*durable=*/false);
  EXPECT_EQ(read_all(f), "first");
  ASSERT_EQ(::chmod(f.c_str(), 0640), 0);
  struct stat before {};
  ASSERT_EQ(::stat(f.c_str(), &before), 0);
  write_file_atomically(f.string(), "second", false);
  EXPECT_EQ(read_all(f), "second");
  struct stat after {};
  ASSERT_EQ(::stat(f.c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino);  // a new file, never the old one rewritten
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  EXPECT_EQ(names(), std::vector<std::string>{"reply.json"});
  // A folder in the way is an error and stays where it is.
  fs::create_directories(dir / "sub");
  EXPECT_THROW(write_file_atomically((dir / "sub").string(), "data", false), FileError);
  EXPECT_TRUE(fs::is_directory(dir / "sub"));
  EXPECT_EQ(names(), (std::vector<std::string>{"reply.json", "sub"}));
}

// What the flush seam saw: each regular file flushed, with what the target
// held at that moment.
struct FlushLog {
  static inline std::vector<std::string> target_then;
  static inline fs::path target;
  static int record(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) target_then.push_back(read_all(target));
    return ::fsync(fd);
  }
};

TEST_F(AtomicFile, TheDurableWriteFlushesTheDataBeforeTheRenameAndTheQuickOneDoesNot) {
  FlushLog::target = dir / "table.txt";
  write_plain(FlushLog::target, "old");
  FlushLog::target_then.clear();
  atomic_file_fsync = &FlushLog::record;
  write_file_atomically(FlushLog::target.string(), "new", /*durable=*/true);
  const std::vector<std::string> durable = FlushLog::target_then;
  FlushLog::target_then.clear();
  write_file_atomically(FlushLog::target.string(), "newer", /*durable=*/false);
  const std::vector<std::string> quick = FlushLog::target_then;
  atomic_file_fsync = ::fsync;
  // One data flush, while the target still held the old text.
  EXPECT_EQ(durable, std::vector<std::string>{"old"});
  EXPECT_TRUE(quick.empty());
  EXPECT_EQ(read_all(FlushLog::target), "newer");
}

TEST_F(AtomicFile, RelativeNameLandsInTheWorkingFolder) {
  const fs::path old = fs::current_path();
  fs::current_path(dir);
  write_file_atomically("plain.cal", "x\n");
  fs::current_path(old);
  EXPECT_EQ(read_all(dir / "plain.cal"), "x\n");
}

TEST_F(AtomicFile, KeepsThePermissionsOfTheFileItReplaces) {
  const fs::path f = dir / "keep.txt";
  write_plain(f, "old");
  ASSERT_EQ(::chmod(f.c_str(), 0640), 0);
  write_file_atomically(f.string(), "new");
  struct stat st {};
  ASSERT_EQ(::stat(f.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(read_all(f), "new");
}

TEST_F(AtomicFile, ReplacesTheTargetOfASymbolicLinkAndKeepsTheLink) {
  const fs::path target = dir / "real.txt";
  const fs::path link = dir / "link.txt";
  write_plain(target, "old");
  fs::create_symlink(target, link);
  write_file_atomically(link.string(), "new");
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(read_all(target), "new");
}

TEST_F(AtomicFile, FailedWriteKeepsTheOldFileWhole) {
  const fs::path f = dir / "big.txt";
  const std::string old(5000, 'o');
  write_plain(f, old);
  bool threw = false;
  std::string message;
  {
    // The write itself fails part-way (EFBIG), as on a full disk.
    test::FileSizeLimit limit(4096);
    ASSERT_TRUE(limit.active());
    try {
      write_file_atomically(f.string(), std::string(100000, 'n'));
    } catch (const FileError& e) {
      threw = true;
      message = e.what();
    }
  }
  EXPECT_TRUE(threw);
  EXPECT_NE(message.find(f.string()), std::string::npos) << message;
  EXPECT_EQ(read_all(f), old);
  EXPECT_EQ(names(), std::vector<std::string>{"big.txt"});
}

TEST_F(AtomicFile, TargetThatIsAFolderIsAFileErrorAndLeavesNothingBehind) {
  fs::create_directories(dir / "sub");
  write_plain(dir / "sub" / "inside", "keep");
  EXPECT_THROW(write_file_atomically((dir / "sub").string(), "data"), FileError);
  EXPECT_EQ(read_all(dir / "sub" / "inside"), "keep");
  EXPECT_EQ(names(), std::vector<std::string>{"sub"});
}

TEST_F(AtomicFile, MissingFolderOrEmptyNameIsAFileError) {
  EXPECT_THROW(write_file_atomically((dir / "nope" / "x.txt").string(), "data"), FileError);
  EXPECT_THROW(write_file_atomically("", "data"), FileError);
  EXPECT_TRUE(names().empty());
}

}  // namespace
}  // namespace orx
