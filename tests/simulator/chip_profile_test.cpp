// The simulator's cards carry the chip of the profile the card layer drives:
// its ids, device type and speed in the detail record, and its reset and
// power lines where the profile's sequences put them.
#include <gtest/gtest.h>

#include "simulator/simulated_driver.h"
#include "usb/chip_profile.h"

namespace orx {
namespace {

TEST(ChipProfile, SimulatedCardsReportTheCardChip) {
  sim::SimulatedDriver driver({"Orx2500_E_SN322_M8", "USB Serial Converter"});
  std::uint32_t n = 0;
  ASSERT_EQ(driver.create_device_info_list(n), FT_OK);
  FT_Device_Info_Node card, plain;
  ASSERT_EQ(driver.get_device_info_detail(0, card), FT_OK);
  ASSERT_EQ(driver.get_device_info_detail(1, plain), FT_OK);
  EXPECT_EQ(card.Type, CARD_CHIP.d2xx_type);
  EXPECT_EQ(card.ID, (std::uint32_t{CARD_CHIP.vendor} << 16) | CARD_CHIP.product);
  EXPECT_EQ(card.Flags & FT_FLAGS_HISPEED, CARD_CHIP.high_speed ? std::uint32_t{FT_FLAGS_HISPEED} : 0u);
  EXPECT_NE(plain.Type, CARD_CHIP.d2xx_type);
}

TEST(ChipProfile, ItsSequencesResetAndPowerDownTheSimulatedCard) {
  sim::SimulatedDriver driver({"Orx2500_E_SN322_M8"});
  std::uint32_t n = 0;
  ASSERT_EQ(driver.create_device_info_list(n), FT_OK);
  FtHandle h = 0;
  ASSERT_EQ(driver.open(0, h), FT_OK);
  for (const BitModeStep& s : CARD_CHIP.reset_pulse()) ASSERT_EQ(driver.set_bit_mode(h, s.mask, s.mode), FT_OK);
  const BitModeStep fifo = CARD_CHIP.fifo_mode();
  ASSERT_EQ(driver.set_bit_mode(h, fifo.mask, fifo.mode), FT_OK);
  EXPECT_EQ(driver.card(0).fpga_resets(), 1u);
  EXPECT_TRUE(driver.card(0).powered());
  for (const BitModeStep& s : CARD_CHIP.power_down()) ASSERT_EQ(driver.set_bit_mode(h, s.mask, s.mode), FT_OK);
  EXPECT_FALSE(driver.card(0).powered());
  // The wire values the card's FPGA and its trace files know.
  EXPECT_EQ(CARD_CHIP.reset_pulse()[1], (BitModeStep{0xFC, FT_BITMODE_CBUS_BITBANG}));
  EXPECT_EQ(CARD_CHIP.power_down()[0], (BitModeStep{0xF0, FT_BITMODE_CBUS_BITBANG}));
  EXPECT_EQ(fifo, (BitModeStep{0xFF, FT_BITMODE_SYNC_FIFO}));
}

}  // namespace
}  // namespace orx
