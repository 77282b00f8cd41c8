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
#include "tests/panel_xvfb/x_session.h"
#include "tests/support/scratch_dir.h"

namespace orx {
namespace {

using namespace xtest;

struct Place {
  int x = 0, y = 0;  // centre, from the window's top-left corner
};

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

}  // namespace
}  // namespace orx
