#pragma once
// The real program in window mode on an X server of its own (Xvfb), driven as
// a user drives it: real pointer clicks and keys (xdotool, through the X
// server's test extension). Where to click comes from the controls' object
// names (orx_widget_map, which lays the same window out with the same Qt on
// the same display) plus the window's place on the screen; never from pixel
// guesses. Effects are read where the program leaves them: the USB trace, the
// simulator's dump at exit, the exit status and the files it writes and removes.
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

namespace orx::xtest {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Bounds, not timings: a loaded two-core machine may need many seconds.
inline constexpr auto GENEROUS = std::chrono::seconds(120);

inline std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Waits until `done` holds or the bound passes; true when it held.
inline bool wait_for(const std::function<bool()>& done, std::chrono::seconds bound = GENEROUS) {
  const auto deadline = Clock::now() + bound;
  while (Clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

// The environment of a child: ours without the variables that choose a
// display, a platform or the program's backends, plus `extra`.
inline std::vector<std::string> child_environment(const std::vector<std::string>& extra) {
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
inline pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, const fs::path& dir,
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
inline std::optional<int> wait_exit(pid_t pid, std::chrono::seconds bound = GENEROUS) {
  int status = 0;
  if (wait_for([&] { return waitpid(pid, &status, WNOHANG) == pid; }, bound)) return status;
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return std::nullopt;
}

// An X server of the test's own: Xvfb on a free display number it picks and
// reports (-displayfd), so tests run side by side. `screen`: width x height x depth.
class XServer {
 public:
  explicit XServer(const std::string& screen = "1280x1024x24") {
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

// What the window's programs (the program itself and orx_widget_map, which
// must lay the window out alike) run with besides the display: settings in
// the test's own folder, never the user's, and Qt's scale factor.
inline std::vector<std::string> window_environment(const fs::path& dir, double scale) {
  fs::create_directories(dir / "config");
  return {"XDG_CONFIG_HOME=" + (dir / "config").string(), "QT_SCALE_FACTOR=" + std::to_string(scale)};
}

// A short command on the X server (xdotool, orx_widget_map): its standard
// output, or nullopt when it failed or did not end within the bound.
inline std::optional<std::string> run_on(const XServer& x, const fs::path& dir, const std::vector<std::string>& argv,
                                         std::vector<std::string> env = {}) {
  env.push_back("DISPLAY=" + x.display());
  env.push_back("QT_QPA_PLATFORM=xcb");
  const pid_t pid = spawn(argv, child_environment(env), dir, "tool_out.txt", "tool_err.txt");
  if (pid == 0) return std::nullopt;
  const auto status = wait_exit(pid);
  if (!status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0) return std::nullopt;
  return read_all(dir / "tool_out.txt");
}

// Where the controls are: centre and size, from the window's top-left corner,
// in the X server's pixels (the map's are Qt's, `scale` times smaller). Empty
// when the map tool failed (its error output: tool_err.txt in `dir`).
struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
};
inline std::map<std::string, Rect> widget_places(const XServer& x, const fs::path& dir, const char* map_tool,
                                                 double scale = 1.0) {
  std::map<std::string, Rect> places;
  const auto map = run_on(x, dir, {map_tool}, window_environment(dir, scale));
  if (!map) return places;
  std::istringstream lines(*map);
  std::string name;
  Rect r;
  const auto scaled = [scale](int v) { return static_cast<int>(v * scale); };
  while (lines >> name >> r.x >> r.y >> r.w >> r.h) places[name] = {scaled(r.x), scaled(r.y), scaled(r.w), scaled(r.h)};
  return places;
}

// Ctrl_Reg values the card on device `dev` (any device for -1) received, in
// order, from the USB trace: the 8-byte frames to register 3 (address bytes
// 00 00 00 03, then the value, least significant byte first).
inline std::vector<std::uint32_t> ctrl_writes(const fs::path& trace, int dev = -1) {
  static const std::regex frame(R"re("call":"FT_Write","dev":(\d+).*"n":8,.*"hex":"00000003([0-9a-f]{8})")re");
  std::vector<std::uint32_t> values;
  std::ifstream in(trace);
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (!std::regex_search(line, m, frame)) continue;
    if (dev >= 0 && std::stoi(m[1]) != dev) continue;
    values.push_back(__builtin_bswap32(static_cast<std::uint32_t>(std::stoul(m[2], nullptr, 16))));
  }
  return values;
}
inline constexpr std::uint32_t CTRL_RUN = 0x80000;
inline constexpr std::uint32_t CTRL_SOFT_TRIG = 0x10000;

// Writes of at least `bytes` bytes in the trace: the memory banks of a download.
inline std::size_t bulk_writes(const fs::path& trace, std::size_t bytes) {
  static const std::regex write(R"re("call":"FT_Write".*"n":(\d+))re");
  std::size_t count = 0;
  std::ifstream in(trace);
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (std::regex_search(line, m, write) && std::stoul(m[1]) >= bytes) ++count;
  }
  return count;
}

// Sample `i` of a channel image the simulator dumped (16 bits, least significant byte first).
inline std::uint16_t image_sample(const std::string& image, std::size_t i) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(image[2 * i]) |
                                    static_cast<unsigned char>(image[2 * i + 1]) << 8);
}

// A number field of a simulator dump ("soft_triggers", "dac_rate_hz", ...): its
// first occurrence; -1 when absent.
inline double dump_number(const std::string& dump, const std::string& field) {
  const std::regex re("\"" + field + "\": (-?[0-9.eE+]+)");
  std::smatch m;
  return std::regex_search(dump, m, re) ? std::stod(m[1]) : -1;
}

// The program on simulated cards under Xvfb, in a scratch working directory
// `dir`, with the USB trace, the simulator's dump and its settings in it, at
// Qt's scale factor `scale` (widget_places with the same scale tells where its
// controls are).
class Program {
 public:
  Program(const XServer& x, fs::path dir, const std::string& binary, const std::string& cards, double scale = 1.0)
      : x_(x), dir_(std::move(dir)), trace_(dir_ / "trace.jsonl") {
    std::vector<std::string> env = window_environment(dir_, scale);
    for (std::string v : {"DISPLAY=" + x.display(), "ORX_SIMULATE=" + cards, "ORX_SIM_DUMP=" + (dir_ / "dump").string(),
                          "ORX_USB_TRACE=" + trace_.string()})
      env.push_back(v);
    pid_ = spawn({binary}, child_environment(env), dir_, "program_out.txt", "program_err.txt");
  }
  ~Program() {
    if (pid_ != 0 && !ended_) wait_exit(pid_, std::chrono::seconds(0));
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // Its window shown and start-up done (the indicator file comes after
  // detection); then where the window is.
  bool started() {
    if (pid_ == 0) return false;
    const bool shown = wait_for([&] {
      const auto found = run_on(x_, dir_, {"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid_)});
      if (found && !found->empty()) window_ = found->substr(0, found->find('\n'));
      return !window_.empty();
    });
    if (!shown || !wait_for([&] { return fs::exists(dir_ / "Orx_GUI_Running.txt"); })) return false;
    const auto geometry = run_on(x_, dir_, {"xdotool", "getwindowgeometry", "--shell", window_});
    std::smatch m;
    if (!geometry ||
        !std::regex_search(*geometry, m, std::regex(R"(X=(-?\d+)\s+Y=(-?\d+)\s+WIDTH=(\d+)\s+HEIGHT=(\d+))")))
      return false;
    left_ = std::stoi(m[1]);
    top_ = std::stoi(m[2]);
    width_ = std::stoi(m[3]);
    height_ = std::stoi(m[4]);
    return true;
  }

  // A real click: the pointer moves over the point and button 1 goes down and up.
  bool click_at(int x, int y) {
    return run_on(x_, dir_, {"xdotool", "mousemove", "--sync", std::to_string(left_ + x), std::to_string(top_ + y),
                             "click", "1"})
        .has_value();
  }
  bool click(const std::map<std::string, Rect>& places, const std::string& name) {
    const auto it = places.find(name);
    return it != places.end() && click_at(it->second.x, it->second.y);
  }
  // An open list: an item chosen with the keys (`keys` such as {"Down", "Down"}), then Return.
  bool keys(std::vector<std::string> keys) {
    std::vector<std::string> argv = {"xdotool", "sleep", "0.3", "key", "--clearmodifiers"};
    argv.insert(argv.end(), keys.begin(), keys.end());
    argv.push_back("Return");
    return run_on(x_, dir_, argv).has_value();
  }
  // Any other xdotool command (typing, focusing a dialog, ...).
  bool xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    return run_on(x_, dir_, args).has_value();
  }
  // The xdotool ids of the program's visible windows: its main window and any dialog it shows.
  std::vector<std::string> visible_windows() {
    std::vector<std::string> ids;
    const auto found = run_on(x_, dir_, {"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid_)});
    if (!found) return ids;
    std::istringstream lines(*found);
    for (std::string id; lines >> id;) ids.push_back(id);
    return ids;
  }

  // Ends within the bound: its exit status, or nullopt when it had to be killed.
  std::optional<int> exit_status() {
    ended_ = true;
    return wait_exit(pid_);
  }
  // A click on Close, then its exit status as above (nullopt too when the click failed).
  std::optional<int> close(const std::map<std::string, Rect>& places) {
    if (!click(places, "Close_BitBtn")) return std::nullopt;
    return exit_status();
  }
  std::string dump(int dev) const { return read_all(dir_ / "dump" / ("dev" + std::to_string(dev) + ".json")); }
  std::string errors() const { return read_all(dir_ / "program_err.txt"); }

  pid_t pid() const { return pid_; }
  const fs::path& trace() const { return trace_; }
  const fs::path& dir() const { return dir_; }
  // Its main window: xdotool's id, and its place and size on the screen (after started()).
  const std::string& window() const { return window_; }
  int left() const { return left_; }
  int top() const { return top_; }
  int width() const { return width_; }
  int height() const { return height_; }

 private:
  const XServer& x_;
  fs::path dir_, trace_;
  pid_t pid_ = 0;
  bool ended_ = false;
  std::string window_;
  int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
};

// One test's stage: a scratch folder (the working directory), an X server of
// its own on a screen of `screen`, and where the window's controls are at Qt's
// scale factor `scale` once ready() held.
struct Scene {
  explicit Scene(const std::string& screen = "1280x1024x24", double scale = 1.0) : x(screen), scale(scale) {}
  test::ScratchDir scratch;
  fs::path dir = fs::current_path();
  XServer x;
  double scale;
  std::map<std::string, Rect> places;
  // The server runs and the map tool told where the controls are, `names` among them.
  ::testing::AssertionResult ready(std::initializer_list<const char*> names = {}) {
    static constexpr const char* NO_XVFB =
        "Xvfb or the widget map did not start (scripts/install_deps.sh installs Xvfb)";
    if (x.display().empty()) return ::testing::AssertionFailure() << NO_XVFB;
    places = widget_places(x, dir, ORX_WIDGET_MAP, scale);
    if (places.empty()) return ::testing::AssertionFailure() << NO_XVFB << ": " << read_all(dir / "tool_err.txt");
    for (const char* name : names)
      if (!places.count(name)) return ::testing::AssertionFailure() << "no control " << name;
    return ::testing::AssertionSuccess();
  }
};

}  // namespace orx::xtest
