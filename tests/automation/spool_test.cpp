// The spool: each request taken once, in the order it arrived, answered under
// its own name; a request its client took back never runs; replies nobody
// collects are removed after their time; a leftover file already answered is
// not run again by the next server.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "automation/command_reply.h"
#include "automation/command_server.h"
#include "tests/automation/recording_commands.h"
#include "tests/simulator/json_reader.h"
#include "tests/support/scratch_dir.h"

namespace orx {
namespace {

namespace fs = std::filesystem;
using test::Json;
using test::write_file;

std::string in_spool(const std::string& name) { return std::string(SPOOL_FOLDER) + "/" + name; }

// Drops a request as a client does: written aside, renamed in.
void drop(const std::string& stem, const std::string& text) {
  write_file(in_spool("." + stem + ".part"), text);
  fs::rename(in_spool("." + stem + ".part"), in_spool(stem + SPOOL_REQUEST_SUFFIX));
}

class Spool : public ::testing::Test {
 protected:
  Spool() { EXPECT_EQ(server.open_spool(), ""); }
  static Json reply_of(const std::string& stem) {
    return test::parse_json(test::read_all(in_spool(stem + SPOOL_REPLY_SUFFIX)));
  }

  test::ScratchDir scratch;
  test::RecordingCommands card;
  CommandServer server{card, nullptr};
};

TEST_F(Spool, EveryRequestRunsOnceInArrivalOrderAndIsAnsweredUnderItsName) {
  drop("client-b-000001", "Place_MRK2 1 1\n");
  drop("client-a-000001", "Place_MRK2 1 2\n");
  drop("client-b-000002", "Place_MRK2 1 3\n");
  write_file(COMMAND_FILE_NAME, "Place_MRK2 1 4\n");
  EXPECT_EQ(server.poll().result, PollResult::Executed);
  // The single file first, then the spool; one client's requests in the
  // order it sent them (arrivals within one clock tick go by name).
  ASSERT_EQ(card.calls.size(), 4u);
  EXPECT_EQ(card.calls[0], "Place_MRK2(1,4)");
  const auto at = [&](const char* call) { return std::find(card.calls.begin(), card.calls.end(), call); };
  EXPECT_LT(at("Place_MRK2(1,1)"), at("Place_MRK2(1,3)"));
  EXPECT_NE(at("Place_MRK2(1,2)"), card.calls.end());
  for (const char* stem : {"client-b-000001", "client-a-000001", "client-b-000002"}) {
    const Json r = reply_of(stem);
    EXPECT_EQ(r["result"].text, "ok") << stem;
    EXPECT_EQ(r["calls"].items.size(), 1u) << stem;
    EXPECT_FALSE(fs::exists(in_spool(std::string(stem) + SPOOL_REQUEST_SUFFIX))) << stem;
  }
  EXPECT_EQ(reply_of("client-a-000001")["calls"][0]["call"].text, "Orx2500_Place_MRK2");
  // Nothing is run twice, and the claimed files are gone.
  server.poll();
  EXPECT_EQ(card.calls.size(), 4u);
  std::size_t entries = 0;
  for (const auto& e : fs::directory_iterator(SPOOL_FOLDER)) entries += !fs::is_directory(e.path());
  EXPECT_EQ(entries, 3u);  // the three replies
}

TEST_F(Spool, NamesThatAreNoRequestsAreLeftAlone) {
  write_file(in_spool(".half.part"), "Stop 1\n");
  write_file(in_spool("notes.txt"), "Stop 1\n");
  write_file(in_spool(".cmd"), "Stop 1\n");
  server.poll();
  EXPECT_TRUE(card.calls.empty());
  EXPECT_TRUE(fs::exists(in_spool("notes.txt")));
}

TEST_F(Spool, UncollectedRepliesAndUnfinishedFilesGoAfterTheirTime) {
  drop("r1", "");
  server.poll();
  ASSERT_TRUE(fs::exists(in_spool("r1.reply.json")));
  write_file(in_spool(".stale.part"), "Stop 1\n");
  write_file(in_spool("keep.txt"), "");
  const ::utimbuf old{::time(nullptr) - 120, ::time(nullptr) - 120};
  for (const char* n : {"r1.reply.json", ".stale.part", "keep.txt"}) ::utime(in_spool(n).c_str(), &old);
  drop("r2", "");
  // A server looks for them at its first poll, then every minute at most.
  CommandServer next(card, nullptr);
  ASSERT_EQ(next.open_spool(), "");
  next.spool_keep = std::chrono::seconds(60);
  next.poll();
  EXPECT_FALSE(fs::exists(in_spool("r1.reply.json")));
  EXPECT_FALSE(fs::exists(in_spool(".stale.part")));
  EXPECT_TRUE(fs::exists(in_spool("r2.reply.json")));  // younger than its time
  EXPECT_TRUE(fs::exists(in_spool("keep.txt")));
}

TEST_F(Spool, ASpoolFolderThatIsALinkIsNotServed) {
  test::ScratchDir inner;
  fs::create_directory("elsewhere");
  fs::create_directory_symlink("elsewhere", SPOOL_FOLDER);
  CommandServer other(card, nullptr);
  const std::string why = other.open_spool();
  EXPECT_NE(why.find("is not served (it is a symbolic link"), std::string::npos) << why;
  EXPECT_FALSE(other.spool_open());
  write_file("elsewhere/x.cmd", "Stop 1\n");
  other.poll();
  EXPECT_TRUE(card.calls.empty());
}

TEST_F(Spool, AFileLeftInPlaceAndAnsweredIsNotRunAgainByTheNextServer) {
  server.remove_file = [](const char*) { return false; };
  write_file(COMMAND_FILE_NAME, "unload_api\n");
  EXPECT_EQ(server.poll().result, PollResult::Unload);
  // The next server finds the file and its reply.
  CommandServer next(card, nullptr);
  EXPECT_EQ(next.poll().result, PollResult::NoFile);
  EXPECT_EQ(next.poll(PollCause::Safety).result, PollResult::NoFile);
  // Another content is a new file.
  write_file(COMMAND_FILE_NAME, "Stop 1\n");
  EXPECT_EQ(next.poll().result, PollResult::Executed);
  EXPECT_EQ(card.calls, std::vector<std::string>{"Stop(1)"});
}

TEST_F(Spool, RequestsOfDistinctArrivalTimesRunInArrivalOrderNotNameOrder) {
  // Three clients whose names sort the other way round, arriving one after
  // the other (further apart than any file system's clock tick).
  const std::vector<std::pair<std::string, int>> sent = {{"zulu-000001", 1}, {"mike-000001", 2}, {"alpha-000001", 3}};
  for (const auto& [stem, position] : sent) {
    drop(stem, "Place_MRK2 1 " + std::to_string(position) + "\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  server.poll();
  EXPECT_EQ(card.calls, (std::vector<std::string>{"Place_MRK2(1,1)", "Place_MRK2(1,2)", "Place_MRK2(1,3)"}));
}

TEST_F(Spool, AnnouncedArrivalsRunInTheOrderAnnouncedWithoutListingTheFolderEachTime) {
  server.set_announcing(true);
  server.poll();  // the start's listing
  const std::size_t listed = server.listings();
  // Leftovers of crashed clients cost nothing: the folder is not listed again.
  for (int i = 0; i < 200; ++i) write_file(in_spool(".stale-" + std::to_string(i) + ".part"), "Stop 1\n");
  for (int i = 1; i <= 50; ++i) {
    const std::string stem = "c-" + std::to_string(1000 - i);  // names sorting against the order sent
    drop(stem, "Place_MRK2 1 " + std::to_string(i) + "\n");
    server.announce(stem + SPOOL_REQUEST_SUFFIX);
    if (i % 5 == 0) server.poll();
  }
  ASSERT_EQ(card.calls.size(), 50u);
  for (int i = 1; i <= 50; ++i) EXPECT_EQ(card.calls[i - 1], "Place_MRK2(1," + std::to_string(i) + ")");
  EXPECT_EQ(server.listings(), listed);
  // Lost notifications: listed again, and what was there is taken.
  drop("late-1", "Place_MRK2 1 77\n");
  server.need_listing();
  server.poll();
  EXPECT_EQ(card.calls.back(), "Place_MRK2(1,77)");
  EXPECT_GT(server.listings(), listed);
}

}  // namespace
}  // namespace orx
