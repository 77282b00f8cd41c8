// The real program in window mode on an X server of its own (Xvfb), driven as
// a user drives it (x_session.h): real pointer clicks and keys from start on a
// simulated card through Make WFM, RUN, STOP and Close, a reference change
// while playing, the waveform view per board, Enter in the clock target, a
// file typed into Load File's dialog, and a scaled window on a small screen.
// Effects are read where the program leaves them: the window title, the USB
// trace (what reached the card), the screen, the simulator's dump at exit,
// the exit status and the files Close writes and removes.
#include "tests/panel_xvfb/x_session.h"

namespace orx {
namespace {

using namespace xtest;

// Begin-pad samples before the data in a channel image.
constexpr std::size_t PAD = 56;

// Whether the card's last Ctrl_Reg write set RUN, and how many writes there were.
std::pair<std::size_t, bool> run_state(const fs::path& trace) {
  const auto w = ctrl_writes(trace);
  return {w.size(), !w.empty() && (w.back() & CTRL_RUN)};
}

// Waits for a Ctrl_Reg write after the first `after` that leaves RUN `on`.
bool run_becomes(const fs::path& trace, std::size_t after, bool on) {
  return wait_for([&] {
    const auto [n, running] = run_state(trace);
    return n > after && running == on;
  });
}

TEST(WindowUnderXvfb, MakeWfmRunStopAndCloseWithRealClicks) {
  Scene s;
  ASSERT_TRUE(s.ready({"Make_WFM_BitBtn", "RUN_BitBtn", "Close_BitBtn"}));
  // The program, as a user starts it, on one simulated card.
  Program program(s.x, s.dir, ORX_GUI_BINARY, "Orx2500_E_SN253_M8");
  ASSERT_TRUE(program.started()) << program.errors();
  // The caption says the card is simulated, so nobody believes they drive a real one.
  EXPECT_EQ(run_on(s.x, s.dir, {"xdotool", "getwindowname", program.window()}),
            "  " + std::string(ORX_GUI_BINARY) + "  [SIMULATED CARD]\n");
  const fs::path& trace = program.trace();

  // Make WFM: the default waveform reaches the card's memory banks.
  const std::size_t banks_before = bulk_writes(trace, 512);
  ASSERT_TRUE(program.click(s.places, "Make_WFM_BitBtn"));
  EXPECT_TRUE(wait_for([&] { return bulk_writes(trace, 512) > banks_before; })) << "no download after Make WFM";

  // RUN: the card starts; the same button, now STOP, stops it.
  const std::size_t before_run = run_state(trace).first;
  ASSERT_TRUE(program.click(s.places, "RUN_BitBtn"));
  EXPECT_TRUE(run_becomes(trace, before_run, true)) << "the card did not start";
  const std::size_t before_stop = run_state(trace).first;
  ASSERT_TRUE(program.click(s.places, "RUN_BitBtn"));
  EXPECT_TRUE(run_becomes(trace, before_stop, false)) << "the card did not stop";

  // Close: the program ends by itself, cleanly, and leaves the card stopped.
  const auto status = program.close(s.places);
  ASSERT_TRUE(status) << "the program did not end after Close";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << program.errors();
  EXPECT_FALSE(fs::exists(s.dir / "Orx_GUI_Running.txt"));
  EXPECT_TRUE(fs::exists(s.dir / "MSeg_Default.txt"));  // Close saves the segment table
  const std::string dump = program.dump(0);
  EXPECT_NE(dump.find("\"run\": false"), std::string::npos) << dump;
  EXPECT_NE(dump.find("\"run_starts\": 1,"), std::string::npos) << dump;
  // The default waveform (Make WFM's sine at CLK/32 over 128 samples) is in
  // channel 1's image after the begin pad.
  const std::string image = read_all(s.dir / "dump" / "dev0_ch1.u16");
  ASSERT_GE(image.size(), 2u * (PAD + 128));
  EXPECT_EQ(image_sample(image, PAD - 1), 2047);
  EXPECT_EQ(image_sample(image, PAD), 2048);
  EXPECT_EQ(image_sample(image, PAD + 8), 4095);
  EXPECT_EQ(image_sample(image, PAD + 16), 2048);
}

// The program on two simulated cards with real clicks: RUN, a reference
// change while playing (the card plays on and STOP stops it; its waveform is
// gone with the re-initialization, and the view says so), and the waveform
// view following the board list (board 2 holds nothing, board 1 its sine).
// The view is read from the screen: pixels of channel 1's trace colour.
TEST(WindowUnderXvfb, ReferenceChangeWhilePlayingAndTheViewPerBoardWithRealClicks) {
  Scene s;
  ASSERT_TRUE(s.ready({"Make_WFM_BitBtn", "RUN_BitBtn", "Ext_10MHz_Clock_RadioButton", "Board_Number_ComboBox",
                       "Waveform_Preview", "Close_BitBtn"}));
  Program program(s.x, s.dir, ORX_GUI_BINARY, "Orx2500_E_SN253_M8,Orx2500_E_SN254_M8");
  ASSERT_TRUE(program.started()) << program.errors();
  const fs::path& trace = program.trace();

  // The board list: opened by a click, an item chosen with the keys.
  const auto choose_board = [&](const char* key) {
    ASSERT_TRUE(program.click(s.places, "Board_Number_ComboBox"));
    ASSERT_TRUE(program.keys({key}));
  };
  // Pixels of channel 1's trace colour (90, 220, 120) in the view, from a screenshot.
  const auto trace_pixels = [&]() -> long {
    const Rect& v = s.places.at("Waveform_Preview");
    const std::string crop = std::to_string(v.w) + "x" + std::to_string(v.h) + "+" +
                             std::to_string(program.left() + v.x - v.w / 2) + "+" +
                             std::to_string(program.top() + v.y - v.h / 2);
    if (!run_on(s.x, s.dir, {"import", "-window", "root", "-crop", crop, "-depth", "8", "rgb:shot.rgb"})) return -1;
    const std::string rgb = read_all(s.dir / "shot.rgb");
    long n = 0;
    for (std::size_t i = 0; i + 2 < rgb.size(); i += 3)
      n += static_cast<unsigned char>(rgb[i]) == 90 && static_cast<unsigned char>(rgb[i + 1]) == 220 &&
           static_cast<unsigned char>(rgb[i + 2]) == 120;
    return n;
  };
  const auto writes = [&] { return run_state(trace).first; };
  const auto playing = [&] { return run_state(trace).second; };

  // Make WFM and RUN on board 1.
  EXPECT_EQ(trace_pixels(), 0);
  const std::size_t banks_before = bulk_writes(trace, 512);
  ASSERT_TRUE(program.click(s.places, "Make_WFM_BitBtn"));
  ASSERT_TRUE(wait_for([&] { return bulk_writes(trace, 512) > banks_before; })) << "no download after Make WFM";
  EXPECT_TRUE(wait_for([&] { return trace_pixels() > 50; })) << "the view does not show board 1's sine";
  ASSERT_TRUE(program.click(s.places, "RUN_BitBtn"));
  ASSERT_TRUE(wait_for(playing)) << "the card did not start";

  // The reference change re-initializes the card; it plays again afterwards.
  const std::size_t before_ref = writes();
  ASSERT_TRUE(program.click(s.places, "Ext_10MHz_Clock_RadioButton"));
  EXPECT_TRUE(wait_for([&] { return writes() > before_ref + 50 && playing(); }))
      << "the card does not play after the reference change";
  // The caption says STOP, and STOP stops.
  const std::size_t before_stop = writes();
  ASSERT_TRUE(program.click(s.places, "RUN_BitBtn"));
  EXPECT_TRUE(wait_for([&] { return writes() > before_stop && !playing(); })) << "STOP did not stop the card";
  // The re-initialization lost the waveform's registers ("reload waveforms"): the view is empty.
  EXPECT_TRUE(wait_for([&] { return trace_pixels() == 0; })) << "the view shows a waveform the card lost";

  // Board 1 gets its sine again; board 2 holds nothing and its view is empty; back on board 1 the sine is there.
  const std::size_t banks_again = bulk_writes(trace, 512);
  ASSERT_TRUE(program.click(s.places, "Make_WFM_BitBtn"));
  ASSERT_TRUE(wait_for([&] { return bulk_writes(trace, 512) > banks_again; })) << "no download after Make WFM";
  EXPECT_TRUE(wait_for([&] { return trace_pixels() > 50; })) << "the view does not show board 1's sine";
  choose_board("Down");
  EXPECT_TRUE(wait_for([&] { return trace_pixels() == 0; })) << "board 2's view shows a waveform it does not hold";
  choose_board("Up");
  EXPECT_TRUE(wait_for([&] { return trace_pixels() > 50; })) << "board 1's view lost its sine";

  const auto status = program.close(s.places);
  ASSERT_TRUE(status);
  const std::string dump0 = program.dump(0);
  EXPECT_NE(dump0.find("\"run\": false"), std::string::npos) << dump0;
  EXPECT_NE(dump0.find("\"ext_ref\": true"), std::string::npos) << dump0;
  const std::string dump1 = program.dump(1);
  EXPECT_NE(dump1.find("\"run_starts\": 0,"), std::string::npos) << dump1;
}

TEST(WindowUnderXvfb, EnterInTargetAndADatFileThroughLoadFileWithRealKeys) {
  Scene s;
  ASSERT_TRUE(s.ready({"Clock_Rate_Target_Edit", "Load_WFM_File_BitBtn", "RUN_BitBtn", "Close_BitBtn"}));
  {
    std::ofstream dat("pulse.dat");
    for (int i = 0; i < 64; ++i) dat << (i < 8 ? 4095 : 0) << "\n";
  }
  Program program(s.x, s.dir, ORX_GUI_BINARY, "Orx2500_E_SN253_M8");
  ASSERT_TRUE(program.started()) << program.errors();
  const fs::path& trace = program.trace();

  // Target: all of its text replaced by "250M", then Enter (no Set Custom click).
  ASSERT_TRUE(program.click(s.places, "Clock_Rate_Target_Edit"));
  ASSERT_TRUE(program.xdotool({"sleep", "0.5", "key", "--clearmodifiers", "ctrl+a"}));
  ASSERT_TRUE(program.xdotool({"type", "--delay", "30", "250M"}));
  ASSERT_TRUE(program.xdotool({"key", "--clearmodifiers", "Return"}));

  // Load File: the path of a .dat file typed into the dialog and Enter.
  const std::size_t banks_before = bulk_writes(trace, 64);
  ASSERT_TRUE(program.click(s.places, "Load_WFM_File_BitBtn"));
  std::string dialog;
  ASSERT_TRUE(wait_for([&] {
    for (const std::string& id : program.visible_windows())
      if (id != program.window()) dialog = id;
    return !dialog.empty();
  })) << "no file dialog";
  ASSERT_TRUE(program.xdotool({"windowfocus", "--sync", dialog}));
  // The dialog's file name field has the focus once the dialog is up; a loaded machine needs a moment.
  ASSERT_TRUE(program.xdotool({"sleep", "1.0", "type", "--delay", "10", (s.dir / "pulse.dat").string()}));
  ASSERT_TRUE(program.xdotool({"key", "--clearmodifiers", "Return"}));
  EXPECT_TRUE(wait_for([&] { return bulk_writes(trace, 64) > banks_before; })) << "no download after Load File";

  // The next click reaches the window (no completer list left to take it): RUN starts the card.
  const std::size_t writes = run_state(trace).first;
  ASSERT_TRUE(program.click(s.places, "RUN_BitBtn"));
  EXPECT_TRUE(run_becomes(trace, writes, true)) << "RUN did not start the card";

  const auto status = program.close(s.places);
  ASSERT_TRUE(status) << "the program did not end after Close";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << program.errors();
  const std::string dump = program.dump(0);
  EXPECT_NE(dump.find("\"dac_rate_hz\": 250000000"), std::string::npos) << dump;
  // The .dat file's 64 samples after the begin pad: 8 high, then low.
  const std::string image = read_all(s.dir / "dump" / "dev0_ch1.u16");
  ASSERT_GE(image.size(), 2u * (PAD + 64));
  EXPECT_EQ(image_sample(image, PAD), 4095);
  EXPECT_EQ(image_sample(image, PAD + 7), 4095);
  EXPECT_EQ(image_sample(image, PAD + 8), 0);
  // The folder of the file chosen is remembered for the next run.
  EXPECT_NE(read_all(s.dir / "config" / "Velmar" / "orx2500.conf").find("waveform_files"), std::string::npos);
}

TEST(WindowUnderXvfb, AtScaleOneAndAHalfOn1280By800TheWindowFitsAndCloseWorks) {
  Scene s("1280x800x24", 1.5);
  ASSERT_TRUE(s.ready({"Close_BitBtn", "Status_Label", "SN_Detail_Label", "Form_ScrollArea"}));
  Program program(s.x, s.dir, ORX_GUI_BINARY, "Orx2500_E_SN253_M8", s.scale);
  ASSERT_TRUE(program.started()) << program.errors();
  // Inside the screen: the fixed 800 x 620 at 1.5 would be 1200 x 930.
  EXPECT_GE(program.left(), 0);
  EXPECT_GE(program.top(), 0);
  EXPECT_LE(program.left() + program.width(), 1280);
  EXPECT_LE(program.top() + program.height(), 800);
  // Every control is on the window or in its scrolling body; the foot's are on screen.
  for (const char* name : {"Close_BitBtn", "Status_Label", "SN_Detail_Label"}) {
    const Rect& p = s.places.at(name);
    EXPECT_LT(p.y, program.height()) << name;
    EXPECT_LT(p.x, program.width()) << name;
  }
  const auto status = program.close(s.places);
  ASSERT_TRUE(status) << "the program did not end after Close";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << program.errors();
  EXPECT_FALSE(fs::exists(s.dir / "Orx_GUI_Running.txt"));
}

}  // namespace
}  // namespace orx
