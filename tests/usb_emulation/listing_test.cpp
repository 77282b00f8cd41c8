// The device list and detail records as libftdi builds them from the kernel's
// view of the bus, and opening and closing through the card library.
#include <gtest/gtest.h>

#include <cstdlib>

#include "card/card_open.h"
#include "card/register_frame.h"
#include "card/registers.h"
#include "card/usb_link.h"
#include "tests/usb_emulation/emulation_fixture.h"

namespace orx {
namespace {

using emulation::DeviceProfile;
using emulation::Ft232hModel;

using test::card_chip;

class Listing : public test::EmulatedCards {};

struct DetailCase {
  const char* description;
  const char* serial;
  std::uint32_t flags, type, id, loc_id;
};

TEST_F(Listing, CardsAndAPlainDeviceInPortOrderWithTheirDetails) {
  plug({card_chip("Orx2500_E_SN322_M8", 1), emulation::serial_converter_profile("USB Serial Converter", "A50285BI"),
        card_chip("Orx2500_Z_Orx41B_SN243_M16", 3)});
  std::uint32_t count = 0;
  ASSERT_EQ(driver->create_device_info_list(count), FT_OK);
  ASSERT_EQ(count, 3u);
  const DetailCase expected[] = {
      {"Orx2500_E_SN322_M8", "FT000001", FT_FLAGS_HISPEED, FT_DEVICE_232H, 0x04036014, 0x01000001},
      {"USB Serial Converter", "A50285BI", 0, FT_DEVICE_232R, 0x04036001, 0x01000002},
      {"Orx2500_Z_Orx41B_SN243_M16", "FT000003", FT_FLAGS_HISPEED, FT_DEVICE_232H, 0x04036014, 0x01000003},
  };
  for (std::uint32_t i = 0; i < 3; ++i) {
    FT_Device_Info_Node d;
    ASSERT_EQ(driver->get_device_info_detail(i, d), FT_OK);
    EXPECT_EQ(device_text(d.Description, sizeof d.Description), expected[i].description);
    EXPECT_EQ(device_text(d.SerialNumber, sizeof d.SerialNumber), expected[i].serial);
    EXPECT_EQ(d.Flags, expected[i].flags) << i;
    EXPECT_EQ(d.Type, expected[i].type) << i;
    EXPECT_EQ(d.ID, expected[i].id) << i;
    EXPECT_EQ(d.LocId, expected[i].loc_id) << i;
    EXPECT_EQ(d.ftHandle, 0u) << i;
  }

  // The card library skips the serial converter: the second card is card 2.
  EXPECT_EQ(lib().GetNumCards(), 2);
  FT_Device_Info_Node d;
  ASSERT_EQ(lib().GetCardDetails(2, d), 0u);
  EXPECT_EQ(device_text(d.Description, sizeof d.Description), "Orx2500_Z_Orx41B_SN243_M16");
  EXPECT_EQ(lib().card(2).slot.DeviceIndex, 2u);
  EXPECT_EQ(lib().GetSerialNumber(2), 243u);
}

TEST_F(Listing, CardWithOtherIdsIsFoundOnlyThroughOrxUsbIds) {
  DeviceProfile other = card_chip("Orx2500_E_SN500_M8", 1);
  other.vendor = 0x1d50;
  other.product = 0x6018;
  plug({other, card_chip("Orx2500_E_SN322_M8", 2)});
  EXPECT_EQ(lib().GetNumCards(), 1);

  setenv("ORX_USB_IDS", "1d50:6018", 1);
  std::unique_ptr<FtdiDriver> with_ids = make_libftdi_driver();
  unsetenv("ORX_USB_IDS");
  CardLibrary cards(with_ids.get());
  EXPECT_EQ(cards.GetNumCards(), 2);
  FT_Device_Info_Node d;
  ASSERT_EQ(cards.GetCardDetails(1, d), 0u);
  EXPECT_EQ(device_text(d.Description, sizeof d.Description), "Orx2500_E_SN500_M8");
  EXPECT_EQ(d.ID, 0x1d506018u);
  EXPECT_EQ(d.Type, FT_DEVICE_232H);
  ASSERT_EQ(cards.Open(1), 0u);
  EXPECT_TRUE(device(0).claimed());
  EXPECT_EQ(cards.Close(1), 0u);
}

TEST_F(Listing, OpenAndCloseClaimTheDeviceAndShowInItsDetail) {
  plug_cards({"Orx2500_E_SN322_M8", "Orx2500_E_SN323_M8"});
  ASSERT_EQ(lib().Open(2), 0u);
  EXPECT_FALSE(device(0).claimed());
  EXPECT_TRUE(device(1).claimed());
  FT_Device_Info_Node d;
  ASSERT_EQ(lib().GetCardDetails(2, d), 0u);
  EXPECT_EQ(d.Flags, std::uint32_t{FT_FLAGS_OPENED | FT_FLAGS_HISPEED});
  EXPECT_EQ(d.ftHandle, lib().card(2).slot.Handle);
  EXPECT_NE(d.ftHandle, 0u);

  EXPECT_EQ(lib().Open(2), std::uint32_t{FT_DEVICE_NOT_OPENED});  // one owner at a time
  EXPECT_EQ(lib().Open(3), ST_CARD_NUMBER);

  ASSERT_EQ(lib().Close(2), 0u);
  EXPECT_FALSE(device(1).claimed());
  ASSERT_EQ(lib().GetCardDetails(2, d), 0u);
  EXPECT_EQ(d.Flags, std::uint32_t{FT_FLAGS_HISPEED});
  EXPECT_EQ(d.ftHandle, 0u);
  // Reopening works: the close let go of the interface.
  EXPECT_EQ(lib().Open(2), 0u);
  EXPECT_EQ(lib().Close(2), 0u);
}

TEST_F(Listing, KernelSerialDriverIsDetachedAtTheFirstOpen) {
  // Linux binds ftdi_sio to every FTDI chip it sees; the listing reads the
  // strings without claiming, the open must take the interface from it.
  plug_cards({"Orx2500_E_SN322_M8"});
  ASSERT_EQ(device().kernel_driver(), "ftdi_sio");
  ASSERT_EQ(lib().GetNumCards(), 1);
  EXPECT_EQ(device().kernel_driver(), "ftdi_sio");
  ASSERT_EQ(lib().Open(1), 0u);
  EXPECT_EQ(device().kernel_driver(), "");
  EXPECT_TRUE(device().claimed());
  ASSERT_EQ(lib().Reset_FPGA(1), 0u);
  ASSERT_EQ(lib().Write_Reg(1, 7, 0x44), 0u);
  EXPECT_EQ(chip(0, [](const Ft232hModel& c) { return c.card().regs()[7]; }), 0x44u);
  // Closed, the card opens again; libftdi does not give it back to ftdi_sio.
  ASSERT_EQ(lib().Close(1), 0u);
  EXPECT_EQ(device().kernel_driver(), "");
  EXPECT_EQ(lib().Open(1), 0u);
  EXPECT_EQ(lib().Close(1), 0u);
}

TEST_F(Listing, TwoCardsWithTheSameDescriptionEachGetTheirOwnData) {
  // Two chips programmed from one EEPROM image: same description, same serial.
  plug({card_chip("Orx2500_E_SN322_M8", 1), card_chip("Orx2500_E_SN322_M8", 1)});
  ASSERT_EQ(lib().GetNumCards(), 2);
  for (std::int32_t card : {1, 2}) {
    ASSERT_EQ(lib().Open(card), 0u);
    ASSERT_EQ(lib().Reset_FPGA(card), 0u);
  }
  ASSERT_EQ(lib().Write_Reg(1, 7, 0x11), 0u);
  ASSERT_EQ(lib().Write_Reg(2, 7, 0x22), 0u);
  EXPECT_EQ(chip(0, [](const Ft232hModel& c) { return c.card().regs()[7]; }), 0x11u);
  EXPECT_EQ(chip(1, [](const Ft232hModel& c) { return c.card().regs()[7]; }), 0x22u);
  // Each answers for itself.
  device(1).queue_upstream({0xAB, 0xCD, 0xEF, 0x01});
  std::uint32_t word = 0;
  ASSERT_EQ(lib().Read_Word(2, word), 0u);
  EXPECT_EQ(word, 0xABCDEF01u);
  // Closing one leaves the other open and working.
  ASSERT_EQ(lib().Close(1), 0u);
  EXPECT_FALSE(device(0).claimed());
  ASSERT_EQ(lib().Write_Reg(2, 7, 0x23), 0u);
  EXPECT_EQ(chip(1, [](const Ft232hModel& c) { return c.card().regs()[7]; }), 0x23u);
  EXPECT_EQ(chip(0, [](const Ft232hModel& c) { return c.card().regs()[7]; }), 0x11u);
  EXPECT_EQ(lib().Close(2), 0u);
}

}  // namespace
}  // namespace orx
