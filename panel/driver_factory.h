#pragma once
// Which backend the program talks to, chosen from the environment at start:
//   ORX_SIMULATE   set (even empty): simulated devices, one per comma-separated
//                  description; ORX_SIM_DUMP names the folder for their dump at exit
//   otherwise      the real USB backend, unless the caller asks for simulated
//                  devices instead (the window's stand-in card)
//   ORX_USB_TRACE  set: the chosen backend is wrapped in the trace decorator
// The program reads it once and hands the result to CardBus::install_driver. This is
// the program's choice, so it sits with the program start, above the USB seam
// and the simulator it chooses between.
#include <memory>
#include <optional>
#include <string>

#include "usb/ftdi_driver.h"

namespace orx {

// `simulate_instead`: comma-separated descriptions to simulate when
// ORX_SIMULATE is not set; nullopt means the real bus. Throws FileError when
// the trace file cannot be opened.
std::unique_ptr<FtdiDriver> make_driver_from_environment(
    const std::optional<std::string>& simulate_instead = std::nullopt);

// The real-USB backend (libftdi).
std::unique_ptr<FtdiDriver> make_hardware_driver();

}  // namespace orx
