/*
 * Checks how cards are found, opened, reset and read through a fake driver. Listing walks the
 * attached devices and enters those whose description matches the filter into a table of ten
 * slots, and later calls go from card number to slot to driver handle. DeviceIndex 99 marks a slot
 * without a device, and Handle 0 marks one that is not open. Most tests set the filter with
 * SetDescription before they open a card, whereas GetNumCards sets it to \"Orx2500\" itself.
 */
#include "card/usb_link.h"

#include <gtest/gtest.h>

#include <cstring>

#include "card/registers.h"
#include "common/orx_error.h"
#include "tests/support/card_fixture.h"

namespace orx {
namespace {

using test::Call;
using test::CardFixture;

class UsbLink : public CardFixture {};

TEST_F(UsbLink, NoDeviceGivesZeroCardsAndOpenAnswers100) {
  attach({});
  EXPECT_EQ(lib().GetNumCards(), 0);
  EXPECT_EQ(lib().USB_Open(1), ST_NO_CARDS);
  // The count is tested before the driver is asked to open anything.
  EXPECT_TRUE(fake.calls_of(Call::Open).empty());
}

TEST_F(UsbLink, FailingListGivesZeroCardsAndKeepsTable) {
  attach({"Orx2500_A", "Orx2500_B"});
  lib().SetDescription("Orx2500");
  std::uint32_t count = 0;
  ASSERT_EQ(lib().USB_ListDevices(count), 0u);
  fake.fail_every(Call::CreateList, FT_IO_ERROR);
  // 77 stands in for the caller's old value, which a failing list must not overwrite.
  count = 77;
  EXPECT_EQ(lib().USB_ListDevices(count), FT_IO_ERROR);
  EXPECT_EQ(count, 77u);
  EXPECT_EQ(lib().card(2).slot.DeviceIndex, 1u);
  EXPECT_EQ(lib().card(3).slot.DeviceIndex, 99u);
  // GetNumCards has no status to return, so a failing list looks the same as an empty bus.
  EXPECT_EQ(lib().GetNumCards(), 0);
}

// Before the first listing a slot holds its own position, not 99, so an index alone does not show
// that a device was found.
TEST_F(UsbLink, SlotsStartAtTheirIndex) {
  for (int i = 0; i < MAX_CARDS; ++i) EXPECT_EQ(lib().bus().cards()[i].slot.DeviceIndex, std::uint32_t(i));
}

struct MatchCase {
  const char* description;
  const char* filter;
  bool matches;
};

class DescriptionMatch : public ::testing::TestWithParam<MatchCase> {};

TEST_P(DescriptionMatch, FamilyBeforeFirstUnderscoreIgnoringCase) {
  const MatchCase& c = GetParam();
  EXPECT_EQ(description_matches(c.description, c.filter), c.matches) << c.description;
}

// The description is cut at its first underscore and the rest must equal the filter in full, apart
// from case. The filter itself is not cut: \"Orx2500_A_B\" gives \"Orx2500\", which differs from
// the filter \"Orx2500_A\".
INSTANTIATE_TEST_SUITE_P(Cases, DescriptionMatch,
                         ::testing::Values(MatchCase{"Orx2500_E_SN322_M8", "Orx2500", true},
                                           MatchCase{"orx2500", "Orx2500", true},
                                           MatchCase{"ORX2500_x", "orx2500", true},
                                           MatchCase{"Orx25000_E", "Orx2500", false},
                                           MatchCase{"Orx250_E", "Orx2500", false},
                                           MatchCase{"USB Serial Converter", "Orx2500", false},
                                           MatchCase{"_Orx2500", "Orx2500", false},
                                           MatchCase{"Orx2500_A_B", "Orx2500_A", false},
                                           MatchCase{"", "", true}));

TEST_F(UsbLink, NonMatchingDeviceTakesNoSlotAndUnusedSlotsHold99) {
  attach({"Orx2500_E_SN1_M8", "USB Serial Converter", "orx2500_E_SN2_M8"});
  EXPECT_EQ(lib().GetNumCards(), 2);
  const auto cards = lib().bus().cards();
  EXPECT_EQ(cards[0].slot.DeviceIndex, 0u);
  // Slots are filled without gaps, so card 2 is the third device on the bus and its index is 2,
  // not 1.
  EXPECT_EQ(cards[1].slot.DeviceIndex, 2u);
  for (int k = 2; k < MAX_CARDS; ++k) EXPECT_EQ(cards[k].slot.DeviceIndex, 99u);
  // The detail left behind is the last device's, matching or not.
  EXPECT_STREQ(lib().bus().DeviceDetail.Description, "orx2500_E_SN2_M8");
  EXPECT_EQ(fake.calls_of(Call::Detail).size(), 3u);
}

// The table has ten slots, so with twelve matches the count stops at 10 and card 10 gets index 9.
TEST_F(UsbLink, OnlyTheFirstTenMatchesAreEntered) {
  std::vector<std::string> descs;
  for (int i = 0; i < 12; ++i) descs.push_back("Orx2500_SN" + std::to_string(i));
  attach(descs);
  EXPECT_EQ(lib().GetNumCards(), 10);
  EXPECT_EQ(lib().card(10).slot.DeviceIndex, 9u);
}

TEST_F(UsbLink, OpenAboveCountAnswers101AndOpensNothing) {
  attach({"Orx2500_A", "Orx2500_B"});
  lib().SetDescription("Orx2500");
  EXPECT_EQ(lib().USB_Open(3), ST_CARD_NUMBER);
  EXPECT_EQ(lib().USB_Close(3), ST_CARD_NUMBER);
  EXPECT_EQ(lib().USB_Open(11), ST_CARD_NUMBER);  // checked against the count before the table
  EXPECT_TRUE(fake.calls_of(Call::Open).empty());
}

TEST_F(UsbLink, OpenUsesTheMatchingDeviceIndexAndCloseFreesTheSlot) {
  attach({"USB Serial Converter", "Orx2500_A"});
  lib().SetDescription("orx2500");
  ASSERT_EQ(lib().USB_Open(1), 0u);
  // Card 1 is the second device on the bus; opening by card number minus one would open the serial
  // converter.
  EXPECT_EQ(fake.calls_of(Call::Open).at(0).dev, 1u);
  EXPECT_NE(lib().card(1).slot.Handle, 0u);
  ASSERT_EQ(lib().USB_Close(1), 0u);
  EXPECT_EQ(lib().card(1).slot.Handle, 0u);
  std::uint32_t v = 0, rx = 0, tx = 0, ev = 0;
  EXPECT_EQ(lib().USB_ReadWord(1, v), ST_NOT_OPEN);
  EXPECT_EQ(lib().USB_ResetFPGA(1), ST_NOT_OPEN);
  EXPECT_EQ(lib().USB_GetFIFOStatus(1, rx, tx, ev), ST_NOT_OPEN);
  const std::uint8_t b[1] = {0};
  EXPECT_EQ(lib().USB_WriteBlock(1, b, 1), ST_NOT_OPEN);
}

TEST_F(UsbLink, FailedOpenKeepsSlotEmptyAndReturnsDriverStatus) {
  lib().SetDescription("Orx2500");
  fake.fail_every(Call::Open, FT_DEVICE_NOT_OPENED);
  EXPECT_EQ(lib().USB_Open(1), FT_DEVICE_NOT_OPENED);
  EXPECT_EQ(lib().card(1).slot.Handle, 0u);
}

// 0 and -1 raise even from USB_Open and USB_Close. 11 raises from USB_ReadWord and USB_WriteBlock,
// which do not compare the number with the card count as USB_Open does.
TEST_F(UsbLink, CardNumbersOutsideTheTableRaiseAndSendNothing) {
  lib().SetDescription("Orx2500");
  std::uint32_t v = 0;
  EXPECT_THROW(lib().USB_Open(0), RangeError);
  EXPECT_THROW(lib().USB_Close(-1), RangeError);
  EXPECT_THROW(lib().USB_ReadWord(11, v), RangeError);
  EXPECT_THROW(lib().USB_GetDetail(0), RangeError);
  EXPECT_THROW(lib().USB_WriteBlock(11, nullptr, 0), RangeError);
  EXPECT_TRUE(fake.calls().empty());
}

// The call lists the devices first: with one device, slot 2 changes from its initial 1 to 99. That
// 99 is handed to the driver, whose own status comes back, so no separate count check is made.
TEST_F(UsbLink, GetDetailAboveCountPassesTheLibraryStatusForIndex99) {
  lib().SetDescription("Orx2500");
  EXPECT_EQ(lib().USB_GetDetail(2), FT_DEVICE_NOT_FOUND);
  EXPECT_EQ(fake.calls().back().dev, 99u);
}

TEST_F(UsbLink, CardDetailsCopiedOnlyOnSuccess) {
  lib().SetDescription("Orx2500");
  FT_Device_Info_Node detail{};
  ASSERT_EQ(lib().GetCardDetails(1, detail), 0u);
  EXPECT_STREQ(detail.Description, "Orx2500_E_SN322_M8");
  EXPECT_EQ(detail.Type, FT_DEVICE_232H);
  FT_Device_Info_Node untouched{};
  // A marker value, to show that the caller's structure is left alone when the lookup fails.
  untouched.Flags = 0xABCD;
  EXPECT_EQ(lib().GetCardDetails(2, untouched), FT_DEVICE_NOT_FOUND);
  EXPECT_EQ(untouched.Flags, 0xABCDu);
}

TEST_F(UsbLink, DescriptionFillingItsWholeFieldIsNotReadPastItsEnd) {
  attach({"x"});
  char field[64];
  std::memset(field, 'A', sizeof field);
  std::memcpy(field, "Orx2500", 7);  // no underscore, no NUL: the whole 64 bytes are the text
  fake.set_raw_description(0, field);
  char serial[16];
  std::memset(serial, 'S', sizeof serial);
  fake.set_raw_serial(0, serial);
  lib().SetDescription(std::string(field, 64));
  // With the default filter the text before an underscore is \"Orx2500\" followed by a run of A,
  // so it does not match.
  EXPECT_EQ(lib().GetNumCards(), 0);  // GetNumCards resets the filter to "Orx2500"
  // The filter is cut to 64 characters, the size of the description field; without the cut the
  // longer text could not equal the device's.
  lib().SetDescription(std::string(field, 64) + "tail beyond 64 is dropped");
  std::uint32_t count = 0;
  ASSERT_EQ(lib().USB_ListDevices(count), 0u);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(device_text(lib().bus().DeviceDetail.SerialNumber, 16), std::string(16, 'S'));
}

TEST_F(UsbLink, ResetPulsesCbus2ThenWaitsThenReturnsToFifoMode) {
  lib().SetDescription("Orx2500");
  ASSERT_EQ(lib().USB_Open(1), 0u);
  fake.clear_calls();
  EXPECT_EQ(lib().USB_ResetFPGA(1), 0u);
  const auto& c = fake.calls();
  ASSERT_EQ(c.size(), 6u);
  EXPECT_EQ(c[0].call, Call::GetBitMode);
  // In this mode the high four bits make the CBUS pins outputs and the low four set their levels.
  // 248 is 0xF8 and 252 is 0xFC, so bit 2 goes low, high, low.
  const std::uint8_t masks[] = {248, 252, 248};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(c[1 + i].call, Call::SetBitMode);
    EXPECT_EQ(c[1 + i].mask, masks[i]);
    EXPECT_EQ(c[1 + i].mode, 32);
  }
  // The wait comes between the end of the pulse and the return to FIFO mode.
  EXPECT_EQ(c[4].call, Call::Sleep);
  EXPECT_EQ(c[4].ms, 50u);
  EXPECT_EQ(c[5].mask, 255);
  EXPECT_EQ(c[5].mode, 64);
}

TEST_F(UsbLink, ResetReturnsOnlyTheStatusOfTheLastModeCall) {
  lib().SetDescription("Orx2500");
  ASSERT_EQ(lib().USB_Open(1), 0u);
  const std::size_t base = fake.driver_call_count();
  // Driver calls are counted from here: the mode query is the first and the CBUS writes are the
  // second to fourth. The FIFO mode call is the fifth, as the sleep is not counted.
  fake.fail_call_number(base + 2, FT_IO_ERROR);  // first CBUS write
  EXPECT_EQ(lib().USB_ResetFPGA(1), 0u);
  fake.fail_call_number(fake.driver_call_count() + 5, FT_OTHER_ERROR);  // the FIFO mode call
  EXPECT_EQ(lib().USB_ResetFPGA(1), FT_OTHER_ERROR);
}

TEST_F(UsbLink, PowerDownDrivesAllCbusLowAndAlwaysReturnsZero) {
  lib().SetDescription("Orx2500");
  ASSERT_EQ(lib().USB_Open(1), 0u);
  fake.clear_calls();
  fake.fail_every(Call::SetBitMode, FT_IO_ERROR);
  EXPECT_EQ(lib().USB_PowerDown(1), 0u);
  const auto modes = fake.calls_of(Call::SetBitMode);
  ASSERT_EQ(modes.size(), 2u);
  // 240 is 0xF0: all four CBUS pins are outputs and all are low. The second call is still made
  // after the first fails.
  EXPECT_EQ(modes[0].mask, 240);
  EXPECT_EQ(modes[0].mode, 32);
  EXPECT_EQ(modes[1].mask, 255);
  EXPECT_EQ(modes[1].mode, 64);
}

// Reading takes the opposite byte order to the value in a register write, which goes out least
// significant byte first.
TEST_F(UsbLink, ReadWordTakesTheFirstByteAsMostSignificant) {
  lib().SetDescription("Orx2500");
  ASSERT_EQ(lib().USB_Open(1), 0u);
  fake.queue_read({0x12, 0x34, 0x56, 0x78});
  std::uint32_t value = 0;
  EXPECT_EQ(lib().Read_Word(1, value), 0u);
  EXPECT_EQ(value, 0x12345678u);
  // The value is taken whatever the status.
  fake.queue_read({0xAA, 0, 0, 0x01});
  fake.fail_every(Call::Read, FT_IO_ERROR);
  EXPECT_EQ(lib().Read_Word(1, value), FT_IO_ERROR);
  EXPECT_EQ(value, 0xAA000001u);
}

TEST_F(UsbLink, FifoStatusReportsTheQueues) {
  lib().SetDescription("Orx2500");
  ASSERT_EQ(lib().USB_Open(1), 0u);
  // Three different numbers, so that swapped outputs would be noticed.
  fake.set_queue_status(4, 8, 2);
  std::uint32_t rx = 0, tx = 0, ev = 0;
  EXPECT_EQ(lib().FIFO_Status(1, rx, tx, ev), 0u);
  EXPECT_EQ(rx, 4u);
  EXPECT_EQ(tx, 8u);
  EXPECT_EQ(ev, 2u);
}

TEST_F(UsbLink, OpenHandleKeepsItsDeviceWhenTheListChanges) {
  attach({"Orx2500_A", "Orx2500_B"});
  lib().SetDescription("Orx2500");
  ASSERT_EQ(lib().USB_Open(2), 0u);
  const FtHandle h = lib().card(2).slot.Handle;
  fake.set_devices({"Orx2500_B"});  // card A unplugged: the list shrinks
  std::uint32_t count = 0;
  ASSERT_EQ(lib().USB_ListDevices(count), 0u);
  EXPECT_EQ(lib().card(2).slot.Handle, h);
  // Listing rewrites the index but not the handle. The remaining device now belongs to slot 1, so
  // slot 2 holds 99 while its open handle stays usable for closing.
  EXPECT_EQ(lib().card(2).slot.DeviceIndex, 99u);
}

}  // namespace
}  // namespace orx
