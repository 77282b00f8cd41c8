// Several cards of different models on one bus: each card receives exactly
// what it would receive alone for the same commands, whatever the other card
// is, was opened after it, or is doing in between.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "card/card_model.h"
#include "card/card_open.h"
#include "card/card_library.h"
#include "card/clock_synth.h"
#include "card/multi_segment.h"
#include "card/playback.h"
#include "card/single_segment.h"
#include "card/usb_link.h"
#include "tests/support/card_fixture.h"

namespace orx {
namespace {

using test::Call;
using test::CallRecord;

struct Pair {
  std::string first, second;  // model names of cards 1 and 2
};

std::vector<Pair> mixed_pairs() {
  std::vector<Pair> out;
  for (const CardModel& a : card_models())
    for (const CardModel& b : card_models())
      if (&a != &b) out.push_back({std::string(a.name), std::string(b.name)});
  return out;
}

std::vector<Sample> ramp(std::size_t n, Sample from) {
  std::vector<Sample> s(n);
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<Sample>((from + 7 * i) & 0xFFF);
  return s;
}

class MixedPair : public test::CardFixture, public ::testing::WithParamInterface<Pair> {
 protected:
  // What one card's device receives: the calls made on its handle (mode
  // changes, writes, reads), in order.
  std::vector<CallRecord> traffic_of(std::uint32_t dev) const {
    std::vector<CallRecord> out;
    for (const CallRecord& c : fake.calls()) {
      const bool on_handle = c.call == Call::GetBitMode || c.call == Call::SetBitMode || c.call == Call::Write ||
                             c.call == Call::Read || c.call == Call::Open || c.call == Call::Close;
      if (on_handle && c.dev == dev) out.push_back(c);
    }
    return out;
  }

  // The commands for card 1: open, initialize, a clock, a download of each
  // kind on its own layout, run with a trigger, marker-2 debug, trigger source.
  void card_one_open() { ASSERT_EQ(lib().Open(1), 0u); }
  void card_one_rest() {
    ASSERT_EQ(lib().Initialize(1), 0u);
    lib().SetClkRate(1, 1.0e9);
    std::vector<Sample> wave = ramp(256, 100);
    ASSERT_EQ(lib().CreateSingleSegment(1, 1, 256, 2, 2047, 2047, wave.data(), 1), 0u);
    const std::vector<Sample> a = ramp(64, 5), b = ramp(96, 900);
    const SegmentRecord segs[] = {{a.data(), 64, 3, 0}, {b.data(), 96, 1, 1}};
    ASSERT_EQ(lib().CreateSegments(1, 2, 2, 0, 4095, segs, true), 0u);
    lib().Run(1, 1);
    lib().Debug(1, 1);
    lib().SelExtTrig(1, 1);
  }
};

TEST_P(MixedPair, CardOneReceivesWhatItWouldAlone) {
  const CardModel& first = test::model_named(GetParam().first);
  const CardModel& second = test::model_named(GetParam().second);

  attach({std::string(first.example_description)});
  lib().SetDescription("Orx2500");
  card_one_open();
  card_one_rest();
  const std::vector<CallRecord> alone = traffic_of(0);
  ASSERT_GT(alone.size(), 1000u);

  attach({std::string(first.example_description), std::string(second.example_description)});
  lib().SetDescription("Orx2500");
  // Card 2 is opened after card 1 and keeps busy in between: its model,
  // clock, run bit and download must not reach card 1.
  card_one_open();
  ASSERT_EQ(lib().Open(2), 0u);
  ASSERT_EQ(lib().Initialize(2), 0u);
  lib().SetClkRate(2, 2.5e9);
  lib().Run(2, 0);
  lib().Debug(2, 1);
  std::vector<Sample> other = ramp(512, 3000);
  ASSERT_EQ(lib().CreateSingleSegment(2, 2, 512, 0, 100, 200, other.data(), 0), 0u);
  card_one_rest();
  lib().SelExtTrig(2, 0);

  const std::vector<CallRecord> paired = traffic_of(0);
  ASSERT_EQ(paired.size(), alone.size());
  for (std::size_t i = 0; i < alone.size(); ++i) {
    ASSERT_EQ(paired[i].call, alone[i].call) << i;
    ASSERT_EQ(paired[i].bytes, alone[i].bytes) << "call " << i;
    ASSERT_EQ(paired[i].mask, alone[i].mask) << i;
    ASSERT_EQ(paired[i].mode, alone[i].mode) << i;
  }
  EXPECT_EQ(lib().card(1).record.model, &first);
  EXPECT_EQ(lib().card(2).record.model, &second);
}

INSTANTIATE_TEST_SUITE_P(EveryModelAsCardOne, MixedPair, ::testing::ValuesIn(mixed_pairs()),
                         [](const auto& info) { return info.param.first + "_then_" + info.param.second; });

// The two runs that found the fault, on the recording fake: the model and the
// clock of card 1 are card 1's even though card 2 was opened after it.
class MixedPairs : public test::CardFixture {
 protected:
  // Both cards opened, card 2 last; card 1 initialized.
  void open_both(std::string first, std::string second) {
    attach({std::move(first), std::move(second)});
    lib().SetDescription("Orx2500");
    ASSERT_EQ(lib().Open(1), 0u);
    ASSERT_EQ(lib().Open(2), 0u);
    ASSERT_EQ(lib().Initialize(1), 0u);
  }
};

TEST_F(MixedPairs, ClockAndCalibrationFollowTheCardsOwnModel) {
  open_both("Orx2500_Z_Orx41X2_SN369_M16", "Orx2500_Z_Orxel_SN0936_M8");
  EXPECT_EQ(lib().SetClkRate(1, 1.0e9), 4.0e9);  // the Orx4200 board's fixed clock, not the Orxel's half rate
  EXPECT_EQ(lib().card(1).record.PLL_Shadow[0] >> 15 & 0xFFFF, 400u);       // INT 400
  EXPECT_EQ(lib().card(1).record.PLL_Shadow[4] >> 20 & 0x7, 0u);             // k 0: 4.0 GHz

  open_both("Orx2500_E_SN253_M8", "Orx2500_Z_Orx41B_SN0243_M16");
  lib().SetClkRate(1, 2.0e9);
  // The 2.5 GS/s table of SN253 at 2.0 GHz is 0x22: both channels 2.
  EXPECT_EQ(lib().card(1).record.ShadowRegs[3] & 0xF000u, 0xA000u);
  EXPECT_EQ(lib().card(1).record.Calibration.Current_Cal_2G5[0].Freq, 2800000000u);
  EXPECT_EQ(lib().card(1).record.Calibration.Current_Cal_4G[0].Freq, 0u);
}

}  // namespace
}  // namespace orx
