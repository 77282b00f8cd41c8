// The real program in window mode on an X server of its own (Xvfb), driven as
// a user drives it: real pointer clicks (xdotool, through the X server's test
// extension) from start on a simulated card through Make WFM, RUN, STOP and
// Close. Where to click comes from the controls' object names
// (orx_widget_map, which lays the same window out with the same Qt on the
// same display) plus the window's place on the screen; never from pixel
// guesses. Effects are read where the program leaves them: the window title,
// the USB trace (what reached the card), the simulator's dump at exit, the
// exit status and the files Close writes and removes.
//
// No step is timed: each waits for its effect with a generous bound.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/scratch_dir.h"

extern char** environ;

namespace orx {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Bounds, not timings: a loaded two-core machine may need many seconds.
constexpr auto GENEROUS = std::chrono::seconds(120);

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Waits until `done` holds or the bound passes; true when it held.
bool wait_for(const std::function<bool()>& done, std::chrono::seconds bound = GENEROUS) {
  const auto deadline = Clock::now() + bound;
  while (Clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

// The environment of a child: ours without the variables that choose a
// display, a platform or the program's backends, plus `extra`.
std::vector<std::string> child_environment(const std::vector<std::string>& extra) {
  std::vector<std::string> env = extra;
  for (char** e = environ; *e; ++e) {
    const std::string v = *e;
    if (v.rfind("ORX_", 0) == 0 || v.rfind("DISPLAY=", 0) == 0 || v.rfind("WAYLAND_DISPLAY=", 0) == 0 ||
        v.rfind("QT_QPA_PLATFORM=", 0) == 0 || v.rfind("XAUTHORITY=", 0) == 0)
      continue;
    env.push_back(v);
  }
  return env;
}

// Starts `argv` (looked up in PATH) in `dir` with that environment, standard
// output and error to the files named (relative to `dir`). 0 when it cannot be
// started.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, const fs::path& dir,
            const std::string& out, const std::string& err) {
  std::vector<std::string> args = argv, vars = env;
  std::vector<char*> a, e;
  for (std::string& s : args) a.push_back(s.data());
  a.push_back(nullptr);
  for (std::string& s : vars) e.push_back(s.data());
  e.push_back(nullptr);
  const std::string out_path = (dir / out).string(), err_path = (dir / err).string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const fs::path home = fs::current_path();
  fs::current_path(dir);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, a[0], &actions, nullptr, a.data(), e.data());
  fs::current_path(home);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : 0;
}

// Waits for `pid` to end within the bound; its wait status, or nullopt (then killed).
std::optional<int> wait_exit(pid_t pid, std::chrono::seconds bound = GENEROUS) {
  int status = 0;
  if (wait_for([&] { return waitpid(pid, &status, WNOHANG) == pid; }, bound)) return status;
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return std::nullopt;
}

// An X server of the test's own: Xvfb on a free display number it picks and
// reports (-displayfd), so tests run side by side.
class XServer {
 public:
  explicit XServer(std::string screen = "1280x1024x24") {
    int fds[2];
    if (pipe(fds) != 0) return;
    const std::string fd = std::to_string(fds[1]);
    std::vector<std::string> argv = {"Xvfb", "-displayfd", fd, "-screen", "0", screen, "-nolisten", "tcp"};
    std::vector<char*> a;
    for (std::string& s : argv) a.push_back(s.data());
    a.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const int rc = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, a.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
      pid_ = 0;
      close(fds[0]);
      return;
    }
    // The server writes its display number once it accepts clients.
    std::string number;
    const auto deadline = Clock::now() + GENEROUS;
    while (Clock::now() < deadline && number.find('\n') == std::string::npos) {
      pollfd p{fds[0], POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buf[32];
      const ssize_t n = read(fds[0], buf, sizeof buf);
      if (n <= 0) break;
      number.append(buf, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    if (number.find('\n') != std::string::npos) display_ = ":" + number.substr(0, number.find('\n'));
  }
  ~XServer() {
    if (pid_ == 0) return;
    kill(pid_, SIGTERM);
    wait_exit(pid_, std::chrono::seconds(30));  // killed outright when it does not end
  }
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  const std::string& display() const { return display_; }  // empty: not running

 private:
  pid_t pid_ = 0;
  std::string display_;
};

// A short command on the X server (xdotool, orx_widget_map): its standard
// output, or nullopt when it failed or did not end within the bound.
std::optional<std::string> run_on(const XServer& x, const fs::path& dir, const std::vector<std::string>& argv) {
  const pid_t pid = spawn(argv, child_environment({"DISPLAY=" + x.display(), "QT_QPA_PLATFORM=xcb"}), dir,
                          "tool_out.txt", "tool_err.txt");
  if (pid == 0) return std::nullopt;
  const auto status = wait_exit(pid);
  if (!status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0) return std::nullopt;
  return read_all(dir / "tool_out.txt");
}

struct Place {
  int x = 0, y = 0;  // centre, from the window's top-left corner
};

// Ctrl_Reg values the card received, in order, from the USB trace: the
// 8-byte frames to register 3 (address bytes 00 00 00 03, then the value,
// least significant byte first).
std::vector<std::uint32_t> ctrl_writes(const fs::path& trace) {
  static const std::regex frame(R"re("call":"FT_Write".*"n":8,.*"hex":"00000003([0-9a-f]{8})")re");
  std::vector<std::uint32_t> values;
  std::ifstream in(trace);
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (!std::regex_search(line, m, frame)) continue;
    values.push_back(__builtin_bswap32(static_cast<std::uint32_t>(std::stoul(m[1], nullptr, 16))));
  }
  return values;
}
constexpr std::uint32_t CTRL_RUN = 0x80000;

// Writes of at least `bytes` bytes in the trace: the memory banks of a download.
std::size_t bulk_writes(const fs::path& trace, std::size_t bytes) {
  static const std::regex write(R"re("call":"FT_Write".*"n":(\d+))re");
  std::size_t count = 0;
  std::ifstream in(trace);
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (std::regex_search(line, m, write) && std::stoul(m[1]) >= bytes) ++count;
  }
  return count;
}

TEST(WindowUnderXvfb, MakeWfmRunStopAndCloseWithRealClicks) {
  test::ScratchDir scratch;
  const fs::path dir = fs::current_path();
  XServer x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start (scripts/install_deps.sh installs it)";

  // Where the controls are.
  std::map<std::string, Place> places;
  {
    const auto map = run_on(x, dir, {ORX_WIDGET_MAP});
    ASSERT_TRUE(map) << read_all(dir / "tool_err.txt");
    std::istringstream lines(*map);
    std::string name;
    Place p;
    int w = 0, h = 0;
    while (lines >> name >> p.x >> p.y >> w >> h) places[name] = p;
  }
  for (const char* name : {"Make_WFM_BitBtn", "RUN_BitBtn", "Close_BitBtn"}) ASSERT_TRUE(places.count(name)) << name;

  // The program, as a user starts it, on one simulated card.
  const std::string program = ORX_GUI_BINARY;
  const fs::path trace = dir / "trace.jsonl";
  const pid_t pid =
      spawn({program}, child_environment({"DISPLAY=" + x.display(), "ORX_SIMULATE=Orx2500_E_SN253_M8",
                                          "ORX_SIM_DUMP=" + (dir / "dump").string(), "ORX_USB_TRACE=" + trace.string()}),
            dir, "program_out.txt", "program_err.txt");
  ASSERT_NE(pid, 0);
  bool ended = false;
  struct Reaper {
    pid_t pid;
    bool& ended;
    ~Reaper() {
      if (!ended) wait_exit(pid, std::chrono::seconds(0));
    }
  } reaper{pid, ended};

  // Its window, once shown, and start-up done (the indicator file comes after detection).
  std::string window;
  ASSERT_TRUE(wait_for([&] {
    const auto found = run_on(x, dir, {"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid)});
    if (found && !found->empty()) window = found->substr(0, found->find('\n'));
    return !window.empty();
  })) << read_all(dir / "program_err.txt");
  ASSERT_TRUE(wait_for([&] { return fs::exists(dir / "Orx_GUI_Running.txt"); }));
  // The caption says the card is simulated, so nobody believes they drive a real one.
  EXPECT_EQ(run_on(x, dir, {"xdotool", "getwindowname", window}), "  " + program + "  [SIMULATED CARD]\n");
  const auto geometry = run_on(x, dir, {"xdotool", "getwindowgeometry", "--shell", window});
  ASSERT_TRUE(geometry);
  const std::smatch origin = [&] {
    std::smatch m;
    std::regex_search(*geometry, m, std::regex(R"(X=(-?\d+)\s+Y=(-?\d+))"));
    return m;
  }();
  ASSERT_EQ(origin.size(), 3u) << *geometry;
  const int left = std::stoi(origin[1]), top = std::stoi(origin[2]);

  // A real click: the pointer moves over the control and button 1 goes down and up.
  const auto click = [&](const std::string& name) {
    const Place& p = places.at(name);
    const auto done = run_on(x, dir, {"xdotool", "mousemove", "--sync", std::to_string(left + p.x),
                                      std::to_string(top + p.y), "click", "1"});
    ASSERT_TRUE(done) << "xdotool failed clicking " << name;
  };

  // Make WFM: the default waveform reaches the card's memory banks.
  const std::size_t banks_before = bulk_writes(trace, 512);
  click("Make_WFM_BitBtn");
  EXPECT_TRUE(wait_for([&] { return bulk_writes(trace, 512) > banks_before; })) << "no download after Make WFM";

  // RUN: the card starts; the same button, now STOP, stops it.
  const auto runs = [&] {
    const auto w = ctrl_writes(trace);
    return std::pair<std::size_t, bool>(w.size(), !w.empty() && (w.back() & CTRL_RUN));
  };
  const std::size_t before_run = runs().first;
  click("RUN_BitBtn");
  EXPECT_TRUE(wait_for([&] { return runs().first > before_run && runs().second; })) << "the card did not start";
  const std::size_t before_stop = runs().first;
  click("RUN_BitBtn");
  EXPECT_TRUE(wait_for([&] { return runs().first > before_stop && !runs().second; })) << "the card did not stop";

  // Close: the program ends by itself, cleanly, and leaves the card stopped.
  click("Close_BitBtn");
  const auto status = wait_exit(pid);
  ended = true;
  ASSERT_TRUE(status) << "the program did not end after Close";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << read_all(dir / "program_err.txt");
  EXPECT_FALSE(fs::exists(dir / "Orx_GUI_Running.txt"));
  EXPECT_TRUE(fs::exists(dir / "MSeg_Default.txt"));  // Close saves the segment table
  const std::string dump = read_all(dir / "dump" / "dev0.json");
  EXPECT_NE(dump.find("\"run\": false"), std::string::npos) << dump;
  EXPECT_NE(dump.find("\"run_starts\": 1,"), std::string::npos) << dump;
  // The default waveform (Make WFM's sine at CLK/32 over 128 samples) is in
  // channel 1's image after the begin pad of 56 samples.
  const std::string image = read_all(dir / "dump" / "dev0_ch1.u16");
  constexpr std::size_t PAD = 56;
  ASSERT_GE(image.size(), 2u * (PAD + 128));
  const auto sample = [&](std::size_t i) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(image[2 * i]) |
                                      static_cast<unsigned char>(image[2 * i + 1]) << 8);
  };
  EXPECT_EQ(sample(PAD - 1), 2047);
  EXPECT_EQ(sample(PAD), 2048);
  EXPECT_EQ(sample(PAD + 8), 4095);
  EXPECT_EQ(sample(PAD + 16), 2048);
}

// The program on two simulated cards with real clicks: RUN, a reference
// change while playing (the card plays on and STOP stops it; its waveform is
// gone with the re-initialization, and the view says so), and the waveform
// view following the board list (board 2 holds nothing, board 1 its sine).
// The view is read from the screen: pixels of channel 1's trace colour.
TEST(WindowUnderXvfb, ReferenceChangeWhilePlayingAndTheViewPerBoardWithRealClicks) {
  test::ScratchDir scratch;
  const fs::path dir = fs::current_path();
  XServer x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start (scripts/install_deps.sh installs it)";

  struct Rect {
    int x, y, w, h;  // centre and size, from the window's top-left corner
  };
  std::map<std::string, Rect> places;
  {
    const auto map = run_on(x, dir, {ORX_WIDGET_MAP});
    ASSERT_TRUE(map) << read_all(dir / "tool_err.txt");
    std::istringstream lines(*map);
    std::string name;
    Rect r{};
    while (lines >> name >> r.x >> r.y >> r.w >> r.h) places[name] = r;
  }
  for (const char* name :
       {"Make_WFM_BitBtn", "RUN_BitBtn", "Ext_10MHz_Clock_RadioButton", "Board_Number_ComboBox", "Waveform_Preview",
        "Close_BitBtn"})
    ASSERT_TRUE(places.count(name)) << name;

  const std::string program = ORX_GUI_BINARY;
  const fs::path trace = dir / "trace.jsonl";
  const pid_t pid = spawn({program},
                          child_environment({"DISPLAY=" + x.display(),
                                             "ORX_SIMULATE=Orx2500_E_SN253_M8,Orx2500_E_SN254_M8",
                                             "ORX_SIM_DUMP=" + (dir / "dump").string(),
                                             "ORX_USB_TRACE=" + trace.string()}),
                          dir, "program_out.txt", "program_err.txt");
  ASSERT_NE(pid, 0);
  bool ended = false;
  struct Reaper {
    pid_t pid;
    bool& ended;
    ~Reaper() {
      if (!ended) wait_exit(pid, std::chrono::seconds(0));
    }
  } reaper{pid, ended};

  std::string window;
  ASSERT_TRUE(wait_for([&] {
    const auto found = run_on(x, dir, {"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid)});
    if (found && !found->empty()) window = found->substr(0, found->find('\n'));
    return !window.empty();
  })) << read_all(dir / "program_err.txt");
  ASSERT_TRUE(wait_for([&] { return fs::exists(dir / "Orx_GUI_Running.txt"); }));
  const auto geometry = run_on(x, dir, {"xdotool", "getwindowgeometry", "--shell", window});
  ASSERT_TRUE(geometry);
  std::smatch origin;
  ASSERT_TRUE(std::regex_search(*geometry, origin, std::regex(R"(X=(-?\d+)\s+Y=(-?\d+))"))) << *geometry;
  const int left = std::stoi(origin[1]), top = std::stoi(origin[2]);

  const auto click = [&](const std::string& name) {
    const Rect& p = places.at(name);
    ASSERT_TRUE(run_on(x, dir, {"xdotool", "mousemove", "--sync", std::to_string(left + p.x),
                                std::to_string(top + p.y), "click", "1"}))
        << "xdotool failed clicking " << name;
  };
  // The board list: opened by a click, an item chosen with the keys.
  const auto choose_board = [&](const char* key) {
    click("Board_Number_ComboBox");
    ASSERT_TRUE(run_on(x, dir, {"xdotool", "sleep", "0.3", "key", "--clearmodifiers", key, "Return"}));
  };
  // Pixels of channel 1's trace colour (90, 220, 120) in the view, from a screenshot.
  const auto trace_pixels = [&]() -> long {
    const Rect& v = places.at("Waveform_Preview");
    const std::string crop = std::to_string(v.w) + "x" + std::to_string(v.h) + "+" +
                             std::to_string(left + v.x - v.w / 2) + "+" + std::to_string(top + v.y - v.h / 2);
    if (!run_on(x, dir, {"import", "-window", "root", "-crop", crop, "-depth", "8", "rgb:shot.rgb"})) return -1;
    const std::string rgb = read_all(dir / "shot.rgb");
    long n = 0;
    for (std::size_t i = 0; i + 2 < rgb.size(); i += 3)
      n += static_cast<unsigned char>(rgb[i]) == 90 && static_cast<unsigned char>(rgb[i + 1]) == 220 &&
           static_cast<unsigned char>(rgb[i + 2]) == 120;
    return n;
  };
  const auto ctrl = [&] { return ctrl_writes(trace); };
  const auto playing = [&] {
    const auto w = ctrl();
    return !w.empty() && (w.back() & CTRL_RUN);
  };

  // Make WFM and RUN on board 1.
  EXPECT_EQ(trace_pixels(), 0);
  const std::size_t banks_before = bulk_writes(trace, 512);
  click("Make_WFM_BitBtn");
  ASSERT_TRUE(wait_for([&] { return bulk_writes(trace, 512) > banks_before; })) << "no download after Make WFM";
  EXPECT_TRUE(wait_for([&] { return trace_pixels() > 50; })) << "the view does not show board 1's sine";
  click("RUN_BitBtn");
  ASSERT_TRUE(wait_for(playing)) << "the card did not start";

  // The reference change re-initializes the card; it plays again afterwards.
  const std::size_t before_ref = ctrl().size();
  click("Ext_10MHz_Clock_RadioButton");
  EXPECT_TRUE(wait_for([&] { return ctrl().size() > before_ref + 50 && playing(); }))
      << "the card does not play after the reference change";
  // The caption says STOP, and STOP stops.
  const std::size_t before_stop = ctrl().size();
  click("RUN_BitBtn");
  EXPECT_TRUE(wait_for([&] { return ctrl().size() > before_stop && !playing(); })) << "STOP did not stop the card";
  // The re-initialization lost the waveform's registers ("reload waveforms"): the view is empty.
  EXPECT_TRUE(wait_for([&] { return trace_pixels() == 0; })) << "the view shows a waveform the card lost";

  // Board 1 gets its sine again; board 2 holds nothing and its view is empty; back on board 1 the sine is there.
  const std::size_t banks_again = bulk_writes(trace, 512);
  click("Make_WFM_BitBtn");
  ASSERT_TRUE(wait_for([&] { return bulk_writes(trace, 512) > banks_again; })) << "no download after Make WFM";
  EXPECT_TRUE(wait_for([&] { return trace_pixels() > 50; })) << "the view does not show board 1's sine";
  choose_board("Down");
  EXPECT_TRUE(wait_for([&] { return trace_pixels() == 0; })) << "board 2's view shows a waveform it does not hold";
  choose_board("Up");
  EXPECT_TRUE(wait_for([&] { return trace_pixels() > 50; })) << "board 1's view lost its sine";

  click("Close_BitBtn");
  const auto status = wait_exit(pid);
  ended = true;
  ASSERT_TRUE(status);
  const std::string dump0 = read_all(dir / "dump" / "dev0.json");
  EXPECT_NE(dump0.find("\"run\": false"), std::string::npos) << dump0;
  EXPECT_NE(dump0.find("\"ext_ref\": true"), std::string::npos) << dump0;
  const std::string dump1 = read_all(dir / "dump" / "dev1.json");
  EXPECT_NE(dump1.find("\"run_starts\": 0,"), std::string::npos) << dump1;
}


// The program on one simulated card on an X server of `screen`, with the
// places of its controls (at the scale factor `scale`, in the server's
// pixels), for the tests of daily work below.
struct Program {
  const XServer& x;
  fs::path dir;
  double scale;
  std::vector<std::string> env;
  std::map<std::string, Place> places;
  pid_t pid = 0;
  bool ended = false;
  std::string window;
  int left = 0, top = 0, width = 0, height = 0;

  Program(const XServer& server, double scale_factor)
      : x(server), dir(fs::current_path()), scale(scale_factor) {
    fs::create_directories(dir / "config");
    env = {"DISPLAY=" + x.display(), "XDG_CONFIG_HOME=" + (dir / "config").string(),
           "QT_SCALE_FACTOR=" + std::to_string(scale)};
  }
  ~Program() {
    if (pid != 0 && !ended) wait_exit(pid, std::chrono::seconds(0));
  }
  // Where the controls are, then the program itself with its window.
  ::testing::AssertionResult start() {
    const pid_t map = spawn({ORX_WIDGET_MAP}, child_environment(with({"QT_QPA_PLATFORM=xcb"})), dir, "map_out.txt",
                            "map_err.txt");
    const auto map_status = wait_exit(map);
    if (!map_status || !WIFEXITED(*map_status) || WEXITSTATUS(*map_status) != 0)
      return ::testing::AssertionFailure() << "widget map: " << read_all(dir / "map_err.txt");
    std::istringstream lines(read_all(dir / "map_out.txt"));
    std::string name;
    Place p;
    int w = 0, h = 0;
    while (lines >> name >> p.x >> p.y >> w >> h)
      places[name] = Place{static_cast<int>(p.x * scale), static_cast<int>(p.y * scale)};
    pid = spawn({ORX_GUI_BINARY}, child_environment(with({"ORX_SIMULATE=Orx2500_E_SN253_M8",
                                                         "ORX_SIM_DUMP=" + (dir / "dump").string(),
                                                         "ORX_USB_TRACE=" + (dir / "trace.jsonl").string()})),
                dir, "program_out.txt", "program_err.txt");
    if (pid == 0) return ::testing::AssertionFailure() << "no program";
    const bool shown = wait_for([&] {
      const auto found = run_on(x, dir, {"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid)});
      if (found && !found->empty()) window = found->substr(0, found->find('\n'));
      return !window.empty();
    });
    if (!shown || !wait_for([&] { return fs::exists(dir / "Orx_GUI_Running.txt"); }))
      return ::testing::AssertionFailure() << "no window: " << read_all(dir / "program_err.txt");
    const auto geometry = run_on(x, dir, {"xdotool", "getwindowgeometry", "--shell", window});
    std::smatch m;
    if (!geometry ||
        !std::regex_search(*geometry, m, std::regex(R"(X=(-?\d+)\s+Y=(-?\d+)\s+WIDTH=(\d+)\s+HEIGHT=(\d+))")))
      return ::testing::AssertionFailure() << "no geometry";
    left = std::stoi(m[1]), top = std::stoi(m[2]), width = std::stoi(m[3]), height = std::stoi(m[4]);
    return ::testing::AssertionSuccess();
  }
  std::vector<std::string> with(std::vector<std::string> more) const {
    more.insert(more.end(), env.begin(), env.end());
    return more;
  }
  bool click(const std::string& name) const {
    const Place& p = places.at(name);
    return run_on(x, dir, {"xdotool", "mousemove", "--sync", std::to_string(left + p.x), std::to_string(top + p.y),
                           "click", "1"})
        .has_value();
  }
  bool keys(std::vector<std::string> argv) const {
    argv.insert(argv.begin(), "xdotool");
    return run_on(x, dir, argv).has_value();
  }
  // Ends it with a click on Close: its exit status, or nullopt.
  std::optional<int> close() {
    if (!click("Close_BitBtn")) return std::nullopt;
    const auto status = wait_exit(pid);
    ended = true;
    return status;
  }
};

TEST(WindowUnderXvfb, EnterInTargetAndADatFileThroughLoadFileWithRealKeys) {
  test::ScratchDir scratch;
  XServer x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start (scripts/install_deps.sh installs it)";
  {
    std::ofstream dat("pulse.dat");
    for (int i = 0; i < 64; ++i) dat << (i < 8 ? 4095 : 0) << "\n";
  }
  Program program(x, 1.0);
  ASSERT_TRUE(program.start());
  const fs::path trace = program.dir / "trace.jsonl";

  // Target: all of its text replaced by "250M", then Enter (no Set Custom click).
  ASSERT_TRUE(program.click("Clock_Rate_Target_Edit"));
  ASSERT_TRUE(program.keys({"sleep", "0.5", "key", "--clearmodifiers", "ctrl+a"}));
  ASSERT_TRUE(program.keys({"type", "--delay", "30", "250M"}));
  ASSERT_TRUE(program.keys({"key", "--clearmodifiers", "Return"}));

  // Load File: the path of a .dat file typed into the dialog and Enter.
  const std::size_t banks_before = bulk_writes(trace, 64);
  ASSERT_TRUE(program.click("Load_WFM_File_BitBtn"));
  std::string dialog;
  ASSERT_TRUE(wait_for([&] {
    const auto found = run_on(x, program.dir, {"xdotool", "search", "--onlyvisible", "--pid", std::to_string(program.pid)});
    if (!found) return false;
    std::istringstream ids(*found);
    for (std::string id; ids >> id;)
      if (id != program.window) dialog = id;
    return !dialog.empty();
  })) << "no file dialog";
  ASSERT_TRUE(program.keys({"windowfocus", "--sync", dialog}));
  // The dialog's file name field has the focus once the dialog is up; a loaded machine needs a moment.
  ASSERT_TRUE(program.keys({"sleep", "1.0", "type", "--delay", "10", (program.dir / "pulse.dat").string()}));
  ASSERT_TRUE(program.keys({"key", "--clearmodifiers", "Return"}));
  EXPECT_TRUE(wait_for([&] { return bulk_writes(trace, 64) > banks_before; })) << "no download after Load File";

  // The next click reaches the window (no completer list left to take it): RUN starts the card.
  const std::size_t writes = ctrl_writes(trace).size();
  ASSERT_TRUE(program.click("RUN_BitBtn"));
  EXPECT_TRUE(wait_for([&] {
    const auto w = ctrl_writes(trace);
    return w.size() > writes && (w.back() & CTRL_RUN);
  })) << "RUN did not start the card";

  const auto status = program.close();
  ASSERT_TRUE(status) << "the program did not end after Close";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << read_all(program.dir / "program_err.txt");
  const std::string dump = read_all(program.dir / "dump" / "dev0.json");
  EXPECT_NE(dump.find("\"dac_rate_hz\": 250000000"), std::string::npos) << dump;
  // The .dat file's 64 samples after the begin pad: 8 high, then low.
  const std::string image = read_all(program.dir / "dump" / "dev0_ch1.u16");
  constexpr std::size_t PAD = 56;
  ASSERT_GE(image.size(), 2u * (PAD + 64));
  const auto sample = [&](std::size_t i) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(image[2 * i]) |
                                      static_cast<unsigned char>(image[2 * i + 1]) << 8);
  };
  EXPECT_EQ(sample(PAD), 4095);
  EXPECT_EQ(sample(PAD + 7), 4095);
  EXPECT_EQ(sample(PAD + 8), 0);
  // The folder of the file chosen is remembered for the next run.
  EXPECT_NE(read_all(program.dir / "config" / "Velmar" / "orx2500.conf").find("waveform_files"), std::string::npos);
}

TEST(WindowUnderXvfb, AtScaleOneAndAHalfOn1280By800TheWindowFitsAndCloseWorks) {
  test::ScratchDir scratch;
  XServer x("1280x800x24");
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start (scripts/install_deps.sh installs it)";
  Program program(x, 1.5);
  ASSERT_TRUE(program.start());
  // Inside the screen: the fixed 800 x 620 at 1.5 would be 1200 x 930.
  EXPECT_GE(program.left, 0);
  EXPECT_GE(program.top, 0);
  EXPECT_LE(program.left + program.width, 1280);
  EXPECT_LE(program.top + program.height, 800);
  // Every control is on the window or in its scrolling body; the foot's are on screen.
  for (const char* name : {"Close_BitBtn", "Status_Label", "SN_Detail_Label"}) {
    ASSERT_TRUE(program.places.count(name)) << name;
    const Place& p = program.places.at(name);
    EXPECT_LT(p.y, program.height) << name;
    EXPECT_LT(p.x, program.width) << name;
  }
  ASSERT_TRUE(program.places.count("Form_ScrollArea"));
  const auto status = program.close();
  ASSERT_TRUE(status) << "the program did not end after Close";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << read_all(program.dir / "program_err.txt");
  EXPECT_FALSE(fs::exists(program.dir / "Orx_GUI_Running.txt"));
}

}  // namespace
}  // namespace orx
