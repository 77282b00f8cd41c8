// The card API through the real backend: what reaches the card behind the
// emulated chip is what the simulator's card receives from the same calls.
#include <gtest/gtest.h>

#include <vector>

#include "card/card_open.h"
#include "card/clock_synth.h"
#include "card/multi_segment.h"
#include "card/playback.h"
#include "card/register_frame.h"
#include "card/single_segment.h"
#include "tests/usb_emulation/emulation_fixture.h"

namespace orx {
namespace {

using emulation::DeviceProfile;
using emulation::Ft232hModel;

class CardApi : public test::EmulatedCards {};

std::vector<Sample> ramp(std::size_t n, unsigned step) {
  std::vector<Sample> s(n);
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<Sample>((i * step) % 4096);
  return s;
}

TEST_F(CardApi, ResetPulseAndPowerDownReachTheCardThroughTheCbusPins) {
  plug_cards({"Orx2500_E_SN322_M8"});
  ASSERT_EQ(lib().Open(1), 0u);
  EXPECT_EQ(chip(0, [](const Ft232hModel& c) { return c.card().fpga_resets(); }), 0u);

  ASSERT_EQ(lib().Reset_FPGA(1), 0u);
  EXPECT_EQ(chip(0, [](const Ft232hModel& c) { return c.card().fpga_resets(); }), 1u);
  EXPECT_EQ(chip(0, [](const Ft232hModel& c) { return c.bit_mode(); }), FT_BITMODE_SYNC_FIFO);
  ASSERT_EQ(lib().Write_Reg(1, 7, 0x0A), 0u);
  EXPECT_EQ(chip(0, [](const Ft232hModel& c) { return c.card().regs()[7]; }), 0x0Au);

  // Power-down drives every CBUS line low: the card loses its supply and its
  // FPGA reads nothing more (what becomes of the bytes the chip then holds
  // is the board's business).
  ASSERT_EQ(lib().PWR_DWN(1), 0u);
  EXPECT_FALSE(chip(0, [](const Ft232hModel& c) { return c.card().powered(); }));
  const std::uint64_t to_card = chip(0, [](const Ft232hModel& c) { return c.fifo_bytes(); });
  ASSERT_EQ(lib().Write_Reg(1, 7, 0x0B), 0u);  // the chip's buffer takes it
  EXPECT_EQ(chip(0, [](const Ft232hModel& c) { return c.fifo_bytes(); }), to_card);
  // The next reset pulse brings it back.
  ASSERT_EQ(lib().Reset_FPGA(1), 0u);
  EXPECT_TRUE(chip(0, [](const Ft232hModel& c) { return c.card().powered(); }));
  EXPECT_EQ(chip(0, [](const Ft232hModel& c) { return c.card().fpga_resets(); }), 2u);
  EXPECT_EQ(lib().Close(1), 0u);
}

TEST_F(CardApi, InitializeClockAndDownloadsLeaveTheSimulatorsState) {
  plug_cards({"Orx2500_E_SN322_M8", "Orx2500_Z_Orx41B_SN243_M16"});
  // Large enough that every bank frame of card 1 spans several USB transfers.
  std::vector<Sample> big = ramp(5'000'000, 7);
  std::vector<Sample> seg_a = ramp(4096, 1), seg_b = ramp(1024, 3), seg_c = ramp(2000, 11);
  expect_same_as_simulator([&](CardLibrary& cards) {
    std::vector<Sample> wave = big;  // a download may rewrite its samples
    ASSERT_EQ(cards.Open(1), 0u);
    ASSERT_EQ(cards.Initialize(1), 0u);
    EXPECT_GT(cards.SetClkRate(1, 1.5e9), 0.0);
    EXPECT_EQ(cards.CreateSingleSegment(1, 1, static_cast<std::uint32_t>(wave.size()), 0, 2047, 2047,
                                          wave.data(), 1),
              0u);
    const SegmentRecord records[] = {{seg_a.data(), 4096, 2, 0}, {seg_b.data(), 1024, 1, 1},
                                     {seg_c.data(), 2000, 3, 0}};
    EXPECT_EQ(cards.CreateSegments(1, 2, 3, 2047, 2047, records, true), 0u);
    EXPECT_EQ(cards.Run(1, 1), 0u);

    std::vector<Sample> wave2 = seg_a;
    ASSERT_EQ(cards.Open(2), 0u);
    ASSERT_EQ(cards.Initialize(2), 0u);
    EXPECT_GT(cards.SetClkRate(2, 3.0e9), 0.0);
    EXPECT_EQ(cards.CreateSingleSegment(2, 1, 4096, 5, 100, 200, wave2.data(), 0), 0u);
    EXPECT_EQ(cards.CreateSegments(2, 1, 3, 2047, 2047, records, false), 0u);
    EXPECT_EQ(cards.Run(2, 1), 0u);
    EXPECT_EQ(cards.Stop(2), 0u);
    EXPECT_EQ(cards.Close(2), 0u);
  });
  // The state compared is a working card's.
  EXPECT_EQ(chip(0, [](const Ft232hModel& c) { return c.card().run_starts(); }), 1u);
  EXPECT_EQ(chip(0, [](const Ft232hModel& c) { return c.card().banks()[0].size(); }), (5'000'000u + 1024) / 4);
  EXPECT_EQ(chip(0, [](const Ft232hModel& c) { return c.card().malformed_frames(); }), 0u);
  EXPECT_EQ(chip(1, [](const Ft232hModel& c) { return c.card().segment_codes().size(); }), 7u);
}

TEST_F(CardApi, FourByteReadTakesTheFirstByteAsTheMostSignificant) {
  plug_cards({"Orx2500_E_SN322_M8"});
  ASSERT_EQ(lib().Open(1), 0u);
  device().queue_upstream({0x12, 0x34, 0x56, 0x78, 0x9A});
  std::uint32_t rx = 0, tx = 9, event = 9;
  ASSERT_EQ(lib().FIFO_Status(1, rx, tx, event), 0u);
  EXPECT_EQ(rx, 5u);
  EXPECT_EQ(tx, 0u);
  EXPECT_EQ(event, 0u);
  std::uint32_t word = 0;
  ASSERT_EQ(lib().Read_Word(1, word), 0u);
  EXPECT_EQ(word, 0x12345678u);
  ASSERT_EQ(lib().FIFO_Status(1, rx, tx, event), 0u);
  EXPECT_EQ(rx, 1u);
  EXPECT_EQ(lib().Close(1), 0u);
}

}  // namespace
}  // namespace orx
