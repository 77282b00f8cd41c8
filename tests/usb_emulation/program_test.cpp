// The real program, unmodified, in API mode on emulated cards (its own process
// under umockdev's preload, no ORX_SIMULATE): driven by command files, it must
// leave the cards as it leaves simulated ones.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "card/calibration.h"
#include "tests/support/scratch_dir.h"
#include "tests/usb_emulation/emulator/child_process.h"
#include "tests/usb_emulation/emulator/emulated_bus.h"

extern "C" char** environ;

namespace orx {
namespace {

namespace fs = std::filesystem;
using emulation::ChildProcess;
using emulation::EmulatedBus;
using test::read_all;

#ifdef ORX_GUI_PATH
constexpr const char* kGui = ORX_GUI_PATH;
#else
constexpr const char* kGui = nullptr;
#endif
#ifdef ORX_EMULATOR_PATH
constexpr const char* kEmulator = ORX_EMULATOR_PATH;
#else
constexpr const char* kEmulator = nullptr;
#endif
#ifdef ORX_SOURCE_DIR
constexpr const char* kSourceDir = ORX_SOURCE_DIR;
constexpr const char* kBuildDir = ORX_BUILD_DIR;
#else
constexpr const char* kSourceDir = nullptr;
constexpr const char* kBuildDir = nullptr;
#endif

// Long enough for a loaded machine; a program that needs it has hung.
constexpr std::chrono::seconds kPatience{60};

// `base` without anything that would choose the program's backend or put it
// under umockdev, plus `extra`. Headless: Qt's offscreen platform.
std::vector<std::string> environment(const std::vector<std::string>& base, const std::vector<std::string>& extra) {
  static const char* const dropped[] = {"ORX_", "UMOCKDEV_DIR=", "LD_PRELOAD=", "QT_QPA_PLATFORM="};
  std::vector<std::string> env;
  for (const std::string& e : base) {
    bool keep = true;
    for (const char* d : dropped) keep = keep && e.rfind(d, 0) != 0;
    if (keep) env.push_back(e);
  }
  env.push_back("QT_QPA_PLATFORM=offscreen");
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

std::vector<std::string> this_environment() {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  return env;
}

// What umockdev adds for the program, kept when the rest is cleaned.
std::vector<std::string> emulation_environment(const EmulatedBus& bus, const std::vector<std::string>& extra) {
  std::vector<std::string> env = environment(bus.program_environment(), extra);
  for (const std::string& e : bus.program_environment())
    if (e.rfind("UMOCKDEV_DIR=", 0) == 0 || e.rfind("LD_PRELOAD=", 0) == 0) env.push_back(e);
  return env;
}

void write_text(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A waveform file of `n` samples.
void write_wave(const fs::path& path, std::size_t n, unsigned step) {
  std::string text;
  for (std::size_t i = 0; i < n; ++i) text += std::to_string((i * step) % 4096) + "\n";
  write_text(path, text);
}

class Program : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!kGui) GTEST_SKIP() << "the window is not built (ORX_BUILD_GUI off)";
    home = fs::current_path();
  }

  // The program in API mode in `folder`, its output in files there.
  void start(const fs::path& folder, std::vector<std::string> env) {
    ChildProcess::Options o;
    o.argv = {kGui, "api"};
    o.environment = std::move(env);
    o.working_dir = folder.string();
    o.stdout_file = (folder / "stdout.txt").string();
    o.stderr_file = (folder / "stderr.txt").string();
    work = folder;
    program = std::make_unique<ChildProcess>(o);
  }

  // Runs `argv` in `folder` to its end, its output in files there: its exit
  // status, or nothing when it still ran after kPatience.
  std::optional<int> run_in(const fs::path& folder, std::vector<std::string> argv, std::vector<std::string> env) {
    ChildProcess::Options o;
    o.argv = std::move(argv);
    o.environment = std::move(env);
    o.working_dir = folder.string();
    o.stderr_file = (folder / "stderr.txt").string();
    o.stdout_file = (folder / "stdout.txt").string();
    ChildProcess child(o);
    return child.wait_for(kPatience);
  }

  // A command file, written aside and renamed into place; returns once the
  // program has taken it (it deletes the file as it reads it).
  void send(const std::string& text) {
    write_text(work / "cmd.tmp", text);
    fs::rename(work / "cmd.tmp", work / "orx_cmd.txt");
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (fs::exists(work / "orx_cmd.txt")) {
      ASSERT_TRUE(program->running()) << "the program ended before taking: " << text << read_all(work / "stderr.txt");
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "not taken: " << text;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  void unload() {
    send("unload_api\n");
    const std::optional<int> status = program->wait_for(kPatience);
    ASSERT_TRUE(status.has_value()) << "the program did not end after unload_api";
    EXPECT_EQ(*status, 0) << read_all(work / "stderr.txt");
  }

  // A folder of its own for one run, with the waveform files the commands name.
  fs::path run_folder(const std::string& name) {
    const fs::path f = fs::current_path() / name;
    fs::create_directories(f);
    write_wave(f / "wave.txt", 4096, 5);
    write_wave(f / "a.txt", 64, 64);
    write_wave(f / "b.txt", 128, 17);
    write_text(f / "list.txt", "a.txt 64 2 0\nb.txt 128 1 1\n");
    return f;
  }

  test::ScratchDir scratch;
  fs::path home, work;
  std::unique_ptr<ChildProcess> program;
};

// Card 1, a serial converter the program skips, and card 2 (a 4 GS/s board).
const std::vector<std::string> kDevices = {"Orx2500_E_SN322_M8", "USB Serial Converter",
                                           "Orx2500_Z_Orx41B_SN243_M16"};

const std::vector<std::string> kSession = {
    "Open 1\nInitialize 1\nSetClkRate 1 1.5e9\nOpen 2\nInitialize 2\nSetClkRate 2 3.0e9\n",
    "CreateSingleSegment 1 1 4096 0 2047 2047 wave.txt 1\nCreateSegments 1 2 2 2047 2047 list.txt 0\n"
    "CreateSingleSegment 2 1 4096 3 100 200 wave.txt 0\n",
    "Run 1 1\nRun 2 0\n",
    "Stop 2\n",
};

TEST_F(Program, CommandFilesLeaveEmulatedCardsAsTheyLeaveSimulatedOnes) {
  const fs::path sim = run_folder("simulated");
  std::string list;
  for (const std::string& d : kDevices) list += (list.empty() ? "" : ",") + d;
  start(sim, environment(this_environment(), {"ORX_SIMULATE=" + list, "ORX_SIM_DUMP=" + (sim / "dump").string()}));
  for (const std::string& file : kSession) send(file);
  unload();

  const fs::path emu = run_folder("emulated");
  EmulatedBus bus;
  for (std::size_t i = 0; i < kDevices.size(); ++i) {
    const std::string serial = "FT00000" + std::to_string(i + 1);
    bus.add(i == 1 ? emulation::serial_converter_profile(kDevices[i], serial) : emulation::card_profile(kDevices[i], serial));
  }
  start(emu, emulation_environment(bus, {}));
  for (const std::string& file : kSession) send(file);
  unload();
  bus.write_dump((emu / "dump").string());

  for (std::size_t i = 0; i < kDevices.size(); ++i) {
    const std::string json = "dev" + std::to_string(i) + ".json";
    EXPECT_EQ(read_all(emu / "dump" / json), read_all(sim / "dump" / json)) << json;
  }
  for (const char* image : {"dev0_ch1.u16", "dev0_ch2.u16", "dev2_ch1.u16"}) {
    ASSERT_TRUE(fs::exists(sim / "dump" / image)) << image;
    EXPECT_EQ(read_all(emu / "dump" / image), read_all(sim / "dump" / image)) << image;
  }
  // What was compared is a card that took the whole session.
  const std::string card1 = read_all(emu / "dump" / "dev0.json");
  EXPECT_NE(card1.find("\"run_starts\": 1,"), std::string::npos) << card1;
  EXPECT_NE(card1.find("\"malformed_frames\": 0,"), std::string::npos) << card1;
  EXPECT_NE(card1.find("\"dropped_writes\": 0"), std::string::npos) << card1;
  // No error; card 1's placeholder calibration is named once, as it is for every such card.
  std::string errors = read_all(emu / "stderr.txt");
  const std::string notice = "orx2500: " + placeholder_calibration_notice(kDevices[0]) + "\n";
  const std::size_t at = errors.find(notice);
  ASSERT_NE(at, std::string::npos) << errors;
  errors.erase(at, notice.size());
  EXPECT_EQ(errors.find("orx2500:"), std::string::npos) << errors;
}

TEST_F(Program, CardPulledDuringADownloadFailsItAndTheServerTakesTheNextFile) {
  const fs::path emu = run_folder("emulated");
  write_wave(emu / "big.txt", 600'000, 3);  // three bank frames of 300 KB each
  EmulatedBus bus;
  emulation::EmulatedDevice& card = bus.add(emulation::card_profile("Orx2500_E_SN322_M8", "FT000001"));
  start(emu, emulation_environment(bus, {"ORX_USB_TRACE=" + (emu / "trace.jsonl").string()}));
  send("Open 1\nInitialize 1\n");
  card.unplug_after_out_bytes(100'000);  // inside the first bank frame
  send("CreateSingleSegment 1 1 600000 0 2047 2047 big.txt 1\nRun 1 1\n");
  // The file is taken as it is read; the download follows.
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (!card.unplugged() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(card.unplugged());
  bus.remove(card);
  // Files are carried out one at a time: this one is taken only after the
  // failed download has ended.
  send("Open 1\nInitialize 1\n");
  send("Open 1\n");
  unload();

  // The failed write shows as an error status, and later calls fail as well.
  const std::string trace = read_all(emu / "trace.jsonl");
  const auto failed = trace.find("\"call\":\"FT_Write\",\"dev\":0,\"n\":300");
  ASSERT_NE(failed, std::string::npos) << "no bank frame write in the trace";
  const std::string line = trace.substr(failed, trace.find('\n', failed) - failed);
  EXPECT_NE(line.find("\"status\":4}"), std::string::npos) << line;
  // It says how much of the frame went before the card was gone.
  std::smatch m;
  ASSERT_TRUE(std::regex_search(line, m, std::regex("\"n\":([0-9]+),.*\"written\":([0-9]+),"))) << line;
  EXPECT_GT(std::stoul(m[2]), 0u) << line;
  EXPECT_LT(std::stoul(m[2]), std::stoul(m[1])) << line;
}

TEST_F(Program, MaintainersToolRunsTheProgramOnEmulatedCardsAndDumpsThem) {
  if (!kEmulator) GTEST_SKIP() << "orx_usb_emulator is not built";
  const fs::path f = run_folder("tool");
  write_text(f / "orx_cmd.txt", "unload_api\n");  // taken at the first tick after start-up
  const std::optional<int> status =
      run_in(f, {kEmulator, "--dump", (f / "dump").string(), "--port-a", "uart", "Orx2500_E_SN322_M8", "--", kGui, "api"},
             environment(this_environment(), {}));
  ASSERT_TRUE(status.has_value()) << "the program did not end";
  EXPECT_EQ(*status, 0) << read_all(f / "stderr.txt");

  // The program said what is wrong with the chip; the card, reset through its
  // CBUS pins, never saw a byte of data (the UART sent it to no one).
  EXPECT_NE(read_all(f / "stderr.txt")
                .find("orx2500: USB chip of \"Orx2500_E_SN322_M8\": port A is UART, not 245 FIFO (set port A to 245 "
                      "FIFO, or the card receives no data)."),
            std::string::npos)
      << read_all(f / "stderr.txt");
  const std::string dump = read_all(f / "dump" / "dev0.json");
  EXPECT_NE(dump.find("\"fpga_resets\": 1,"), std::string::npos) << dump;
  EXPECT_NE(dump.find("\"open\": false,"), std::string::npos) << dump;
  EXPECT_NE(dump.find("\"regs\": {\"0\": 0, \"1\": 0, \"2\": 0, \"3\": 0,"), std::string::npos) << dump;
}

TEST_F(Program, EmulatedCardsScriptRunsABuiltTreeWithoutBuildingOrInstalling) {
  if (!kEmulator || !kSourceDir || !kBuildDir) GTEST_SKIP() << "orx_usb_emulator is not built";
  const fs::path f = run_folder("script");
  write_text(f / "orx_cmd.txt", "unload_api\n");
  // Every tool that installs or builds, in front of the real ones: each says
  // it was called, and fails.
  const fs::path bin = f / "bin";
  fs::create_directories(bin);
  for (const char* tool : {"cmake", "ninja", "apt-get", "dpkg-query", "sudo", "make"}) {
    write_text(bin / tool, "#!/bin/sh\necho \"$0 $*\" >> \"" + (f / "called.txt").string() + "\"\nexit 1\n");
    fs::permissions(bin / tool, fs::perms::owner_all);
  }
  std::string path = "PATH=" + bin.string();
  if (const char* p = std::getenv("PATH")) path += std::string(":") + p;
  std::vector<std::string> env = environment(this_environment(), {"BUILD_DIR=" + std::string(kBuildDir)});
  std::erase_if(env, [](const std::string& e) { return e.rfind("PATH=", 0) == 0; });
  env.push_back(path);
  const std::optional<int> status =
      run_in(f, {"/bin/bash", std::string(kSourceDir) + "/scripts/emulated-cards.sh", "Orx2500_E_SN322_M8", "--", "api"},
             env);
  ASSERT_TRUE(status.has_value()) << "the program did not end";
  EXPECT_EQ(*status, 0) << read_all(f / "stderr.txt");
  EXPECT_FALSE(fs::exists(f / "called.txt")) << read_all(f / "called.txt");
  EXPECT_FALSE(fs::exists(f / "orx_cmd.txt"));  // the program took the command file
}

}  // namespace
}  // namespace orx
