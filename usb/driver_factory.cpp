#include "usb/driver_factory.h"

#include <cstdlib>
#include <string>

#include "simulator/simulated_driver.h"
#include "usb/libftdi_driver.h"
#include "usb/tracing_driver.h"

namespace orx {

namespace {
const char* env(const char* name) { return std::getenv(name); }
}  // namespace

std::unique_ptr<FtdiDriver> make_hardware_driver() { return make_libftdi_driver(); }

std::unique_ptr<FtdiDriver> make_driver_from_environment() {
  std::unique_ptr<FtdiDriver> driver;
  if (const char* sim = env("ORX_SIMULATE")) {
    const char* dump = env("ORX_SIM_DUMP");
    driver = std::make_unique<SimulatedDriver>(SimulatedDriver::parse_device_list(sim),
                                               dump ? std::string(dump) : std::string());
  } else {
    driver = make_hardware_driver();
  }
  if (!driver) return nullptr;
  if (const char* trace = env("ORX_USB_TRACE"); trace && *trace)
    driver = std::make_unique<TracingDriver>(std::move(driver), trace);
  return driver;
}

}  // namespace orx
