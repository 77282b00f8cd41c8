// The card's FT232H EEPROM decides whether its data and its reset and power
// lines work at all. The backend reads it at open and says what is wrong.
#include <gtest/gtest.h>

#include "card/card_open.h"
#include "card/register_frame.h"
#include "tests/support/notice_recorder.h"
#include "tests/usb_emulation/emulation_fixture.h"

namespace orx {
namespace {

using emulation::DeviceProfile;
using emulation::Ft232hModel;

using emulation::EepromContents;
using test::card_chip;
using test::StderrCapture;

struct EepromCase {
  const char* name;
  EepromContents eeprom;
  const char* says;     // part of the line; "" for no line at all
  bool data_reaches;    // register frames reach the FPGA
  bool reset_reaches;   // the CBUS reset pulse reaches the FPGA
};
void PrintTo(const EepromCase& c, std::ostream* os) { *os << c.name; }

EepromContents with(void (*change)(EepromContents&)) {
  EepromContents e;
  change(e);
  return e;
}

class ChipConfiguration : public test::EmulatedCards, public ::testing::WithParamInterface<EepromCase> {};

TEST_P(ChipConfiguration, SaidAtOpenOnceOnStandardErrorAndForEveryOpenToTheFrontEnds) {
  const EepromCase& c = GetParam();
  // A card whose factory calibration is known: its chip is all there is to say.
  DeviceProfile profile = card_chip("Orx2500_E_SN253_M8");
  profile.eeprom = c.eeprom;
  plug({profile});
  StderrCapture err;
  test::NoticeRecorder recorder;
  ASSERT_EQ(lib().Open(1), 0u);
  const std::string line = lib().chip_configuration_problem(1);
  if (*c.says == '\0') {
    EXPECT_EQ(line, "");
  } else {
    EXPECT_EQ(line.rfind("USB chip of \"Orx2500_E_SN253_M8\": ", 0), 0u) << line;
    EXPECT_NE(line.find(c.says), std::string::npos) << line;
  }
  // Closed and opened again: the front ends hear it again, standard error not.
  ASSERT_EQ(lib().Close(1), 0u);
  EXPECT_EQ(lib().chip_configuration_problem(1), "");
  ASSERT_EQ(lib().Open(1), 0u);
  EXPECT_EQ(lib().chip_configuration_problem(1), line);
  const std::string text = err.text();
  EXPECT_EQ(text, line.empty() ? "" : "orx2500: " + line + "\n");
  // A first-use failure, with what to do in a few words for the window's status line.
  if (!line.empty()) {
    ASSERT_EQ(recorder.notices.size(), 1u);
    EXPECT_EQ(recorder.notices[0].kind, NoticeKind::ChipSettings);
    EXPECT_EQ(recorder.notices[0].hint,
              "Check the EEPROM of the USB chip of Orx2500_E_SN253_M8: port A 245 FIFO, C5, C6, C8 and C9 IOMODE.");
  }

  // What the settings mean for the card: the reset pulse, then a register
  // frame (a UART sends it at 9600 baud to no one, another FIFO holds it).
  ASSERT_EQ(lib().Reset_FPGA(1), 0u);
  ASSERT_EQ(lib().Write_Reg(1, 7, 3), 0u);
  EXPECT_EQ(chip(0, [](const Ft232hModel& m) { return m.card().fpga_resets(); }), c.reset_reaches ? 1u : 0u);
  EXPECT_EQ(chip(0, [](const Ft232hModel& m) { return m.card().regs()[7]; }), c.data_reaches ? 3u : 0u);
  // The program reads the EEPROM; it never writes it.
  EXPECT_EQ(chip(0, [](const Ft232hModel& m) { return m.eeprom_writes(); }), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Eeproms, ChipConfiguration,
    ::testing::Values(
        EepromCase{"card_settings", EepromContents{}, "", true, true},
        EepromCase{"port_a_uart", with([](EepromContents& e) { e.port_a = emulation::PORT_A_UART; }),
                   "port A is UART, not 245 FIFO (set port A to 245 FIFO", false, true},
        EepromCase{"port_a_cpu_fifo", with([](EepromContents& e) { e.port_a = emulation::PORT_A_CPU_FIFO; }),
                   "port A is CPU FIFO, not 245 FIFO", false, true},
        EepromCase{"reset_line_tristate", with([](EepromContents& e) { e.cbus[8] = emulation::CBUS_TRISTATE; }),
                   "C8 is TRISTATE, not IOMODE (set C5, C6, C8 and C9 to IOMODE", true, false},
        EepromCase{"power_line_drive_0", with([](EepromContents& e) { e.cbus[9] = emulation::CBUS_DRIVE_0; }),
                   "C9 is DRIVE_0, not IOMODE", true, false},
        EepromCase{"unused_lines_wrong", with([](EepromContents& e) {
                     e.cbus[5] = emulation::CBUS_TXLED;
                     e.cbus[6] = emulation::CBUS_PWREN;
                   }),
                   "C5 is TXLED, C6 is PWREN, not IOMODE", true, true},
        EepromCase{"port_and_pins", with([](EepromContents& e) {
                     e.port_a = emulation::PORT_A_UART;
                     e.cbus[8] = emulation::CBUS_SLEEP;
                   }),
                   "port A is UART, not 245 FIFO (set port A to 245 FIFO, or the card receives no data); C8 is SLEEP",
                   false, false},
        EepromCase{"bad_checksum", with([](EepromContents& e) { e.bad_checksum = true; }),
                   "its EEPROM fails its checksum and the chip ignores it", false, false},
        EepromCase{"blank", with([](EepromContents& e) { e.blank = true; }), "its EEPROM is empty", false, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orx
