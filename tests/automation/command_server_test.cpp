// The reply to every command file the server takes, and the two files that
// cannot be taken normally: one that cannot be deleted, one that cannot be read.
#include "automation/command_server.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <filesystem>
#include <regex>

#include "automation/command_reply.h"
#include "tests/automation/recording_commands.h"
#include "tests/simulator/json_reader.h"
#include "tests/support/scratch_dir.h"

namespace orx {
namespace {

using test::Json;
using test::write_file;

// Lets a test set the card list by hand. The server asks for it through the base interface and
// gets a copy of the vector, so a test must fill the vector before the poll whose reply should
// show it.
class FixedViews : public CardViewSource {
 public:
  std::vector<HostCardView> views;
  std::vector<HostCardView> cards() override { return views; }
};

// Gives each test a fresh server, card recorder and scratch folder. The command and reply files go
// by fixed relative names, so the tests talk to the server just as a client would: write one file,
// poll, read the other.
class Server : public ::testing::Test {
 protected:
  // Reads and parses the file again on each call. A Json kept from an earlier call does not follow
  // later polls, so a test that polls again must call this again.
  Json reply() const { return test::parse_json(test::read_all(REPLY_FILE_NAME)); }
  // Drops a file and polls once.
  PollOutcome send(const std::string& text) {
    write_file(COMMAND_FILE_NAME, text);
    return server.poll();
  }
  // Works out the checksum on its own, to compare with the text in the reply: eight lower-case hex
  // digits padded with zeros. An empty file has CRC 0 and so gives "00000000".
  static std::string crc_text(const std::string& bytes) {
    // Eight digits and the terminating null.
    char buf[9];
    std::snprintf(buf, sizeof buf, "%08lx",
                  ::crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
    return buf;
  }

  test::ScratchDir scratch;
  test::RecordingCommands card;
  FixedViews views;
  // Declared last because it is built from the card and the address of the views. Members are
  // built in this order and destroyed in reverse, so both outlive the server.
  CommandServer server{card, &views};
};

TEST_F(Server, NoFileNoReply) {
  const PollOutcome out = server.poll();
  EXPECT_EQ(out.result, PollResult::NoFile);
  EXPECT_TRUE(out.errors.empty());
  EXPECT_FALSE(std::filesystem::exists(REPLY_FILE_NAME));
}

TEST_F(Server, RepliesWithEveryField) {
  HostCardView v;
  v.card = 1;
  v.description = "Orx2500_E_SN322_M8";
  v.model = "Orx2500";
  v.serial = "322";
  v.open = true;
  v.clock_hz = 2.0e9;
  v.running = true;
  v.external_trigger = false;
  v.powered = true;
  v.calibration = "factory";
  v.channels = 2;
  v.address_unit = 16;
  v.max_samples = 8388527;
  v.clock_min_hz = 25.0e6;
  v.clock_max_hz = 2.5e9;
  v.code_bits = 12;
  // The second view keeps its default values apart from the card number, to show how a card with
  // nothing known about it is written.
  views.views = {v, HostCardView{}};
  views.views[1].card = 2;
  // A status other than 0 is passed on in the reply and is no error: the result below is still
  // "ok" and all four lines count as executed.
  card.status_of["Initialize"] = 200;
  // Mixes CR LF with LF. The 3 after PWR_DWN is a surplus word, which earns a note and does not
  // stop the line from running.
  const std::string text = "Open 1\r\nInitialize 2\nSetClkRate 1 2.0e9\nPWR_DWN 3\n";
  const PollOutcome out = send(text);
  EXPECT_EQ(out.result, PollResult::Executed);
  EXPECT_TRUE(out.errors.empty());
  EXPECT_FALSE(std::filesystem::exists(COMMAND_FILE_NAME));

  const Json r = reply();
  // Compares the names in order, so adding, renaming or moving a reply field fails here and the
  // list must be changed with it.
  EXPECT_EQ(r.keys(), (std::vector<std::string>{"server", "file", "crc32", "request", "result", "lines",
                                                "executed", "left_in_place", "calls_unlisted",
                                                "notes_unlisted", "error", "calls",
                                                "notes", "cards", "started", "finished", "ms"}));
  EXPECT_EQ(r["server"].number, ::getpid());
  EXPECT_EQ(r["file"].number, 1);
  EXPECT_EQ(r["crc32"].text, crc_text(text));
  EXPECT_EQ(r["request"].kind, Json::Null);  // the file does not name itself
  EXPECT_EQ(r["result"].text, "ok");
  EXPECT_EQ(r["lines"].number, 4);
  EXPECT_EQ(r["executed"].number, 4);
  EXPECT_FALSE(r["left_in_place"].boolean);
  EXPECT_EQ(r["error"].kind, Json::Null);
  ASSERT_EQ(r["calls"].items.size(), 4u);
  const Json& clock = r["calls"][2];
  EXPECT_EQ(clock.keys(), (std::vector<std::string>{"line", "call", "card", "status", "actual_hz"}));
  EXPECT_EQ(clock["line"].number, 3);
  EXPECT_EQ(clock["call"].text, "Orx2500_SetClkRate");
  EXPECT_EQ(clock["actual_hz"].number, 2.0e9);
  const Json& init = r["calls"][1];
  // Only the clock call carries actual_hz; here the key is left out altogether and not written as
  // null.
  EXPECT_EQ(init.keys(), (std::vector<std::string>{"line", "call", "card", "status"}));
  EXPECT_EQ(init["card"].number, 2);
  EXPECT_EQ(init["status"].number, 200);
  ASSERT_EQ(r["notes"].items.size(), 1u);
  EXPECT_EQ(r["notes"][0]["line"].number, 4);
  EXPECT_EQ(r["notes"][0]["message"].text, "PWR_DWN acts on card 1; the words after it are ignored");
  EXPECT_EQ(r["notes"][0].keys(), (std::vector<std::string>{"line", "message", "did_nothing"}));
  EXPECT_FALSE(r["notes"][0]["did_nothing"].boolean);
  ASSERT_EQ(r["cards"].items.size(), 2u);
  const Json& c = r["cards"][0];
  EXPECT_EQ(c.keys(), (std::vector<std::string>{"card", "description", "model", "serial", "open",
                                                "clock_hz", "running", "external_trigger",
                                                "powered", "calibration", "channels", "address_unit",
                                                "max_samples", "clock_min_hz", "clock_max_hz",
                                                "code_bits", "pattern_generator", "problems"}));
  EXPECT_TRUE(c["problems"].items.empty());
  EXPECT_EQ(c["description"].text, "Orx2500_E_SN322_M8");
  EXPECT_EQ(c["serial"].text, "322");
  EXPECT_TRUE(c["open"].boolean);
  EXPECT_EQ(c["clock_hz"].number, 2.0e9);
  EXPECT_TRUE(c["running"].boolean);
  EXPECT_FALSE(c["external_trigger"].boolean);
  EXPECT_EQ(c["calibration"].text, "factory");
  EXPECT_EQ(c["channels"].number, 2);
  EXPECT_EQ(c["address_unit"].number, 16);
  EXPECT_EQ(c["max_samples"].number, 8388527);
  EXPECT_EQ(c["clock_min_hz"].number, 25.0e6);
  EXPECT_EQ(c["clock_max_hz"].number, 2.5e9);
  EXPECT_EQ(c["code_bits"].number, 12);
  EXPECT_FALSE(c["pattern_generator"].boolean);
  // The clock of the default view is written as null, so a client can tell "no clock known" from a
  // number.
  EXPECT_EQ(r["cards"][1]["clock_hz"].kind, Json::Null);
  const std::regex utc(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)");
  EXPECT_TRUE(std::regex_match(r["started"].text, utc)) << r["started"].text;
  EXPECT_TRUE(std::regex_match(r["finished"].text, utc)) << r["finished"].text;
  // Both times have the same fixed width, from year down to milliseconds, so comparing them as
  // text also compares them as times.
  EXPECT_LE(r["started"].text, r["finished"].text);
  EXPECT_GE(r["ms"].number, 0);
}

TEST_F(Server, EveryFileIsAnsweredAndCounted) {
  struct Case {
    std::string text;
    const char* result;
    std::size_t lines, executed;
    PollResult poll;
  };
  // The executed count includes the unload line but not a failing one: "Open 1, unload_api, Close
  // 1" gives 2 of 3, and "Open 1, Open x, Close 1" gives 1 of 3. An unknown keyword such as
  // "bogus" does nothing, yet counts as executed and leaves the result "ok".
  const std::vector<Case> cases = {
      {"", "ok", 0, 0, PollResult::Executed},  // asks for the cards' state only
      {"Open 1\nunload_api\nClose 1\n", "unload", 3, 2, PollResult::Unload},
      {"Open 1\nOpen x\nClose 1\n", "error", 3, 1, PollResult::Executed},
      {"bogus\n", "ok", 1, 1, PollResult::Executed},
  };
  // One server answers all the cases, so the file number in the reply must grow by one each time,
  // also after an unload or an error.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const PollOutcome out = send(c.text);
    EXPECT_EQ(out.result, c.poll) << i;
    const Json r = reply();
    EXPECT_EQ(r["file"].number, static_cast<double>(i + 1)) << i;
    EXPECT_EQ(r["crc32"].text, crc_text(c.text)) << i;
    EXPECT_EQ(r["result"].text, c.result) << i;
    EXPECT_EQ(r["lines"].number, static_cast<double>(c.lines)) << i;
    EXPECT_EQ(r["executed"].number, static_cast<double>(c.executed)) << i;
  }
  EXPECT_EQ(server.files_taken(), cases.size());
}

TEST_F(Server, AnErrorIsRepliedAndReportedWithItsLine) {
  const PollOutcome out = send("Open 1\nSetClkRate 1 2,5e9\nRun 1 1\n");
  // The poll's outcome carries the bare message; the line number and the line's text are found
  // only in the reply.
  EXPECT_EQ(out.errors, std::vector<std::string>{"\"2,5e9\" is an invalid float"});
  const Json r = reply();
  EXPECT_EQ(r["result"].text, "error");
  EXPECT_EQ(r["error"]["line"].number, 2);
  EXPECT_EQ(r["error"]["text"].text, "SetClkRate 1 2,5e9");
  EXPECT_EQ(r["error"]["message"].text, "\"2,5e9\" is an invalid float");
  // Only Open was made. The bad number is found while the words are converted, before SetClkRate
  // reaches the card.
  EXPECT_EQ(r["calls"].items.size(), 1u);
}

// ---- taking the file ----

TEST_F(Server, RunsTheLinesInOrderWhateverTheirLineEndsAndDeletesTheFile) {
  // Covers CR LF, a lone CR, LF, an empty line and a last line with no end. The empty line makes
  // no call and is no error, unlike the line of blanks in the LostRest cases.
  EXPECT_EQ(send("Open 1\r\nInitialize 1\rSetClkRate 1 2.0e9\n\nRun 1 1").result, PollResult::Executed);
  EXPECT_EQ(card.calls, (std::vector<std::string>{"Open(1)", "Initialize(1)", "SetClkRate(1,2000000000)", "Run(1,1)"}));
  EXPECT_FALSE(std::filesystem::exists(COMMAND_FILE_NAME));
  EXPECT_EQ(server.poll().result, PollResult::NoFile);
  EXPECT_EQ(card.calls.size(), 4u);
}

TEST_F(Server, AnEmptyFileIsTakenAndRunsNothing) {
  const PollOutcome out = send("");
  // An empty file is still a file: the outcome is Executed and not NoFile, and the file is
  // deleted.
  EXPECT_EQ(out.result, PollResult::Executed);
  EXPECT_TRUE(out.errors.empty());
  EXPECT_FALSE(std::filesystem::exists(COMMAND_FILE_NAME));
  EXPECT_TRUE(card.calls.empty());
}

class UnloadLine : public Server, public ::testing::WithParamInterface<test::Text> {};

// Open comes before the unload line and runs; Close comes after it and must not.
TEST_P(UnloadLine, EndsTheFileAndAsksToClose) {
  EXPECT_EQ(send("Open 1\n" + GetParam().text + "\nClose 1\n").result, PollResult::Unload);
  EXPECT_EQ(card.calls, (std::vector<std::string>{"Open(1)"}));
  EXPECT_FALSE(std::filesystem::exists(COMMAND_FILE_NAME));
}

INSTANTIATE_TEST_SUITE_P(Spellings, UnloadLine, ::testing::Values("unload_api", "UNLOAD_API", "Unload_Api"));

struct LostRestCase {
  std::string text;
  std::string error;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as the
// struct.
void PrintTo(const LostRestCase& c, std::ostream* os) { test::print_case_name(c.text, os); }

class LostRest : public Server, public ::testing::WithParamInterface<LostRestCase> {};

TEST_P(LostRest, AnErrorEndsTheFileAfterTheCallsMadeAndTheRestIsGone) {
  EXPECT_EQ(send(GetParam().text).errors, std::vector<std::string>{GetParam().error});
  EXPECT_EQ(card.calls, (std::vector<std::string>{"Open(1)"}));
  EXPECT_FALSE(std::filesystem::exists(COMMAND_FILE_NAME));
  // The next poll finds nothing.
  EXPECT_EQ(server.poll().result, PollResult::NoFile);
  EXPECT_EQ(card.calls.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Lines, LostRest,
                         ::testing::Values(LostRestCase{"Open 1\nSetClkRate 1 2,5e9\nRun 1 1\n",
                                                        "\"2,5e9\" is an invalid float"},
                                           LostRestCase{"Open 1\n   \nClose 1\n", "List index (0) out of bounds"}));

TEST_F(Server, AnUndeletableFileRunsOnceUntilItsContentsChange) {
  int delete_attempts = 0;
  // Stands in for a delete that fails: it counts the attempt and leaves the file where it is.
  server.remove_file = [&](const char*) {
    ++delete_attempts;
    return false;
  };
  write_file(COMMAND_FILE_NAME, "Place_MRK2 1 5\n");
  for (int i = 0; i < 5; ++i) server.poll();
  EXPECT_EQ(card.calls, std::vector<std::string>{"Place_MRK2(1,5)"});
  // Five polls make one attempt, so the server does not try the delete again while the same
  // contents stay.
  EXPECT_EQ(delete_attempts, 1);
  Json r = reply();
  EXPECT_EQ(r["file"].number, 1);
  EXPECT_TRUE(r["left_in_place"].boolean);
  // New contents run again, once.
  write_file(COMMAND_FILE_NAME, "Place_MRK2 1 6\n");
  for (int i = 0; i < 5; ++i) server.poll();
  EXPECT_EQ(card.calls, (std::vector<std::string>{"Place_MRK2(1,5)", "Place_MRK2(1,6)"}));
  EXPECT_EQ(reply()["file"].number, 2);
  // Once it can be deleted, the same contents dropped anew run as a new file.
  server.remove_file = [](const char* path) { return std::filesystem::remove(path); };
  std::filesystem::remove(COMMAND_FILE_NAME);
  // Polls while the file is absent, so the server sees it gone before the same text comes back.
  // That is what makes the next file a new one.
  server.poll();
  send("Place_MRK2 1 6\n");
  // The three calls are marker 5, marker 6, and marker 6 again from the new file.
  EXPECT_EQ(card.calls.size(), 3u);
  r = reply();
  EXPECT_EQ(r["file"].number, 3);
  EXPECT_FALSE(r["left_in_place"].boolean);
  EXPECT_FALSE(std::filesystem::exists(COMMAND_FILE_NAME));
}

TEST_F(Server, AnUndeletableFileThatFailsIsReportedOnce) {
  server.remove_file = [](const char*) { return false; };
  write_file(COMMAND_FILE_NAME, "Debug 1 oops\n");
  EXPECT_EQ(server.poll().errors.size(), 1u);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(server.poll().errors.empty());
  EXPECT_EQ(reply()["file"].number, 1);
}

TEST_F(Server, AFolderThatCannotBeRemovedIsAnsweredAndReportedOnceWhileItStays) {
  // The inner folder matters: a plain remove would delete an empty folder, but fails on one that
  // has something in it.
  std::filesystem::create_directories(std::string(COMMAND_FILE_NAME) + "/inside");
  const std::string message =
      "\"orx_cmd.txt\" is a directory, not a regular file; refused, nothing run (the server opens no "
      "link, FIFO or device under the protocol's names)";
  EXPECT_EQ(server.poll().errors, std::vector<std::string>{message});
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(server.poll().errors.empty());
  Json r = reply();
  EXPECT_EQ(r["file"].number, 1);
  EXPECT_EQ(r["result"].text, "error");
  EXPECT_TRUE(r["left_in_place"].boolean);
  EXPECT_EQ(r["lines"].number, 0);
  EXPECT_EQ(r["error"]["line"].number, 0);
  EXPECT_EQ(r["error"]["message"].text, message);
  // Gone and back: a new failure, reported again.
  std::filesystem::remove_all(COMMAND_FILE_NAME);
  // This poll sees the name free again; the same failure after it then counts as new and takes
  // file number 2.
  server.poll();
  std::filesystem::create_directories(std::string(COMMAND_FILE_NAME) + "/inside");
  EXPECT_EQ(server.poll().errors.size(), 1u);
  EXPECT_EQ(reply()["file"].number, 2);
  std::filesystem::remove_all(COMMAND_FILE_NAME);
}

TEST_F(Server, AReplyThatCannotBeWrittenIsReportedAndTheFileStillRuns) {
  // A folder under the reply's name keeps the reply from being put there. The failure can then be
  // told only through the poll's outcome.
  std::filesystem::create_directory(REPLY_FILE_NAME);
  const PollOutcome out = send("Open 1\n");
  EXPECT_EQ(card.calls, std::vector<std::string>{"Open(1)"});
  ASSERT_EQ(out.errors.size(), 1u);
  EXPECT_NE(out.errors[0].find("Cannot write file \"orx_cmd_reply.json\""), std::string::npos)
      << out.errors[0];
  // No temporary file is left behind.
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(".")) ++entries;
  // The one entry is the folder made above: the command file has been deleted and no half-written
  // reply remains.
  EXPECT_EQ(entries, 1u);
}

TEST_F(Server, TextOfAnyBytesStaysValidJson) {
  // Holds a quote, a backslash, two control characters, a valid two-byte UTF-8 letter and two
  // bytes that are not UTF-8.
  const std::string line = std::string("Open \"a\\b\"\t\x01 caf\xc3\xa9 \xff\xfe end");
  send(line + "\n");
  const std::string text = test::read_all(REPLY_FILE_NAME);
  const Json r = test::parse_json(text);
  EXPECT_EQ(r["result"].text, "error");
  EXPECT_NE(text.find(R"("text": "Open \"a\\b\"\u0009\u0001 caf)" "\xc3\xa9" R"( \ufffd\ufffd end")"),
            std::string::npos)
      << text;
}

}  // namespace
}  // namespace orx
