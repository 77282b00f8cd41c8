// orx_usb_emulator: runs a program on emulated FTDI chips behind the kernel's
// USB interface, so the real libftdi backend can be tried without a card (a
// maintainer reproducing a user's report; scripts/emulated-cards.sh).
//
//   orx_usb_emulator [OPTION]... DESCRIPTION... -- PROGRAM [ARGUMENT]...
//
// Each DESCRIPTION becomes one device on root-hub ports 1, 2, ... in the order
// given: a card's chip (an FT232H with the card's EEPROM) when its text before
// the first underscore is "Orx2500", else a plain FTDI serial converter.
// Options (for every card):
//   --dump DIR         at the end, the simulator's dump of every device in DIR
//   --id VID:PID       the cards' USB ids (hexadecimal), default 0403:6014
//   --port-a MODE      the EEPROM's port A: uart, 245-fifo (default), cpu-fifo
//   --cbus PIN=FUNC    an EEPROM CBUS pin function, e.g. 8=TRISTATE (default
//                      IOMODE for 5, 6, 8 and 9)
//   --blank-eeprom     the cards' EEPROMs were never programmed
// The program's exit status is passed on.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "simulator/simulated_card.h"
#include "tests/usb_emulation/emulator/child_process.h"
#include "tests/usb_emulation/emulator/emulated_bus.h"
#include "usb/libftdi_driver.h"

namespace {

using namespace orx::emulation;

pid_t child_pid = -1;

void forward(int sig) {
  if (child_pid > 0) ::kill(child_pid, sig);
}

int usage(const char* why) {
  std::fprintf(stderr,
               "orx_usb_emulator: %s\n"
               "usage: orx_usb_emulator [--dump DIR] [--id VID:PID] [--port-a uart|245-fifo|cpu-fifo]\n"
               "                        [--cbus PIN=FUNCTION]... [--blank-eeprom] DESCRIPTION... -- PROGRAM [ARG]...\n",
               why);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string dump;
  DeviceProfile card;
  std::vector<std::string> descriptions;
  std::vector<std::string> program;
  static const std::map<std::string, std::uint8_t> port_modes = {
      {"uart", PORT_A_UART}, {"245-fifo", PORT_A_245_FIFO}, {"cpu-fifo", PORT_A_CPU_FIFO}};
  static const std::map<std::string, std::uint8_t> functions = {
      {"TRISTATE", CBUS_TRISTATE}, {"TXLED", CBUS_TXLED},     {"RXLED", CBUS_RXLED},
      {"TXRXLED", CBUS_TXRXLED},   {"PWREN", CBUS_PWREN},     {"SLEEP", CBUS_SLEEP},
      {"DRIVE_0", CBUS_DRIVE_0},   {"DRIVE_1", CBUS_DRIVE_1}, {"IOMODE", CBUS_IOMODE},
      {"TXDEN", CBUS_TXDEN},       {"CLK30", CBUS_CLK30}};

  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (a == "--") {
      program.assign(argv + i + 1, argv + argc);
      break;
    }
    if (a == "--dump") {
      const char* v = value();
      if (!v) return usage("--dump needs a folder");
      dump = v;
    } else if (a == "--id") {
      const char* v = value();
      const orx::UsbIdList ids = orx::parse_usb_ids(v ? v : "");  // the form ORX_USB_IDS takes
      if (ids.ids.size() != 1 || !ids.problems.empty()) return usage("--id needs one VID:PID in hexadecimal");
      card.vendor = ids.ids[0].vendor;
      card.product = ids.ids[0].product;
    } else if (a == "--port-a") {
      const char* v = value();
      const auto it = port_modes.find(v ? v : "");
      if (it == port_modes.end()) return usage("--port-a needs uart, 245-fifo or cpu-fifo");
      card.eeprom.port_a = it->second;
    } else if (a == "--cbus") {
      const char* v = value();
      const std::string set = v ? v : "";
      const auto eq = set.find('=');
      const auto it = eq == std::string::npos ? functions.end() : functions.find(set.substr(eq + 1));
      const int pin = eq == std::string::npos ? -1 : std::atoi(set.substr(0, eq).c_str());
      if (it == functions.end() || pin < 0 || pin > 9) return usage("--cbus needs PIN=FUNCTION, PIN 0 to 9");
      card.eeprom.cbus[static_cast<std::size_t>(pin)] = it->second;
    } else if (a == "--blank-eeprom") {
      card.eeprom.blank = true;
    } else if (a.rfind("--", 0) == 0) {
      return usage(("unknown option " + a).c_str());
    } else {
      descriptions.push_back(a);
    }
  }
  if (program.empty()) return usage("no program after --");

  try {
    EmulatedBus bus;
    for (std::size_t i = 0; i < descriptions.size(); ++i) {
      char serial[32];
      std::snprintf(serial, sizeof serial, "FT%06zu", i + 1);
      DeviceProfile profile = orx::sim::board_kind_of(descriptions[i]).is_card
                            ? card
                            : serial_converter_profile(descriptions[i], serial);
      profile.description = descriptions[i];
      profile.serial = serial;
      bus.add(profile);
    }
    ChildProcess::Options options;
    options.argv = program;
    options.environment = bus.program_environment();
    ChildProcess child(options);
    child_pid = child.pid();
    signal(SIGINT, forward);
    signal(SIGTERM, forward);
    const int status = child.wait();
    if (!dump.empty()) bus.write_dump(dump);
    return status;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "orx_usb_emulator: %s\n", e.what());
    return 1;
  }
}
