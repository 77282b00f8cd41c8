// The program itself on several simulated cards, in API mode: commands to one
// card never carry another card's bits, and each card receives exactly what it
// would receive alone for the same commands. The USB trace tells what every
// device received; the simulator's dump what the cards ended up doing. In
// either mode a card whose factory calibration is not known is named once.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "automation/command_server.h"
#include "automation/server_lock.h"
#include "tests/support/comma_locale.h"
#include "tests/support/saved_environment.h"
#include "tests/support/scratch_dir.h"

extern char** environ;

namespace orx {
namespace {

namespace fs = std::filesystem;

// Generous: the program is not timed, only kept from hanging the suite.
constexpr auto GIVE_UP_AFTER = std::chrono::seconds(120);

struct RunResult {
  std::vector<std::string> traffic[3];  // per device index: the writes and mode changes it received
  std::vector<std::string> notices;     // "orx2500: " lines on standard error
  std::string dump[3];                  // dev<i>.json
  std::string reply;                    // the reply to `commands`, when asked for
};

// Starts the program in `dir` on simulated `cards`, with its dump and USB
// trace in that folder and its standard error in "stderr.txt"; `api` gives it
// the argument of API mode. 0 when it cannot be started.
pid_t start_program(const fs::path& dir, const std::vector<std::string>& cards, bool api) {
  fs::create_directories(dir);
  std::string simulate;
  for (const std::string& c : cards) simulate += (simulate.empty() ? "" : ",") + c;

  std::vector<std::string> env_text = {"ORX_SIMULATE=" + simulate, "ORX_SIM_DUMP=" + (dir / "dump").string(),
                                       "ORX_USB_TRACE=" + (dir / "trace.jsonl").string(),
                                       "QT_QPA_PLATFORM=offscreen"};
  for (char** e = environ; *e; ++e) {
    const std::string v = *e;
    if (v.rfind("ORX_", 0) != 0 && v.rfind("QT_QPA_PLATFORM=", 0) != 0) env_text.push_back(v);
  }
  std::vector<char*> env;
  for (std::string& v : env_text) env.push_back(v.data());
  env.push_back(nullptr);

  const fs::path home = fs::current_path();
  fs::current_path(dir);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, "stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 1, "stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // ORX_GUI names another build of the program to run these against.
  std::string program = std::getenv("ORX_GUI") ? std::getenv("ORX_GUI") : ORX_GUI_BINARY, mode = "api";
  char* argv[] = {program.data(), api ? mode.data() : nullptr, nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, env.data());
  posix_spawn_file_actions_destroy(&actions);
  fs::current_path(home);
  if (spawned != 0) {
    ADD_FAILURE() << "cannot start " << program;
    return 0;
  }
  return pid;
}

// The "orx2500: " lines of the program's standard error.
std::vector<std::string> notices_in(const fs::path& dir) {
  std::vector<std::string> out;
  std::ifstream err(dir / "stderr.txt");
  for (std::string line; std::getline(err, line);)
    if (line.rfind("orx2500: ", 0) == 0) out.push_back(line);
  return out;
}

// One run of the program: `cards` simulated, start-up detection, one command
// file, then "unload_api". Runs in folder `name` of the scratch folder. With
// a `reply_mark`, the reply that contains it is kept (that to `commands`).
RunResult run_program(const std::string& name, const std::vector<std::string>& cards, const std::string& commands,
                      const std::string& reply_mark = "") {
  RunResult r;
  const fs::path dir = fs::absolute(name);
  const pid_t pid = start_program(dir, cards, true);
  if (pid == 0) return r;

  const auto deadline = std::chrono::steady_clock::now() + GIVE_UP_AFTER;
  int status = 0;
  bool ended = false;
  const auto send = [&](const std::string& text) {
    { std::ofstream(dir / "cmd.tmp") << text; }
    fs::rename(dir / "cmd.tmp", dir / "orx_cmd.txt");
    while (fs::exists(dir / "orx_cmd.txt") && std::chrono::steady_clock::now() < deadline && !ended) {
      if (waitpid(pid, &status, WNOHANG) == pid) ended = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  };
  send(commands);
  EXPECT_FALSE(fs::exists(dir / "orx_cmd.txt")) << name << ": the command file was not taken";
  while (!reply_mark.empty() && std::chrono::steady_clock::now() < deadline && !ended) {
    r.reply = test::read_all(dir / "orx_cmd_reply.json");
    if (r.reply.find(reply_mark) != std::string::npos) break;
    if (waitpid(pid, &status, WNOHANG) == pid) ended = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  send("unload_api\n");
  while (!ended && std::chrono::steady_clock::now() < deadline) {
    if (waitpid(pid, &status, WNOHANG) == pid) ended = true;
    else std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    ADD_FAILURE() << name << ": the program did not end after unload_api";
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << name;
  // API mode ends without taking Qt apart; what others see is released all
  // the same: the folder's lock, the reply's reserve, the indicator file (and
  // the dump and the trace, read below).
  for (const char* left : {SERVER_LOCK_FILE, REPLY_RESERVE_NAME, "Orx_CMD_Running.txt"})
    EXPECT_FALSE(fs::exists(dir / left)) << name << ": " << left << " is left";

  // {"seq":..,"t_us":..,"call":"FT_Write","dev":1,...}: the call and its bytes, without the
  // sequence number, the time and the device index.
  const std::regex line_re(R"re(^\{"seq":\d+,"t_us":\d+,"call":"(FT_Write|FT_SetBitMode|FT_GetBitMode)","dev":(\d+)(.*)\}$)re");
  std::ifstream trace(dir / "trace.jsonl");
  for (std::string line; std::getline(trace, line);) {
    std::smatch m;
    if (!std::regex_match(line, m, line_re)) continue;
    const int dev = std::stoi(m[2]);
    if (dev >= 0 && dev < 3) r.traffic[dev].push_back(m[1].str() + m[3].str());
  }
  r.notices = notices_in(dir);
  for (std::size_t i = 0; i < cards.size() && i < 3; ++i) r.dump[i] = test::read_all(dir / "dump" / ("dev" + std::to_string(i) + ".json"));
  return r;
}

std::string notice_of(const std::string& description) {
  return "orx2500: card " + description +
         ": its factory window-adjust values are not known; a default calibration table is used";
}

// A value of the dump, as its text ("ctrl" is decoded field by field).
std::string dump_field(const std::string& json, const std::string& field) {
  const std::regex re("\"" + field + "\": ([^,\\n}]*)");
  std::smatch m;
  return std::regex_search(json, m, re) ? m[1].str() : std::string("?");
}

struct CardAlone {
  std::string description;
  std::string commands;  // the multi-card commands for this card, addressed to card 1
};

struct Scenario {
  const char* name;
  std::vector<std::string> cards;
  std::string commands;
  std::vector<CardAlone> alone;  // per card, in card order
};

void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

class ApiServerCards : public ::testing::TestWithParam<Scenario> {
 protected:
  test::ScratchDir scratch;
};

TEST_P(ApiServerCards, EachCardReceivesWhatItWouldAlone) {
  const Scenario& s = GetParam();
  const RunResult together = run_program("together", s.cards, s.commands);
  for (std::size_t k = 0; k < s.alone.size(); ++k) {
    SCOPED_TRACE("card " + std::to_string(k + 1) + " " + s.alone[k].description);
    const RunResult alone = run_program("alone" + std::to_string(k + 1), {s.alone[k].description}, s.alone[k].commands);
    ASSERT_GT(alone.traffic[0].size(), 600u);  // at least the initialization
    ASSERT_EQ(together.traffic[k].size(), alone.traffic[0].size());
    for (std::size_t i = 0; i < alone.traffic[0].size(); ++i)
      ASSERT_EQ(together.traffic[k][i], alone.traffic[0][i]) << "call " << i << " to the device";
    EXPECT_EQ(dump_field(together.dump[k], "raw"), dump_field(alone.dump[0], "raw"));
    EXPECT_EQ(dump_field(together.dump[k], "dac_rate_hz"), dump_field(alone.dump[0], "dac_rate_hz"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, ApiServerCards,
    ::testing::Values(
        // Card 2 running; card 3 must not start, card 2 must keep its marker-2 debug bit.
        Scenario{"three_orx2500",
                 {"Orx2500_E_SN253_M8", "Orx2500_E_SN322_M8", "Orx2500_E_SN321_M8"},
                 "Run 2 0\nDebug 2 1\nDebug 3 $10\nSelExtTrig 3 TRUE\nSelExtTrig 2 0\n",
                 {{"Orx2500_E_SN253_M8", ""},
                  {"Orx2500_E_SN322_M8", "Run 1 0\nDebug 1 1\nSelExtTrig 1 0\n"},
                  {"Orx2500_E_SN321_M8", "Debug 1 $10\nSelExtTrig 1 TRUE\n"}}},
        // The Orx4200 board keeps its fixed 4.0 GHz though an Orxel was opened after it.
        Scenario{"orx4200_then_orxel",
                 {"Orx2500_Z_Orx41X2_SN369_M16", "Orx2500_Z_Orxel_SN0936_M8"},
                 "SetClkRate 1 1.0e9\n",
                 {{"Orx2500_Z_Orx41X2_SN369_M16", "SetClkRate 1 1.0e9\n"}, {"Orx2500_Z_Orxel_SN0936_M8", ""}}},
        // The 2.5 GS/s card's window adjust comes from its own table, not the Orx4100's.
        Scenario{"orx2500_then_orx4100",
                 {"Orx2500_E_SN253_M8", "Orx2500_Z_Orx41B_SN0243_M16"},
                 "SetClkRate 1 2.0e9\n",
                 {{"Orx2500_E_SN253_M8", "SetClkRate 1 2.0e9\n"}, {"Orx2500_Z_Orx41B_SN0243_M16", ""}}}),
    [](const auto& info) { return std::string(info.param.name); });

// The sequence that found the fault, read in the dump: card 3 never runs, card
// 2 keeps its run and marker-2 debug bits, and each placeholder card is named
// once on standard error (none for the card with factory values).
TEST(ApiServerThreeCards, NoCardCarriesAnothersBitsAndPlaceholdersAreNamedOnce) {
  test::ScratchDir scratch;
  const RunResult r = run_program("three", {"Orx2500_E_SN253_M8", "Orx2500_E_SN322_M8", "Orx2500_E_SN321_M8"},
                                  "Run 2 0\nDebug 2 1\nDebug 3 $10\nSelExtTrig 3 TRUE\nSelExtTrig 2 0\n");
  EXPECT_EQ(dump_field(r.dump[1], "run"), "true");
  EXPECT_EQ(dump_field(r.dump[1], "debug_mkr2"), "true");
  EXPECT_EQ(dump_field(r.dump[1], "internal_trigger"), "true");
  EXPECT_EQ(dump_field(r.dump[2], "run"), "false");
  EXPECT_EQ(dump_field(r.dump[2], "run_starts"), "0");
  EXPECT_EQ(dump_field(r.dump[2], "debug_mkr2"), "false");
  EXPECT_EQ(dump_field(r.dump[2], "internal_trigger"), "false");
  EXPECT_EQ(dump_field(r.dump[0], "run"), "false");
  // No Ctrl_Reg frame to card 3 ever carried the run bit.
  const std::regex ctrl_frame(R"re("n":8,.*"hex":"00000003([0-9a-f]{8})")re");
  int ctrl_frames = 0;
  for (const std::string& t : r.traffic[2]) {
    std::smatch m;
    if (t.rfind("FT_Write", 0) != 0 || !std::regex_search(t, m, ctrl_frame)) continue;
    ++ctrl_frames;
    const std::uint32_t le = static_cast<std::uint32_t>(std::stoul(m[1], nullptr, 16));
    const std::uint32_t value = __builtin_bswap32(le);
    EXPECT_EQ(value & 0x80000u, 0u) << t;
  }
  EXPECT_GT(ctrl_frames, 600);
  EXPECT_EQ(r.notices, (std::vector<std::string>{notice_of("Orx2500_E_SN322_M8"), notice_of("Orx2500_E_SN321_M8")}));
}

// Window mode says the same once start-up detection has opened the cards.
TEST(ProgramInWindowMode, NamesEachPlaceholderCardOnce) {
  test::ScratchDir scratch;
  const fs::path dir = fs::absolute("window");
  const pid_t pid = start_program(dir, {"Orx2500_E_SN322_M8", "Orx2500_E_SN253_M8"}, false);
  ASSERT_NE(pid, 0);
  // The indicator file comes after detection has opened and initialized every
  // card; standard error is unbuffered, so its lines are in the file by then.
  const auto deadline = std::chrono::steady_clock::now() + GIVE_UP_AFTER;
  while (!fs::exists(dir / "Orx_GUI_Running.txt") && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(fs::exists(dir / "Orx_GUI_Running.txt"));
  EXPECT_EQ(notices_in(dir), std::vector<std::string>{notice_of("Orx2500_E_SN322_M8")});
}

// Under a German locale (decimal comma) the program reads the numbers of a
// command file and a waveform file as it does under any other, and writes its
// reply and the cards' dump with decimal points: the same bytes reach the
// card, and the texts are those of the "C" locale.
TEST(ProgramUnderCommaLocale, ReadsAndWritesNumbersWithADecimalPoint) {
  const auto german = test::comma_locale_name();
  if (!german) GTEST_SKIP() << "locale de_DE.UTF-8 not installed (scripts/install_deps.sh)";
  test::ScratchDir scratch;
  const std::string commands = "Initialize 1\nSetClkRate 1 1.5e9\nLoad wave.txt\nSetClkRate 1 1.0e12\n";
  const auto run_under = [&](const std::string& name, const std::string& locale) {
    fs::create_directories(name);
    std::ofstream wave(fs::path(name) / "wave.txt");
    for (int i = 0; i < 256; ++i) wave << (i * 16) % 4096 << "\n";
    wave.close();
    test::SavedEnvironment env({"LC_ALL", "LC_NUMERIC", "LANG"});
    setenv("LC_ALL", locale.c_str(), 1);
    return run_program(name, {"Orx2500_E_SN253_M8"}, commands, "not accepted");
  };
  const RunResult in_c = run_under("c", "C");
  const RunResult in_de = run_under("de", *german);
  ASSERT_GT(in_c.traffic[0].size(), 600u);
  EXPECT_EQ(in_de.traffic[0], in_c.traffic[0]);
  EXPECT_EQ(dump_field(in_de.dump[0], "dac_rate_hz"), "1500000000");
  EXPECT_EQ(dump_field(in_de.dump[0], "output_hz"), dump_field(in_c.dump[0], "output_hz"));
  EXPECT_EQ(dump_field(in_de.dump[0], "output_hz").find(','), std::string::npos);
  EXPECT_NE(in_de.reply.find(R"("call": "Orx2500_SetClkRate", "card": 1, "status": 0, "actual_hz": 1500000000})"),
            std::string::npos)
      << in_de.reply;
  EXPECT_NE(in_de.reply.find("clock rate 1e+12 Hz not accepted"), std::string::npos) << in_de.reply;
  EXPECT_TRUE(std::regex_search(in_de.reply, std::regex(R"re("ms": \d+\.\d{3}\}\s*$)re"))) << in_de.reply;
}

}  // namespace
}  // namespace orx
