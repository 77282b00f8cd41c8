// The window tells the simulated card's truth on the less-travelled paths and
// ends when it is told to, driven with real clicks under Xvfb and judged by
// the simulator's dump at exit (x_session.h).
#include <csignal>

#include "tests/panel_xvfb/x_session.h"

namespace orx {
namespace {

using namespace xtest;

// The Enable cell of segment 2 in the segment table: a real edit.
bool click_enable_cell(Program& program, const std::map<std::string, Rect>& places) {
  const Rect& grid = places.at("MSEG_StringGrid");
  const int left = grid.x - grid.w / 2, top = grid.y - grid.h / 2;
  return program.click_at(left + 40 + 35 + 29, top + 24 + 2 * 22 + 11);
}

// Script mode: a command file's clock and trigger show in the controls, so
// Set Custom and RUN then act on what the card was told; an edited table
// does not keep "unload_api" from ending the program, and the table file is
// left as it was.
TEST(WindowTruthUnderXvfb, ScriptModeSettingsShowAndUnloadEndsWhateverTheTableHolds) {
  Scene s;
  ASSERT_TRUE(s.ready());
  Program program(s.x, s.dir, ORX_GUI_BINARY, "Orx2500_E_SN253_M8");
  ASSERT_TRUE(program.started()) << program.errors();

  ASSERT_TRUE(program.click(s.places, "Script_CheckBox"));
  std::ofstream(s.dir / "orx_cmd.txt") << "SetClkRate 1 1.0e9\nSelExtTrig 1 1\n";
  ASSERT_TRUE(wait_for([&] { return !fs::exists(s.dir / "orx_cmd.txt"); })) << "the command file was not taken";
  // Set Custom takes the target the card's rate now shows; RUN the trigger it now has.
  ASSERT_TRUE(program.click(s.places, "Make_WFM_BitBtn"));
  ASSERT_TRUE(program.click(s.places, "Set_Clock_Rate_Button"));
  const std::size_t before_run = ctrl_writes(program.trace()).size();
  ASSERT_TRUE(program.click(s.places, "RUN_BitBtn"));
  ASSERT_TRUE(wait_for([&] {
    const auto w = ctrl_writes(program.trace());
    return w.size() > before_run && (w.back() & CTRL_RUN);
  })) << "the card did not start";

  ASSERT_TRUE(program.click(s.places, "tab:Multi_Segment_TabSheet"));
  ASSERT_TRUE(click_enable_cell(program, s.places));
  std::ofstream(s.dir / "orx_cmd.txt") << "unload_api\n";
  const auto status = program.exit_status();
  ASSERT_TRUE(status) << "the program did not end after unload_api";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << program.errors();
  EXPECT_FALSE(fs::exists(s.dir / "Orx_GUI_Running.txt"));
  EXPECT_FALSE(fs::exists(s.dir / "MSeg_Default.txt"));  // only Close saves the table
  const std::string dump = program.dump(0);
  EXPECT_EQ(dump_number(dump, "dac_rate_hz"), 1.0e9) << dump;
  EXPECT_NE(dump.find("\"internal_trigger\": false"), std::string::npos) << dump;
  EXPECT_NE(dump.find("\"run\": true"), std::string::npos) << dump;
  EXPECT_NE(dump.find("\"open\": false"), std::string::npos) << dump;
}

// Make WFM on a powered-down card sends nothing (no write dropped, nothing
// held); SIGTERM ends the program with an edited table, cleanly.
TEST(WindowTruthUnderXvfb, APoweredDownCardTakesNoDownloadAndSigtermEndsWhateverTheTableHolds) {
  Scene s;
  ASSERT_TRUE(s.ready());
  Program program(s.x, s.dir, ORX_GUI_BINARY, "Orx2500_E_SN253_M8");
  ASSERT_TRUE(program.started()) << program.errors();

  const std::size_t banks = bulk_writes(program.trace(), 512);
  ASSERT_TRUE(program.click(s.places, "Make_WFM_BitBtn"));
  ASSERT_TRUE(wait_for([&] { return bulk_writes(program.trace(), 512) > banks; })) << "no download";
  ASSERT_TRUE(program.click(s.places, "RUN_BitBtn"));
  ASSERT_TRUE(program.click(s.places, "PWR_DWN_BitBtn"));
  ASSERT_TRUE(program.click(s.places, "Make_WFM_BitBtn"));
  ASSERT_TRUE(program.click(s.places, "tab:Multi_Segment_TabSheet"));
  ASSERT_TRUE(click_enable_cell(program, s.places));
  // Every click so far has been handled once the tab shows; then the signal.
  ASSERT_TRUE(program.click(s.places, "tab:Single_Segment_TabSheet"));
  kill(program.pid(), SIGTERM);
  const auto status = program.exit_status();
  ASSERT_TRUE(status) << "the program did not end after SIGTERM";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << program.errors();
  EXPECT_FALSE(fs::exists(s.dir / "Orx_GUI_Running.txt"));
  EXPECT_FALSE(fs::exists(s.dir / "MSeg_Default.txt"));
  const std::string dump = program.dump(0);
  EXPECT_NE(dump.find("\"powered\": false"), std::string::npos) << dump;
  EXPECT_EQ(dump_number(dump, "dropped_writes"), 0) << dump;
  EXPECT_NE(dump.find("\"samples\": 0"), std::string::npos) << dump;
}

// Two cards: board 1 plays with the timed trigger and keeps getting its
// triggers while board 2 is selected; the clock group shows board 2's own
// rate, so Set Custom there keeps it, and board 1 keeps its preset.
TEST(WindowTruthUnderXvfb, BoardSwitchKeepsTimedTriggersAndEachBoardsClock) {
  Scene s;
  ASSERT_TRUE(s.ready());
  Program program(s.x, s.dir, ORX_GUI_BINARY, "Orx2500_E_SN253_M8,Orx2500_E_SN254_M8");
  ASSERT_TRUE(program.started()) << program.errors();
  const auto triggers_of = [&](int dev) {
    const auto w = ctrl_writes(program.trace(), dev);
    std::size_t n = 0;
    for (std::size_t i = 1; i < w.size(); ++i) n += (w[i] & CTRL_SOFT_TRIG) && !(w[i - 1] & CTRL_SOFT_TRIG);
    return n;
  };

  // Board 1 at 250.0e6 (preset item 4; item 1 is selected), timed trigger, RUN.
  ASSERT_TRUE(program.click(s.places, "Clock_Rate_ComboBox"));
  ASSERT_TRUE(program.keys({"Down", "Down", "Down"}));
  ASSERT_TRUE(program.click(s.places, "Make_WFM_BitBtn"));
  ASSERT_TRUE(program.click(s.places, "Timed_Trigger_RadioButton"));
  ASSERT_TRUE(program.click(s.places, "RUN_BitBtn"));
  ASSERT_TRUE(wait_for([&] { return triggers_of(0) >= 2; })) << "no timed trigger on board 1";

  ASSERT_TRUE(program.click(s.places, "Board_Number_ComboBox"));
  ASSERT_TRUE(program.keys({"Down"}));
  // Set Custom on board 2 takes the target the group shows for board 2.
  ASSERT_TRUE(program.click(s.places, "Set_Clock_Rate_Button"));
  const std::size_t after_switch = triggers_of(0);
  EXPECT_TRUE(wait_for([&] { return triggers_of(0) >= after_switch + 3; }))
      << "board 1 gets no trigger while board 2 is selected";
  ASSERT_TRUE(program.click(s.places, "Board_Number_ComboBox"));
  ASSERT_TRUE(program.keys({"Up"}));
  ASSERT_TRUE(program.click(s.places, "Set_Clock_Rate_Button"));  // board 1's own target
  const std::size_t back = triggers_of(0);
  EXPECT_TRUE(wait_for([&] { return triggers_of(0) >= back + 2; })) << "board 1's trigger stopped";

  ASSERT_TRUE(program.click(s.places, "Close_BitBtn"));
  const auto status = program.exit_status();
  ASSERT_TRUE(status) << "the program did not end after Close";
  const std::string dump0 = program.dump(0), dump1 = program.dump(1);
  EXPECT_EQ(dump_number(dump0, "dac_rate_hz"), 250e6) << dump0;
  EXPECT_NE(dump0.find("\"run\": true"), std::string::npos) << dump0;
  EXPECT_GE(dump_number(dump0, "soft_triggers"), static_cast<double>(back + 2)) << dump0;
  EXPECT_EQ(dump_number(dump1, "dac_rate_hz"), 2.0e9) << dump1;
  EXPECT_EQ(dump_number(dump1, "soft_triggers"), 0) << dump1;
}

}  // namespace
}  // namespace orx
