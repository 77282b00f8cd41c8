#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>

#include "tests/simulator/sim_fixture.h"

namespace orx::sim {
namespace {

using test::SimFixture;

class Enumeration : public SimFixture {};

TEST_F(Enumeration, CardLibrarySkipsPlainDevicesInListOrder) {
  attach({"USB Serial Converter", "Orx2500_E_SN322_M8", "FT232H", "orx2500_Z_Orx41B_SN0243_M16"});
  EXPECT_EQ(lib().GetNumCards(), 2);
  EXPECT_EQ(lib().card(1).slot.DeviceIndex, 1u);
  EXPECT_EQ(lib().card(2).slot.DeviceIndex, 3u);
  EXPECT_EQ(lib().card(3).slot.DeviceIndex, 99u);
  ASSERT_EQ(lib().USB_Open(2), 0u);
  EXPECT_TRUE(sim->is_open(3));
  EXPECT_FALSE(sim->is_open(1));
}

TEST_F(Enumeration, DetailRecordLooksLikeAnFt232h) {
  attach({"Orx2500_E_SN322_M8", "Orx2500_E_SN323_M8"});
  FT_Device_Info_Node d0, d1;
  ASSERT_EQ(lib().GetCardDetails(1, d0), 0u);
  ASSERT_EQ(lib().GetCardDetails(2, d1), 0u);
  EXPECT_EQ(d0.Type, FT_DEVICE_232H);
  EXPECT_EQ(d0.ID, 0x04036014u);
  EXPECT_EQ(d0.Flags, std::uint32_t{FT_FLAGS_HISPEED});
  EXPECT_EQ(d0.ftHandle, FtHandle{0});
  EXPECT_STREQ(d0.Description, "Orx2500_E_SN322_M8");
  EXPECT_STRNE(d0.SerialNumber, d1.SerialNumber);
  EXPECT_GT(std::strlen(d0.SerialNumber), 0u);
  EXPECT_NE(d0.LocId, d1.LocId);

  ASSERT_EQ(lib().USB_Open(1), 0u);
  ASSERT_EQ(lib().GetCardDetails(1, d0), 0u);
  EXPECT_EQ(d0.Flags, std::uint32_t{FT_FLAGS_HISPEED | FT_FLAGS_OPENED});
  EXPECT_EQ(d0.ftHandle, lib().card(1).slot.Handle);
  EXPECT_NE(d0.ftHandle, FtHandle{0});
  ASSERT_EQ(lib().USB_Close(1), 0u);
  ASSERT_EQ(lib().GetCardDetails(1, d0), 0u);
  EXPECT_EQ(d0.Flags, std::uint32_t{FT_FLAGS_HISPEED});
}

TEST_F(Enumeration, PlainDeviceIsAFullSpeedSerialConverter) {
  attach({"USB Serial Converter"});
  FT_Device_Info_Node d;
  ASSERT_EQ(sim->get_device_info_detail(0, d), FT_OK);
  EXPECT_EQ(d.Type, FT_DEVICE_232R);
  EXPECT_EQ(d.Flags & FT_FLAGS_HISPEED, 0u);
  EXPECT_FALSE(sim->card(0).kind().is_card);
}

TEST_F(Enumeration, HandlesAreDistinctAndDieWithClose) {
  attach({"Orx2500_A", "Orx2500_B"});
  FtHandle a = 0, b = 0;
  ASSERT_EQ(sim->open(0, a), FT_OK);
  ASSERT_EQ(sim->open(1, b), FT_OK);
  EXPECT_NE(a, b);
  FtHandle again = 0;
  EXPECT_EQ(sim->open(0, again), FT_DEVICE_NOT_OPENED);  // already owned
  EXPECT_EQ(sim->open(2, again), FT_DEVICE_NOT_FOUND);
  ASSERT_EQ(sim->close(a), FT_OK);
  std::uint32_t rx, tx, ev, written;
  const std::uint8_t byte = 0;
  EXPECT_EQ(sim->get_status(a, rx, tx, ev), FT_INVALID_HANDLE);
  EXPECT_EQ(sim->write(a, &byte, 1, written), FT_INVALID_HANDLE);
  EXPECT_EQ(sim->close(a), FT_INVALID_HANDLE);
  ASSERT_EQ(sim->open(0, again), FT_OK);
  EXPECT_NE(again, a);  // a stale handle never comes back to life
}

TEST_F(Enumeration, DetailOfMissingIndexIsNotFound) {
  FT_Device_Info_Node d;
  EXPECT_EQ(sim->get_device_info_detail(1, d), FT_DEVICE_NOT_FOUND);
  // The card library's slot 99 for a card number above the count lands here.
  EXPECT_EQ(lib().USB_GetDetail(2), FT_DEVICE_NOT_FOUND);
}

TEST_F(Enumeration, LongDescriptionIsCutToTheField) {
  const std::string long_desc = "Orx2500_" + std::string(80, 'x');
  attach({long_desc});
  FT_Device_Info_Node d;
  ASSERT_EQ(sim->get_device_info_detail(0, d), FT_OK);
  EXPECT_EQ(std::strlen(d.Description), 63u);
  EXPECT_EQ(lib().GetNumCards(), 1);
}

TEST_F(Enumeration, ReadsReturnAtOnceWithNothingAndQueuesAreEmpty) {
  open_and_reset();
  std::uint32_t value = 0xDEADBEEF;
  EXPECT_EQ(lib().USB_ReadWord(1, value), 0u);
  EXPECT_EQ(value, 0u);
  std::uint8_t buf[4] = {1, 2, 3, 4};
  std::uint32_t got = 99;
  ASSERT_EQ(sim->read(lib().card(1).slot.Handle, buf, 4, got), FT_OK);
  EXPECT_EQ(got, 0u);
  std::uint32_t rx = 9, tx = 9, ev = 9;
  send({0, 0, 0, 7, 3, 0, 0, 0});
  EXPECT_EQ(lib().USB_GetFIFOStatus(1, rx, tx, ev), 0u);
  EXPECT_EQ(rx, 0u);
  EXPECT_EQ(tx, 0u);
  EXPECT_EQ(ev, 0u);
}

struct ListCase {
  const char* text;
  std::vector<std::string> devices;
};

class DeviceList : public ::testing::TestWithParam<ListCase> {};

TEST_P(DeviceList, SplitsAtCommasAndTrims) {
  EXPECT_EQ(SimulatedDriver::parse_device_list(GetParam().text), GetParam().devices);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DeviceList,
    ::testing::Values(ListCase{"", {}}, ListCase{"Orx2500_E_SN322_M8", {"Orx2500_E_SN322_M8"}},
                      ListCase{"Orx2500_A, USB Serial Converter ,Orx2500_B",
                               {"Orx2500_A", "USB Serial Converter", "Orx2500_B"}},
                      ListCase{",Orx2500_A,,", {"Orx2500_A"}}));

}  // namespace
}  // namespace orx::sim
