#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "card/card_library.h"
#include "card/usb_link.h"
#include "panel/program_start.h"
#include "tests/support/saved_environment.h"
#include "panel/driver_factory.h"

namespace orx {
namespace {

class UsbBackend : public ::testing::Test {
 protected:
  // The devices the backend installed in the test's cards lists.
  std::vector<std::string> listed() {
    std::vector<std::string> out;
    std::uint32_t n = 0;
    FtdiDriver& driver = cards.bus().driver();
    driver.create_device_info_list(n);
    for (std::uint32_t i = 0; i < n; ++i) {
      FT_Device_Info_Node node{};
      driver.get_device_info_detail(i, node);
      out.push_back(device_text(node.Description, sizeof node.Description));
    }
    return out;
  }
  test::SavedEnvironment saved{"ORX_SIMULATE", "ORX_SIM_DUMP", "ORX_USB_TRACE"};
  CardLibrary cards;
};

TEST_F(UsbBackend, SimulationAskedForIsInstalledAsIs) {
  setenv("ORX_SIMULATE", "Orx4100_X_SN240_M8, USB Serial Converter", 1);
  EXPECT_EQ(install_usb_backend(cards.bus(), true), "");
  EXPECT_EQ(listed(), (std::vector<std::string>{"Orx4100_X_SN240_M8", "USB Serial Converter"}));
}

TEST_F(UsbBackend, EmptySimulationMeansNoDevicesAndNoStandIn) {
  setenv("ORX_SIMULATE", "", 1);
  EXPECT_EQ(install_usb_backend(cards.bus(), true), "");
  EXPECT_TRUE(listed().empty());
}

TEST_F(UsbBackend, WithoutARealCardOneSimulatedOrx2500StandsIn) {
  {
    std::unique_ptr<FtdiDriver> real = make_hardware_driver();
    std::uint32_t n = 0;
    if (real && real->create_device_info_list(n) == FT_OK && n > 0)
      GTEST_SKIP() << "FTDI devices are attached";
  }
  const std::string note = install_usb_backend(cards.bus(), true);
  EXPECT_NE(note.find(FALLBACK_SIMULATED_CARD), std::string::npos);
  EXPECT_EQ(listed(), (std::vector<std::string>{FALLBACK_SIMULATED_CARD}));
  cards.SetDescription("orx2500");
  EXPECT_EQ(cards.GetNumCards(), 1);
}

TEST_F(UsbBackend, TheAutomationServerNeverStandsInASimulatedCard) {
  {
    std::unique_ptr<FtdiDriver> real = make_hardware_driver();
    std::uint32_t n = 0;
    if (real && real->create_device_info_list(n) == FT_OK && n > 0)
      GTEST_SKIP() << "FTDI devices are attached";
  }
  EXPECT_EQ(install_usb_backend(cards.bus(), false), "");
  EXPECT_TRUE(listed().empty());
  EXPECT_EQ(cards.GetNumCards(), 0);
}

}  // namespace
}  // namespace orx
