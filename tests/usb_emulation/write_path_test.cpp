// One FT_Write through the real backend to a chip that pushes back: large
// writes arrive whole, a slow link completes, a chip that stops taking data
// ends the write within the limit with the exact count, and the card then
// receives exactly what the count says. Each case on a host controller with
// scatter-gather and on one without (libusb then cuts transfers into 16 KiB
// URBs).
#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <tuple>
#include <vector>

#include "tests/usb_emulation/emulation_fixture.h"

namespace orx {
namespace {

using emulation::DeviceProfile;
using emulation::Ft232hModel;
using emulation::HostController;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kMiB = 1u << 20;
// Hang guards: far beyond what any of these writes takes on a loaded machine.
constexpr std::chrono::seconds kGuard{60};

struct Host {
  const char* name;
  HostController controller;
};
void PrintTo(const Host& h, std::ostream* os) { *os << h.name; }

class WritePath : public test::EmulatedCards, public ::testing::WithParamInterface<Host> {
 protected:
  WritePath() : EmulatedCards(GetParam().controller) {}

  // Plugs a card whose FPGA reads synchronous FIFO data, after the reset.
  void plug_reset_card(DeviceProfile profile = test::card_chip("Orx2500_E_SN322_M8")) {
    plug({profile});
    ASSERT_EQ(driver->open(0, handle), FT_OK);
    for (const BitModeStep& step : CARD_CHIP.reset_pulse()) driver->set_bit_mode(handle, step.mask, step.mode);
    ASSERT_EQ(driver->set_bit_mode(handle, CARD_CHIP.fifo_mask, FT_BITMODE_SYNC_FIFO), FT_OK);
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

  // One write on a thread of its own, pulled out of the bus if it hangs.
  FT_STATUS guarded_write(const std::vector<std::uint8_t>& bytes, std::uint32_t& written) {
    return test::within(
        kGuard,
        [&] { return driver->write(handle, bytes.data(), static_cast<std::uint32_t>(bytes.size()), written); },
        [&] { device().unplug_now(); });
  }

  std::uint64_t taken() { return chip(0, [](const Ft232hModel& c) { return c.out_taken(); }); }
  std::uint64_t to_card() { return chip(0, [](const Ft232hModel& c) { return c.fifo_bytes(); }); }

  FtHandle handle = 0;
};

TEST_P(WritePath, LargeWriteReachesTheCardWhole) {
  plug_reset_card();
  const std::vector<std::uint8_t> frame = bank_frame(1'800'000);  // 3.6 MB
  std::uint32_t written = 0;
  ASSERT_EQ(guarded_write(frame, written), FT_OK);
  EXPECT_EQ(written, frame.size());
  const std::vector<std::uint16_t> bank = chip(0, [](const Ft232hModel& c) { return c.card().banks()[0]; });
  ASSERT_EQ(bank.size(), 1'800'000u);
  EXPECT_EQ(bank[0], frame[4] | (frame[5] << 8));
  EXPECT_EQ(bank[1'799'999], frame[4 + 2 * 1'799'999] | (frame[5 + 2 * 1'799'999] << 8));
  EXPECT_EQ(chip(0, [](const Ft232hModel& c) { return c.card().malformed_frames(); }), 0u);
}

TEST_P(WritePath, RegisterFrameReachesTheCard) {
  plug_reset_card();
  const std::vector<std::uint8_t> frame = {0, 0, 0, 7, 4, 3, 2, 1};
  std::uint32_t written = 0;
  ASSERT_EQ(guarded_write(frame, written), FT_OK);
  EXPECT_EQ(written, 8u);
  EXPECT_EQ(chip(0, [](const Ft232hModel& c) { return c.card().regs()[7]; }), 0x01020304u);
}

TEST_P(WritePath, SlowLinkCompletesAWriteLongerThanTheLimit) {
  // A card that takes 0.5 MB/s (a full-speed hub, USB through a virtual
  // machine): 3.5 MB take 7 s, longer than the 5 s one transfer may take.
  plug_reset_card();
  device().set_card_pace(0.5e6);
  const std::vector<std::uint8_t> frame = bank_frame(1'750'000);
  std::uint32_t written = 0;
  const auto start = Clock::now();
  EXPECT_EQ(guarded_write(frame, written), FT_OK);
  EXPECT_EQ(written, frame.size());
  EXPECT_GT(Clock::now() - start, LibftdiDriver::kDefaultWriteLimit);  // it did take longer than one limit
  device().set_card_pace(std::numeric_limits<double>::infinity());
  EXPECT_EQ(chip(0, [](const Ft232hModel& c) { return c.card().banks()[0].size(); }), 1'750'000u);
}

TEST_P(WritePath, StalledCardEndsTheWriteWithinTheLimitAndGetsExactlyTheCount) {
  write_limit = std::chrono::milliseconds(1500);
  plug_reset_card();
  const std::vector<std::uint8_t> frame = bank_frame(1'800'000);
  const std::uint64_t card_before = to_card();
  // The FPGA reads part of the frame, inside the second megabyte, then stops.
  device().stop_card_after(1'500'000);
  const std::uint64_t taken_before = taken();
  std::uint32_t written = 12345;
  const auto start = Clock::now();
  const FT_STATUS st = guarded_write(frame, written);
  EXPECT_EQ(st, std::uint32_t{FT_IO_ERROR});
  EXPECT_GE(Clock::now() - start, write_limit);
  EXPECT_EQ(written, taken() - taken_before);  // the packets the chip acknowledged
  EXPECT_GE(written, 1'500'000u);
  EXPECT_LE(written, 1'500'000u + Ft232hModel::kOutBufferSize);

  // The card reads again: it gets what the count says, nothing queued behind it.
  device().set_card_pace(std::numeric_limits<double>::infinity());
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(to_card() - card_before, written);
}

TEST_P(WritePath, TransferThatNeverComesBackAfterItsCancelStillEndsTheWrite) {
  write_limit = std::chrono::milliseconds(500);
  plug_reset_card();
  device().set_card_pace(0);
  device().set_discards_ignored(true);
  const std::vector<std::uint8_t> frame = bank_frame(1'800'000);
  device().clear_urb_stats();
  std::uint32_t written = 0;
  EXPECT_EQ(guarded_write(frame, written), std::uint32_t{FT_IO_ERROR});
  EXPECT_EQ(written, 0u);  // what the head took cannot be counted: it never came back
  // Every URB still queued was cancelled, not only the one in front.
  const emulation::UrbStats s = device().urb_stats();
  EXPECT_EQ(s.bulk_out_discards, s.bulk_out_sizes.size());
  EXPECT_GT(s.bulk_out_discards, 1u);
}

class WriteCut : public test::EmulatedCards, public ::testing::WithParamInterface<std::tuple<Host, std::uint32_t>> {
 protected:
  WriteCut() : EmulatedCards(std::get<0>(GetParam()).controller) {}
};

TEST_P(WriteCut, CountIsWhatReachedTheChipBeforeTheDeviceVanished) {
  plug({test::card_chip("Orx2500_E_SN322_M8")});
  FtHandle handle = 0;
  ASSERT_EQ(driver->open(0, handle), FT_OK);
  ASSERT_EQ(driver->set_bit_mode(handle, 0xFF, FT_BITMODE_SYNC_FIFO), FT_OK);
  std::vector<std::uint8_t> block(3'600'000);
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(i * 7);
  const std::uint32_t cut = std::get<1>(GetParam());
  device().unplug_after_out_bytes(cut);
  std::uint32_t written = 12345;
  const FT_STATUS st = test::within(
      kGuard, [&] { return driver->write(handle, block.data(), static_cast<std::uint32_t>(block.size()), written); },
      [&] { device().unplug_now(); });
  EXPECT_EQ(st, LibftdiDriver::kDeviceGone);
  EXPECT_EQ(written, cut);
  EXPECT_EQ(chip(0, [](const Ft232hModel& c) { return c.fifo_bytes(); }), cut);
  // The next write fails at once with nothing written.
  EXPECT_EQ(driver->write(handle, block.data(), 8, written), LibftdiDriver::kDeviceGone);
  EXPECT_EQ(written, 0u);
}

TEST_P(WritePath, UartSendsAtTheBaudRateAndATimedOutTransferCountsWhatWent) {
  // A chip whose EEPROM makes port A a UART sends what it gets at 9600 baud
  // (libftdi's at open), 960 bytes a second, out of a line no card reads.
  write_limit = std::chrono::milliseconds(1000);
  DeviceProfile uart = test::card_chip("Orx2500_E_SN322_M8");
  uart.eeprom.port_a = emulation::PORT_A_UART;
  plug_reset_card(uart);
  std::uint32_t written = 0;
  const std::vector<std::uint8_t> small(600, 0x11);
  ASSERT_EQ(guarded_write(small, written), FT_OK);  // the buffer takes it at once
  EXPECT_EQ(written, 600u);
  const std::vector<std::uint8_t> big(4000, 0x22);
  const std::uint64_t before = taken();
  EXPECT_EQ(guarded_write(big, written), std::uint32_t{FT_IO_ERROR});
  EXPECT_EQ(written, taken() - before);
  EXPECT_GT(written, 0u);
  EXPECT_LT(written, big.size());
  EXPECT_EQ(written % 512, 0u);  // whole packets
  EXPECT_EQ(to_card(), 0u);
  const std::uint64_t sent = chip(0, [](const Ft232hModel& c) { return c.uart_bytes() + c.out_buffered(); });
  EXPECT_EQ(sent, 600u + written);
}

// Faults of one transfer among several, on a host controller with
// scatter-gather, where one libusb transfer is one URB.
class TransferFault : public test::EmulatedCards, public ::testing::WithParamInterface<std::uint32_t> {
 protected:
  void plug_fifo_card() {
    plug({test::card_chip("Orx2500_E_SN322_M8")});
    ASSERT_EQ(driver->open(0, handle), FT_OK);
    ASSERT_EQ(driver->set_bit_mode(handle, 0xFF, FT_BITMODE_SYNC_FIFO), FT_OK);
    block.resize(3'600'000);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(i * 7);
  }
  FT_STATUS guarded_write(std::uint32_t& written) {
    return test::within(
        kGuard, [&] { return driver->write(handle, block.data(), static_cast<std::uint32_t>(block.size()), written); },
        [&] { device().unplug_now(); });
  }
  std::uint64_t taken() { return chip(0, [](const Ft232hModel& c) { return c.out_taken(); }); }

  FtHandle handle = 0;
  std::vector<std::uint8_t> block;
};

TEST_P(TransferFault, TransferCompletedShortEndsTheWriteAtItsCount) {
  // The chip ends one transfer early with a short packet and takes the ones
  // behind it whole: the write stops there, and nothing behind the short
  // transfer counts (what the card got beyond it is not the caller's data in order).
  plug_fifo_card();
  const std::uint32_t cut = GetParam();
  device().end_out_short_after(cut);
  std::uint32_t written = 12345;
  EXPECT_EQ(guarded_write(written), std::uint32_t{FT_IO_ERROR});
  EXPECT_EQ(written, cut);
  EXPECT_FALSE(device().unplugged());
}

TEST_P(TransferFault, BytesBehindAGapAfterACancelAreNotCounted) {
  // The card stops reading inside the write; at the time limit the host
  // cancels the transfers in flight, and a controller that moves on lets the
  // chip take the start of the later ones. Those bytes lie behind the gap the
  // stalled transfer left: the count ends where the stalled one stopped.
  write_limit = std::chrono::milliseconds(800);
  plug_fifo_card();
  const std::uint32_t stop = GetParam();
  device().stop_card_after(stop);
  device().set_cancel_gap(100'000);
  const std::uint64_t before = taken();
  std::uint32_t written = 12345;
  EXPECT_EQ(guarded_write(written), std::uint32_t{FT_IO_ERROR});
  EXPECT_GE(written, stop);
  EXPECT_LE(written, stop + Ft232hModel::kOutBufferSize);
  EXPECT_GT(taken() - before, std::uint64_t{written} + 100'000);  // the gap's bytes did go
}

// Inside the first transfer, inside the second (both on whole packets).
INSTANTIATE_TEST_SUITE_P(Cuts, TransferFault, ::testing::Values(512u * 600, kMiB + 512u * 100));

const Host kHosts[] = {{"scatter_gather", {true}}, {"no_scatter_gather", {false}}};
INSTANTIATE_TEST_SUITE_P(Hosts, WritePath, ::testing::ValuesIn(kHosts),
                         [](const auto& info) { return std::string(info.param.name); });
// In the first transfer, at a transfer's end, inside a later one.
INSTANTIATE_TEST_SUITE_P(Cuts, WriteCut,
                         ::testing::Combine(::testing::ValuesIn(kHosts),
                                            ::testing::Values(0u, 1u, kMiB - 1, kMiB, kMiB + kMiB / 2, 3 * kMiB + 5)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  std::to_string(std::get<1>(info.param));
                         });

}  // namespace
}  // namespace orx
