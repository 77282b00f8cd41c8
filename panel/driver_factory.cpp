#include "panel/driver_factory.h"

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

std::unique_ptr<FtdiDriver> make_driver_from_environment(const std::optional<std::string>& simulate_instead) {
  std::unique_ptr<FtdiDriver> driver;
  const char* sim = env("ORX_SIMULATE");
  if (sim || simulate_instead) {
    const char* dump = env("ORX_SIM_DUMP");
    driver = std::make_unique<sim::SimulatedDriver>(
        sim::SimulatedDriver::parse_device_list(sim ? std::string(sim) : *simulate_instead),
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
