// Each request runs at most once and its reply says so truthfully: a request
// names itself beyond its bytes, a file that can be neither deleted nor
// claimed never runs, a take-back in the claim's window wins, a server whose
// folder is gone ends, and a killed server's own leftovers go at the next start.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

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

struct RequestLineCase {
  const char* bytes;
  std::optional<std::string> name;
  std::size_t run_bytes;
};

class RequestLines : public ::testing::TestWithParam<RequestLineCase> {};

TEST_P(RequestLines, OnlyAWellFormedLastLineNamesTheRequest) {
  const RequestLineCase& c = GetParam();
  const std::optional<RequestLine> got = request_line_of(c.bytes);
  ASSERT_EQ(got.has_value(), c.name.has_value()) << c.bytes;
  if (got) {
    EXPECT_EQ(got->name, *c.name);
    EXPECT_EQ(got->run_bytes, c.run_bytes);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RequestLines,
    ::testing::Values(RequestLineCase{"Run 1\n#orx_request lab-42-0001\n", "lab-42-0001", 6},
                      RequestLineCase{"Run 1\r\n#orx_request a.b_c\r\n", "a.b_c", 7},
                      RequestLineCase{"#orx_request only", "only", 0},
                      RequestLineCase{"Run 1\n#orx_request x\nStop 1\n", std::nullopt, 0},  // not the last line
                      RequestLineCase{"Run 1\n#orx_request \n", std::nullopt, 0},
                      RequestLineCase{"Run 1\n#orx_request a b\n", std::nullopt, 0},
                      RequestLineCase{"Run 1\n #orx_request a\n", std::nullopt, 0},
                      RequestLineCase{"Run 1\n#ORX_REQUEST a\n", std::nullopt, 0},
                      RequestLineCase{"", std::nullopt, 0}));

class ExactlyOnce : public ::testing::Test {
 protected:
  static Json reply_at(const std::string& path) { return test::parse_json(test::read_all(path)); }

  test::ScratchDir scratch;
  test::RecordingCommands card;
  CommandServer server{card, nullptr};
};

TEST_F(ExactlyOnce, TwoClientsSendingTheSameLinesAreToldApartByTheirRequestLine) {
  for (const char* name : {"client-a-1", "client-b-1"}) {
    write_file(COMMAND_FILE_NAME, std::string("Place_MRK2 1 3\n#orx_request ") + name + "\n");
    server.poll();
    const Json r = reply_at(REPLY_FILE_NAME);
    EXPECT_EQ(r["request"].text, name);
    EXPECT_EQ(r["result"].text, "ok");
    // The request line counts as a line that does nothing, and has no note.
    EXPECT_EQ(r["lines"].number, 2);
    EXPECT_EQ(r["executed"].number, 2);
    EXPECT_TRUE(r["notes"].items.empty());
  }
  EXPECT_EQ(card.calls, (std::vector<std::string>{"Place_MRK2(1,3)", "Place_MRK2(1,3)"}));
}

TEST_F(ExactlyOnce, AFileThatCanBeNeitherDeletedNorClaimedNeverRuns) {
  server.remove_file = [](const char*) { return false; };
  fs::create_directory(REPLY_FILE_NAME);  // no reply, so no claim, can be written
  write_file(COMMAND_FILE_NAME, "Place_MRK2 1 5\n");
  const PollOutcome first = server.poll();
  ASSERT_EQ(first.errors.size(), 1u);
  EXPECT_NE(first.errors[0].find("can be neither deleted nor claimed"), std::string::npos) << first.errors[0];
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(server.poll().errors.empty());  // said once
  EXPECT_TRUE(card.calls.empty());
}

TEST_F(ExactlyOnce, AnUndeletableFileIsClaimedBeforeItRunsSoTheNextServerPassesOverIt) {
  server.remove_file = [](const char*) { return false; };
  bool claim_seen = false;
  card.on_call = [&](const std::string&) {
    // While its lines run, the reply beside the file already says it is taken.
    const Json r = reply_at(REPLY_FILE_NAME);
    claim_seen = r["result"].text == "running" && r["left_in_place"].boolean;
  };
  write_file(COMMAND_FILE_NAME, "Place_MRK2 1 5\n");
  server.poll();
  EXPECT_TRUE(claim_seen);
  test::RecordingCommands next_card;
  CommandServer next{next_card, nullptr};
  next.remove_file = [](const char*) { return false; };
  next.poll();
  EXPECT_TRUE(next_card.calls.empty());
}

TEST_F(ExactlyOnce, ATakeBackInTheClaimsWindowWins) {
  ASSERT_EQ(server.open_spool(), "");
  write_file(std::string(SPOOL_FOLDER) + "/c-1" + SPOOL_REQUEST_SUFFIX, "Place_MRK2 1 7\n");
  // The client removes its request after the server has read it, before it claims it.
  server.before_claim = [](const std::string& name) { fs::remove(std::string(SPOOL_FOLDER) + "/" + name); };
  const PollOutcome out = server.poll();
  EXPECT_TRUE(card.calls.empty());
  EXPECT_TRUE(out.errors.empty());
  EXPECT_FALSE(fs::exists(std::string(SPOOL_FOLDER) + "/c-1" + SPOOL_REPLY_SUFFIX));
}

TEST_F(ExactlyOnce, ASpoolRequestsClaimStaysWhileItRunsAndGoesOnlyOnceItsReplyIsThere) {
  // So a client that finds neither its request, nor the claim, nor a reply
  // knows the server that took it ended before answering.
  ASSERT_EQ(server.open_spool(), "");
  const std::string spool = std::string(SPOOL_FOLDER) + "/";
  write_file(spool + "c-1" + SPOOL_REQUEST_SUFFIX, "Place_MRK2 1 7\nPlace_MRK2 1 8\n");
  std::vector<bool> claimed_while_running;
  card.on_call = [&](const std::string&) {
    claimed_while_running.push_back(fs::exists(spool + ".c-1.taken") &&
                                    !fs::exists(spool + "c-1" + SPOOL_REPLY_SUFFIX));
  };
  server.poll();
  EXPECT_EQ(claimed_while_running, (std::vector<bool>{true, true}));
  EXPECT_FALSE(fs::exists(spool + ".c-1.taken"));
  EXPECT_EQ(reply_at(spool + "c-1" + SPOOL_REPLY_SUFFIX)["result"].text, "ok");
}

TEST_F(ExactlyOnce, AStartNoteIsInTheFirstReplyOnly) {
  server.add_start_note("card detection at start stopped: \"32X\" is an invalid integer");
  for (int i = 0; i < 2; ++i) {
    write_file(COMMAND_FILE_NAME, "");
    server.poll();
    const Json r = reply_at(REPLY_FILE_NAME);
    ASSERT_EQ(r["notes"].items.size(), i == 0 ? 1u : 0u);
    if (i == 0) {
      EXPECT_EQ(r["notes"][0]["line"].number, 0);
      EXPECT_NE(r["notes"][0]["message"].text.find("32X"), std::string::npos);
    }
  }
}

// The server's folder removed or replaced under it: the next poll ends it.
enum class FolderFate { Removed, Replaced };

class FolderGone : public ::testing::TestWithParam<FolderFate> {};

TEST_P(FolderGone, EndsTheServerSayingWhy) {
  test::ScratchDir scratch;
  const fs::path home = fs::current_path();
  fs::create_directory("served");
  fs::current_path("served");
  test::RecordingCommands card;
  std::optional<CommandServer> server;
  server.emplace(card, nullptr);
  EXPECT_EQ(server->poll().result, PollResult::NoFile);
  if (GetParam() == FolderFate::Removed) {
    fs::remove(home / "served");
  } else {
    fs::rename(home / "served", home / "old");
    fs::create_directory(home / "served");
  }
  const PollOutcome out = server->poll();
  EXPECT_EQ(out.result, PollResult::Unload);
  ASSERT_EQ(out.errors.size(), 1u);
  EXPECT_NE(out.errors[0].find(GetParam() == FolderFate::Removed ? "was removed" : "no longer the folder"),
            std::string::npos)
      << out.errors[0];
  server.reset();
  fs::current_path(home);
}

INSTANTIATE_TEST_SUITE_P(Fates, FolderGone, ::testing::Values(FolderFate::Removed, FolderFate::Replaced));

long pid_of_an_ended_process() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

TEST_F(ExactlyOnce, AKilledServersOwnLeftoversGoAtTheNextStartAndNothingElse) {
  ASSERT_EQ(server.open_spool(), "");
  const std::string dead = std::to_string(pid_of_an_ended_process());
  const std::string alive = std::to_string(::getpid());
  const std::string spool = std::string(SPOOL_FOLDER) + "/";
  const std::vector<std::string> gone = {".orx_cmd_reply.json.tmp" + dead + "_0", ".MSeg_Default.txt.tmp" + dead + "_12",
                                         spool + ".lab-1-0007.taken",
                                         spool + ".lab-1-0007.reply.json.tmp" + dead + "_3"};
  const std::vector<std::string> kept = {".MSeg_Default.txt.tmp" + alive + "_1",  // a live process is writing it
                                         ".orx_cmd.lab-1-0008.tmp",  // a client's
                                         spool + ".lab-1-0009.part", spool + "lab-1-0010.cmd", "notes.tmp1_2",
                                         ".x.tmp12ab_3"};
  for (const auto& name : gone) write_file(name, "x");
  for (const auto& name : kept) write_file(name, "x");
  server.remove_own_leftovers();
  for (const auto& name : gone) EXPECT_FALSE(fs::exists(name)) << name;
  for (const auto& name : kept) EXPECT_TRUE(fs::exists(name)) << name;
  // The reserve for a short reply on a full disk is made, and goes with the server.
  EXPECT_TRUE(fs::exists(REPLY_RESERVE_NAME));
}

}  // namespace
}  // namespace orx
