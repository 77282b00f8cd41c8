// Nothing planted under the protocol's names is followed: links, FIFOs,
// folders and devices are refused with a reply that says so, nothing outside
// the folder is read or written, and the next file is served.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "automation/command_reply.h"
#include "automation/command_server.h"
#include "automation/protocol_file.h"
#include "automation/server_lock.h"
#include "tests/automation/recording_commands.h"
#include "tests/simulator/json_reader.h"
#include "tests/support/scratch_dir.h"

namespace orx {
namespace {

namespace fs = std::filesystem;
using test::Json;
using test::write_file;

enum class Plant { LinkToSecret, LinkToDevZero, Fifo, Folder };

struct PlantCase {
  Plant plant;
  const char* kind;  // as the reply names it
};
void PrintTo(const PlantCase& c, std::ostream* os) { *os << c.kind; }

// Each planted entry sits under the protocol name in a folder of its own
// ("work"); the "secret" lies outside it.
class Planted : public ::testing::TestWithParam<PlantCase> {
 protected:
  Planted() {
    fs::create_directory("work");
    write_file("secret", "Open 1\nRun 1 1\n");
    fs::current_path("work");
  }
  ~Planted() override { fs::current_path(".."); }

  static void plant(Plant p, const std::string& name) {
    switch (p) {
      case Plant::LinkToSecret: fs::create_symlink("../secret", name); break;
      case Plant::LinkToDevZero: fs::create_symlink("/dev/zero", name); break;
      case Plant::Fifo: ASSERT_EQ(::mkfifo(name.c_str(), 0600), 0); break;
      case Plant::Folder: fs::create_directory(name); break;
    }
  }
  static Json json_of(const std::string& path) { return test::parse_json(test::read_all(path)); }

  test::ScratchDir scratch;
  test::RecordingCommands card;
  CommandServer server{card, nullptr};
};

TEST_P(Planted, AsTheCommandFileItIsRefusedRemovedAndTheNextFileServed) {
  plant(GetParam().plant, COMMAND_FILE_NAME);
  const PollOutcome out = server.poll();
  ASSERT_EQ(out.errors.size(), 1u);
  EXPECT_NE(out.errors[0].find(std::string("is ") + GetParam().kind + ", not a regular file; refused"),
            std::string::npos)
      << out.errors[0];
  EXPECT_TRUE(card.calls.empty());
  const Json r = json_of(REPLY_FILE_NAME);
  EXPECT_EQ(r["result"].text, "error");
  EXPECT_EQ(r["error"]["line"].number, 0);
  EXPECT_EQ(r["error"]["message"].text, out.errors[0]);
  EXPECT_FALSE(r["left_in_place"].boolean);
  // Gone (the entry itself), the target untouched.
  EXPECT_FALSE(fs::exists(fs::symlink_status(COMMAND_FILE_NAME)));
  EXPECT_EQ(test::read_all("../secret"), "Open 1\nRun 1 1\n");
  write_file(COMMAND_FILE_NAME, "Stop 2\n");
  server.poll();
  EXPECT_EQ(card.calls, std::vector<std::string>{"Stop(2)"});
}

TEST_P(Planted, AsASpoolRequestItIsRefusedAndAnsweredUnderItsName) {
  ASSERT_EQ(server.open_spool(), "");
  plant(GetParam().plant, std::string(SPOOL_FOLDER) + "/a.cmd");
  write_file(std::string(SPOOL_FOLDER) + "/b.cmd", "Stop 3\n");
  const PollOutcome out = server.poll();
  EXPECT_EQ(card.calls, std::vector<std::string>{"Stop(3)"});
  const Json r = json_of(std::string(SPOOL_FOLDER) + "/a.reply.json");
  EXPECT_EQ(r["result"].text, "error");
  EXPECT_NE(r["error"]["message"].text.find("\"orx_spool/a.cmd\" is " + std::string(GetParam().kind)),
            std::string::npos)
      << r["error"]["message"].text;
  EXPECT_FALSE(fs::exists(fs::symlink_status(std::string(SPOOL_FOLDER) + "/a.cmd")));
  EXPECT_EQ(json_of(std::string(SPOOL_FOLDER) + "/b.reply.json")["result"].text, "ok");
  EXPECT_EQ(test::read_all("../secret"), "Open 1\nRun 1 1\n");
}

TEST_P(Planted, AsTheReplyItIsReplacedNeverWrittenThrough) {
  plant(GetParam().plant, REPLY_FILE_NAME);
  write_file(COMMAND_FILE_NAME, "Stop 1\n");
  const PollOutcome out = server.poll();
  EXPECT_EQ(card.calls, std::vector<std::string>{"Stop(1)"});
  if (GetParam().plant == Plant::Folder) {
    // A folder cannot be replaced by a file: the reply is not written, which
    // is said, and the folder is left as it was.
    ASSERT_EQ(out.errors.size(), 1u);
    EXPECT_NE(out.errors[0].find(REPLY_FILE_NAME), std::string::npos) << out.errors[0];
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(REPLY_FILE_NAME)));
    return;
  }
  EXPECT_TRUE(out.errors.empty()) << out.errors[0];
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(REPLY_FILE_NAME)));
  EXPECT_EQ(json_of(REPLY_FILE_NAME)["result"].text, "ok");
  EXPECT_EQ(test::read_all("../secret"), "Open 1\nRun 1 1\n");
}

TEST_P(Planted, AsTheLockFileTheServerRefusesToStartAndTouchesNothing) {
  plant(GetParam().plant, SERVER_LOCK_FILE);
  const ServerLock lock;
  EXPECT_FALSE(lock.held());
  EXPECT_NE(lock.error().find("cannot open the lock file \"orx_cmd.lock\""), std::string::npos) << lock.error();
  EXPECT_EQ(test::read_all("../secret"), "Open 1\nRun 1 1\n");
}

INSTANTIATE_TEST_SUITE_P(Entries, Planted,
                         ::testing::Values(PlantCase{Plant::LinkToSecret, "a symbolic link"},
                                           PlantCase{Plant::LinkToDevZero, "a symbolic link"},
                                           PlantCase{Plant::Fifo, "a FIFO"},
                                           PlantCase{Plant::Folder, "a directory"}));

class Limits : public ::testing::Test {
 protected:
  test::ScratchDir scratch;
  test::RecordingCommands card;
  CommandServer server{card, nullptr};
};

TEST_F(Limits, AFileAboveTheLimitIsRefusedUnreadWithItsSize) {
  {
    std::FILE* f = std::fopen(COMMAND_FILE_NAME, "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("Stop 1\n", f);
    std::fclose(f);
  }
  fs::resize_file(COMMAND_FILE_NAME, MAX_COMMAND_FILE_BYTES + 1);  // sparse: costs no disk
  const PollOutcome out = server.poll();
  ASSERT_EQ(out.errors.size(), 1u);
  EXPECT_EQ(out.errors[0], "\"orx_cmd.txt\" has " + std::to_string(MAX_COMMAND_FILE_BYTES + 1) +
                               " bytes, more than the " + std::to_string(MAX_COMMAND_FILE_BYTES) +
                               " a command file may have; refused, nothing run");
  EXPECT_TRUE(card.calls.empty());
  EXPECT_FALSE(fs::exists(COMMAND_FILE_NAME));
}

TEST_F(Limits, AFileOfExactlyTheLimitIsReadWholeAndOneByteMoreIsRefused) {
  const std::string text = "Stop 1\nStop 2\n";
  write_file(COMMAND_FILE_NAME, text);
  const ProtocolFile at = read_protocol_file(AT_FDCWD, COMMAND_FILE_NAME, text.size());
  EXPECT_EQ(at.state, ProtocolFileState::Ready) << at.message;
  EXPECT_EQ(at.bytes, text);
  const ProtocolFile above = read_protocol_file(AT_FDCWD, COMMAND_FILE_NAME, text.size() - 1);
  EXPECT_EQ(above.state, ProtocolFileState::Refused);
  EXPECT_EQ(above.message, "\"orx_cmd.txt\" has 14 bytes, more than the 13 a command file may have; refused, nothing run");
  EXPECT_TRUE(above.bytes.empty());
}

TEST_F(Limits, AFileItsWriterStillHoldsOpenIsNotTakenUntilClosed) {
  const int fd = ::open(COMMAND_FILE_NAME, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "Stop 1\n", 7), 7);
  for (PollCause cause : {PollCause::Safety, PollCause::Safety, PollCause::Arrival}) {
    EXPECT_EQ(server.poll(cause).result, PollResult::NoFile);
  }
  EXPECT_TRUE(card.calls.empty());
  ASSERT_EQ(::write(fd, "Stop 2\n", 7), 7);
  ::close(fd);
  server.poll(PollCause::Safety);
  EXPECT_EQ(card.calls, (std::vector<std::string>{"Stop(1)", "Stop(2)"}));
}

TEST_F(Limits, TheReplyStaysBoundedWhateverTheFile) {
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "Stop 1\n" + std::string(500, 'x') + "\n";
  write_file(COMMAND_FILE_NAME, text);
  server.poll();
  const std::string reply = test::read_all(REPLY_FILE_NAME);
  EXPECT_LT(reply.size(), 1u << 20);
  const Json r = test::parse_json(reply);
  EXPECT_EQ(r["calls"].items.size(), MAX_LISTED_CALLS);
  EXPECT_EQ(r["calls_unlisted"].number, 20000.0 - MAX_LISTED_CALLS);
  EXPECT_EQ(r["notes"].items.size(), MAX_LISTED_NOTES);
  EXPECT_GE(r["notes_unlisted"].number, 20000.0 - MAX_LISTED_NOTES);
  EXPECT_LE(r["notes"][0]["message"].text.size(), MAX_MESSAGE_CHARS + 40);
  EXPECT_EQ(card.calls.size(), 20000u);
}

// Whether thread `tid` of this process sits in an open call (openat, or
// open where the machine has it), per /proc; false when that cannot be read.
bool in_open_call(pid_t tid) {
  const std::string text = test::read_all("/proc/self/task/" + std::to_string(tid) + "/syscall");
  const long nr = text.empty() ? -1 : std::strtol(text.c_str(), nullptr, 10);
#ifdef SYS_open
  if (nr == SYS_open) return true;
#endif
  return nr == SYS_openat;
}

TEST_F(Limits, AFifoWithABlockedWriterIsRefusedWithoutOpeningIt) {
  // A writer waiting in open() for a reader is released by any open for
  // reading: the kind must be known before the name is opened.
  ASSERT_EQ(::mkfifo(COMMAND_FILE_NAME, 0600), 0);
  std::atomic<pid_t> writer_tid{0};
  std::atomic<bool> writer_opened{false};
  std::thread writer([&] {
    writer_tid = static_cast<pid_t>(::syscall(SYS_gettid));
    const int fd = ::open(COMMAND_FILE_NAME, O_WRONLY | O_CLOEXEC);
    writer_opened = true;
    if (fd >= 0) ::close(fd);
  });
  // Until the writer is in its open (at most 10 s on a loaded machine).
  for (int i = 0; i < 1000 && !(writer_tid != 0 && in_open_call(writer_tid)); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(in_open_call(writer_tid));

  const ProtocolFile f = read_protocol_file(AT_FDCWD, COMMAND_FILE_NAME);
  EXPECT_EQ(f.state, ProtocolFileState::Refused);
  EXPECT_NE(f.message.find("a FIFO"), std::string::npos) << f.message;
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // a released writer returns in microseconds
  EXPECT_FALSE(writer_opened);
  EXPECT_TRUE(in_open_call(writer_tid));

  // Lets the writer go.
  const int reader = ::open(COMMAND_FILE_NAME, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  writer.join();
  if (reader >= 0) ::close(reader);
}

}  // namespace
}  // namespace orx
