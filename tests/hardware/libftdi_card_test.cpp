// Needs a Velmar Orx card on the USB bus (built with -DORX_HARDWARE_TESTS=ON).
#include <gtest/gtest.h>

#include <cstring>
#include <strings.h>

#include "usb/libftdi_driver.h"

namespace orx {
namespace {

class CardOnTheBus : public ::testing::Test {
 protected:
  void SetUp() override {
    std::uint32_t count = 0;
    ASSERT_EQ(driver_->create_device_info_list(count), FT_OK);
    for (std::uint32_t i = 0; i < count; ++i) {
      FT_Device_Info_Node node;
      ASSERT_EQ(driver_->get_device_info_detail(i, node), FT_OK);
      if (strncasecmp(node.Description, "orx", 3) == 0) {
        index_ = i;
        return;
      }
    }
    FAIL() << "no Orx card among " << count << " FTDI devices";
  }

  std::unique_ptr<FtdiDriver> driver_ = make_libftdi_driver();
  std::uint32_t index_ = 0;
};

TEST_F(CardOnTheBus, OpenSyncFifoStatusClose) {
  FtHandle handle = 0;
  ASSERT_EQ(driver_->open(index_, handle), FT_OK);
  ASSERT_NE(handle, 0u);

  std::uint32_t count = 0;
  ASSERT_EQ(driver_->create_device_info_list(count), FT_OK);
  FT_Device_Info_Node node;
  ASSERT_EQ(driver_->get_device_info_detail(index_, node), FT_OK);
  EXPECT_TRUE(node.Flags & FT_FLAGS_OPENED);
  EXPECT_EQ(node.ftHandle, handle);
  EXPECT_EQ(driver_->open(index_, handle), FT_DEVICE_NOT_OPENED);

  std::uint8_t pins = 0;
  EXPECT_EQ(driver_->get_bit_mode(handle, pins), FT_OK);
  EXPECT_EQ(driver_->set_bit_mode(handle, 0xFF, FT_BITMODE_SYNC_FIFO), FT_OK);
  std::uint32_t rx = 0, tx = 0, event = 0;
  EXPECT_EQ(driver_->get_status(handle, rx, tx, event), FT_OK);
  EXPECT_EQ(tx, 0u);
  EXPECT_EQ(driver_->close(handle), FT_OK);
  EXPECT_EQ(driver_->close(handle), FT_INVALID_HANDLE);

  ASSERT_EQ(driver_->create_device_info_list(count), FT_OK);
  ASSERT_EQ(driver_->get_device_info_detail(index_, node), FT_OK);
  EXPECT_FALSE(node.Flags & FT_FLAGS_OPENED);
  EXPECT_EQ(node.ftHandle, 0u);
}

}  // namespace
}  // namespace orx
