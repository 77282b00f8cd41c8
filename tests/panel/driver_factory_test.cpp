/*
 * Checks which USB backend make_driver_from_environment() builds from the environment and an
 * optional list of simulated cards. A case sets its variables, calls the factory, then examines
 * the result by dynamic_cast or by the descriptions of the simulated cards.
 */
#include "panel/driver_factory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "simulator/simulated_driver.h"
#include "tests/support/saved_environment.h"
#include "tests/support/scratch_dir.h"
#include "usb/libftdi_driver.h"
#include "usb/tracing_driver.h"

namespace orx {
namespace {

namespace fs = std::filesystem;

// The factory reads the process environment; each case sets what it needs and
// the fixture puts it back.
class Factory : public ::testing::Test {
 protected:
  // A backend that is not simulated gives an empty list, so a comparison with expected names fails
  // instead of dereferencing null.
  static std::vector<std::string> descriptions(FtdiDriver& d) {
    auto* simd = dynamic_cast<sim::SimulatedDriver*>(&d);
    if (!simd) return {};
    std::vector<std::string> out;
    for (std::size_t i = 0; i < simd->device_count(); ++i) out.push_back(simd->card(i).description());
    return out;
  }
  // The cases that expect the libftdi backend or a null getenv() need ORX_SIMULATE unset when they
  // start.
  test::SavedEnvironment saved{"ORX_SIMULATE", "ORX_SIM_DUMP", "ORX_USB_TRACE"};
  test::ScratchDir scratch;
};

TEST_F(Factory, SimulateGivesSimulatedDevicesInOrder) {
  setenv("ORX_SIMULATE", "USB Serial Converter,Orx2500_E_SN322_M8", 1);
  auto driver = make_driver_from_environment();
  // The comma separates devices while spaces stay in the name, so this value gives two devices,
  // the first without an Orx name.
  EXPECT_EQ(descriptions(*driver), (std::vector<std::string>{"USB Serial Converter", "Orx2500_E_SN322_M8"}));
}

TEST_F(Factory, TraceWrapsTheChosenBackend) {
  setenv("ORX_SIMULATE", "Orx2500_E_SN322_M8", 1);
  setenv("ORX_USB_TRACE", "factory_trace.jsonl", 1);
  auto driver = make_driver_from_environment();
  auto* tracing = dynamic_cast<TracingDriver*>(driver.get());
  ASSERT_NE(tracing, nullptr);
  // The outer object is the tracer, so the simulated backend has to be looked for through inner().
  EXPECT_NE(dynamic_cast<sim::SimulatedDriver*>(&tracing->inner()), nullptr);
}

TEST_F(Factory, WithoutSimulationTheLibftdiBackendIsChosen) {
  auto driver = make_driver_from_environment();
  EXPECT_NE(dynamic_cast<LibftdiDriver*>(driver.get()), nullptr);
}

// The window's stand-in card comes as an argument, not through the environment.
TEST_F(Factory, SimulationAskedForByTheCallerLeavesTheEnvironmentAlone) {
  auto driver = make_driver_from_environment(std::string("Orx2500_E_SN253_M8"));
  EXPECT_EQ(descriptions(*driver), std::vector<std::string>{"Orx2500_E_SN253_M8"});
  EXPECT_EQ(std::getenv("ORX_SIMULATE"), nullptr);
}

TEST_F(Factory, OrxSimulateOutweighsTheCallersSimulation) {
  setenv("ORX_SIMULATE", "Orx2500_Z_Orxel_SN0936_M8", 1);
  auto driver = make_driver_from_environment(std::string("Orx2500_E_SN253_M8"));
  // The two sources name different cards, so one entry, SN0936, shows that the argument is neither
  // preferred nor appended.
  EXPECT_EQ(descriptions(*driver), std::vector<std::string>{"Orx2500_Z_Orxel_SN0936_M8"});
}

TEST_F(Factory, PassesOrxSimDump) {
  const fs::path dir = fs::absolute("factory_dump");
  setenv("ORX_SIMULATE", "Orx2500_E_SN322_M8,Orx2500_E_SN323_M8", 1);
  setenv("ORX_SIM_DUMP", dir.c_str(), 1);
  // The driver is destroyed before the files are looked for, so output written as late as its
  // destruction counts. Files are numbered from 0: two cards give dev0 and dev1.
  make_driver_from_environment().reset();
  EXPECT_TRUE(fs::exists(dir / "dev0.json"));
  EXPECT_TRUE(fs::exists(dir / "dev1.json"));
}

}  // namespace
}  // namespace orx
