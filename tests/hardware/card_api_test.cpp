// The card API against a real card: open, initialize, set the clock, download
// one waveform, run. Needs a card of the family on the USB bus and is built
// only with -DORX_HARDWARE_TESTS=ON; without a card every test fails at set-up.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "card/card_model.h"
#include "card/card_open.h"
#include "card/card_library.h"
#include "card/clock_synth.h"
#include "card/playback.h"
#include "card/registers.h"
#include "card/single_segment.h"
#include "card/usb_link.h"
#include "usb/libftdi_driver.h"

namespace orx {
namespace {

class RealCard : public ::testing::Test {
 protected:
  void SetUp() override {
    driver_ = make_libftdi_driver();
    library_ = std::make_unique<CardLibrary>(driver_.get());
    ASSERT_GT(lib().GetNumCards(), 0) << "no card whose USB description starts with Orx2500_";
    ASSERT_EQ(lib().Open(1), 0u);
    opened_ = true;
    FT_Device_Info_Node detail;
    ASSERT_EQ(lib().GetCardDetails(1, detail), 0u);
    description_ = device_text(detail.Description, sizeof detail.Description);
    EXPECT_TRUE(detail.Flags & FT_FLAGS_OPENED);
    // Data downloads need the high-speed link of the card's FT232H.
    EXPECT_TRUE(detail.Flags & FT_FLAGS_HISPEED) << description_ << " is not on a high-speed port";
  }

  void TearDown() override {
    if (opened_) {
      EXPECT_EQ(lib().Close(1), 0u);
    }
    library_.reset();
  }

  CardLibrary& lib() { return *library_; }

  void initialize_and_clock(double rate) {
    ASSERT_EQ(lib().Initialize(1), 0u);
    const auto plan = plan_clock_rate(rate, *lib().card(1).record.model);
    ASSERT_TRUE(plan.has_value());
    EXPECT_DOUBLE_EQ(lib().SetClkRate(1, rate), plan->result_hz);
  }

  void expect_link_idle() {
    std::uint32_t rx = 99, tx = 99, event = 99;
    ASSERT_EQ(lib().FIFO_Status(1, rx, tx, event), 0u);
    EXPECT_EQ(tx, 0u);  // every write was taken whole
  }

  std::unique_ptr<FtdiDriver> driver_;
  std::unique_ptr<CardLibrary> library_;
  std::string description_;
  bool opened_ = false;
};

TEST_F(RealCard, OpenSetsTheModelOfItsDescription) {
  EXPECT_EQ(lib().card(1).record.model, &card_model_for_description(description_)) << description_;
  EXPECT_EQ(lib().card(1).record.description, description_);
  EXPECT_NE(lib().GetSerialNumber(1), SERIAL_NOT_AVAILABLE) << description_;
}

TEST_F(RealCard, InitializeResetsTheFpgaAndWritesTheStartWords) {
  ASSERT_EQ(lib().Initialize(1), 0u);
  const std::array<std::uint32_t, 6> start = {0x00C80000, 0x80000141, 0x00015E42,
                                              0xE9000013, 0x619161DC, 0x00400005};
  EXPECT_EQ(lib().card(1).record.PLL_Shadow, start);
  EXPECT_EQ(lib().card(1).record.ShadowRegs[Ctrl_Reg], 0x0C000100u);
  EXPECT_EQ(lib().card(1).record.ShadowRegs[MRK2_Pos_Reg], 3u);
  expect_link_idle();
}

TEST_F(RealCard, SetClkRateProgramsTheRates) {
  for (double rate : {1.0e9, 2.5e9, 240e6}) {
    SCOPED_TRACE(rate);
    initialize_and_clock(rate);
  }
  expect_link_idle();
}

TEST_F(RealCard, DownloadsOneWaveformAndRuns) {
  initialize_and_clock(1.0e9);
  // One period of a sine over 4096 samples, mid-scale 2047.
  std::vector<Sample> samples(4096);
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<Sample>(
        std::lround(2047.5 + 2047.0 * std::sin(2 * std::numbers::pi * static_cast<double>(i) / 4096)));
  // Every write of the download must be accepted, not just the argument checks.
  ASSERT_EQ(lib().CreateSingleSegment(1, 1, 4096, 0, 2047, 2047, samples.data(), 1), 0u);
  EXPECT_EQ(lib().SelExtTrig(1, 0), 0u);
  EXPECT_EQ(lib().Run(1, 1), 0u);
  EXPECT_TRUE(lib().card(1).record.ShadowRegs[Ctrl_Reg] & ctrl::RUN);
  EXPECT_EQ(lib().Stop(1), 0u);
  EXPECT_FALSE(lib().card(1).record.ShadowRegs[Ctrl_Reg] & ctrl::RUN);
  expect_link_idle();
}

}  // namespace
}  // namespace orx
