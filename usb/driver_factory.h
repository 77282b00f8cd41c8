#pragma once
// Which backend the program talks to, chosen from the environment at start:
//   ORX_SIMULATE   set (even empty): simulated devices, one per comma-separated
//                  description; ORX_SIM_DUMP names the folder for their dump at exit
//   otherwise      the real USB backend
//   ORX_USB_TRACE  set: the chosen backend is wrapped in the trace decorator
// The program reads it once and hands the result to install_driver().
#include <memory>

#include "usb/ftdi_driver.h"

namespace orx {

// Throws FileError when the trace file cannot be opened.
std::unique_ptr<FtdiDriver> make_driver_from_environment();

// The real-USB backend (libftdi).
std::unique_ptr<FtdiDriver> make_hardware_driver();

}  // namespace orx
