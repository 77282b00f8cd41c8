// Large writes go out as several bulk transfers kept queued, one status per
// write as the driver seam has it, and a count that is exact when one fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "tests/usb_emulation/emulation_fixture.h"

namespace orx {
namespace {

using emulation::DeviceProfile;
using emulation::Ft232hModel;

constexpr std::uint32_t kMiB = 1u << 20;

class WritePath : public test::EmulatedCards {
 protected:
  void SetUp() override {
    plug_cards({"Orx2500_E_SN322_M8"});
    ASSERT_EQ(driver->open(0, handle), FT_OK);
    // The FPGA reset, then synchronous FIFO mode: the card takes data.
    for (std::uint8_t mask : {0xF8, 0xFC, 0xF8}) driver->set_bit_mode(handle, mask, FT_BITMODE_CBUS_BITBANG);
    ASSERT_EQ(driver->set_bit_mode(handle, 0xFF, FT_BITMODE_SYNC_FIFO), FT_OK);
  }

  // End_Addr_Reg = `words` as one write, then a bank frame of that many words.
  std::vector<std::uint8_t> bank_frame(std::uint32_t words) {
    const std::uint8_t end_addr[8] = {0, 0, 0, 2, static_cast<std::uint8_t>(words), static_cast<std::uint8_t>(words >> 8),
                                      static_cast<std::uint8_t>(words >> 16), 0};
    std::uint32_t written = 0;
    EXPECT_EQ(driver->write(handle, end_addr, 8, written), FT_OK);
    std::vector<std::uint8_t> frame(4 + 2 * std::size_t{words} + 2);
    frame[3] = 11;
    for (std::size_t i = 4; i < frame.size(); ++i) frame[i] = static_cast<std::uint8_t>(i * 13);
    return frame;
  }

  FtHandle handle = 0;
};

TEST_F(WritePath, LargeWriteKeepsSeveralMegabyteTransfersQueued) {
  const std::vector<std::uint8_t> frame = bank_frame(1'800'000);  // 3.6 MB
  device().clear_urb_stats();
  std::uint32_t written = 0;
  ASSERT_EQ(driver->write(handle, frame.data(), static_cast<std::uint32_t>(frame.size()), written), FT_OK);
  EXPECT_EQ(written, frame.size());

  const emulation::UrbStats s = device().urb_stats();
  const std::uint32_t rest = static_cast<std::uint32_t>(frame.size()) - 3 * kMiB;
  EXPECT_EQ(s.bulk_out_sizes, (std::vector<std::uint32_t>{kMiB, kMiB, kMiB, rest}));
  EXPECT_EQ(s.max_bulk_out_in_flight, std::size_t{LibftdiDriver::kWritesInFlight});
  EXPECT_GE(LibftdiDriver::kWritesInFlight, 2u);
  // The card put the frame together from the transfers.
  const std::vector<std::uint16_t> bank = chip(0, [](const Ft232hModel& c) { return c.card().banks()[0]; });
  ASSERT_EQ(bank.size(), 1'800'000u);
  EXPECT_EQ(bank[1'799'999], frame[4 + 2 * 1'799'999] | (frame[5 + 2 * 1'799'999] << 8));
  EXPECT_EQ(chip(0, [](const Ft232hModel& c) { return c.card().malformed_frames(); }), 0u);
}

TEST_F(WritePath, SmallWriteIsOneTransfer) {
  const std::uint8_t frame[8] = {0, 0, 0, 7, 4, 3, 2, 1};
  device().clear_urb_stats();
  std::uint32_t written = 0;
  ASSERT_EQ(driver->write(handle, frame, 8, written), FT_OK);
  EXPECT_EQ(written, 8u);
  EXPECT_EQ(device().urb_stats().bulk_out_sizes, std::vector<std::uint32_t>{8});
  EXPECT_EQ(chip(0, [](const Ft232hModel& c) { return c.card().regs()[7]; }), 0x01020304u);
}

class WriteCut : public WritePath, public ::testing::WithParamInterface<std::uint32_t> {};

TEST_P(WriteCut, CountIsWhatReachedTheChipBeforeTheDeviceVanished) {
  const std::vector<std::uint8_t> frame = bank_frame(1'800'000);
  const std::uint32_t size = static_cast<std::uint32_t>(frame.size());
  const std::uint32_t cut = GetParam();
  device().unplug_after_out_bytes(cut);
  const std::uint64_t before = chip(0, [](const Ft232hModel& c) { return c.fifo_bytes(); });
  std::uint32_t written = 12345;
  EXPECT_EQ(driver->write(handle, frame.data(), size, written), std::uint32_t{FT_IO_ERROR});
  EXPECT_EQ(written, cut);
  EXPECT_EQ(chip(0, [](const Ft232hModel& c) { return c.fifo_bytes(); }) - before, cut);
  // The next write fails at once with nothing written.
  EXPECT_EQ(driver->write(handle, frame.data(), 8, written), std::uint32_t{FT_IO_ERROR});
  EXPECT_EQ(written, 0u);
}

// In the first transfer, at a transfer's end, inside a later one.
INSTANTIATE_TEST_SUITE_P(Cuts, WriteCut, ::testing::Values(0u, 1u, kMiB - 1, kMiB, kMiB + kMiB / 2, 3 * kMiB + 5));

}  // namespace
}  // namespace orx
