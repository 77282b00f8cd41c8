// What the card record says a channel holds, against what the simulated card's
// memory decodes to: set by an accepted download, untouched by a refused one,
// forgotten when the card loses its memory or its waveform registers.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "card/channel_image.h"
#include "card/multi_segment.h"
#include "card/registers.h"
#include "tests/simulator/sim_fixture.h"

namespace orx {
namespace {

constexpr const char* ORX2500 = "Orx2500_E_SN322_M8";
constexpr const char* ORX4100 = "Orx2500_Z_Orx41B_SN0243_M16";

std::vector<Sample> ramp(std::size_t n, Sample from) {
  std::vector<Sample> s(n);
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<Sample>((from + 13 * i) & 0x7FF);
  return s;
}

class ChannelImages : public test::SimFixture {
 protected:
  void bring_up(const char* description) {
    attach({description});
    ASSERT_EQ(lib().Open(1), 0u);
    ASSERT_EQ(lib().Initialize(1), 0u);
    ASSERT_GT(lib().SetClkRate(1, 1.0e9), 0.0);
  }
  const ChannelImage& image(std::size_t index) { return lib().card(1).record.channel_images.at(index); }

  // The samples the simulated card's memory holds for `channel` after the
  // begin pad (14 plane words), `count` of them.
  std::vector<std::uint16_t> card_holds(std::size_t channel_index, std::size_t count) {
    const auto images = card().channel_images();
    const std::size_t per_word = card().kind().four_gs ? 8 : 4;
    const auto& mem = images.at(channel_index);
    if (mem.size() < 14 * per_word + count) return {};
    return {mem.begin() + static_cast<std::ptrdiff_t>(14 * per_word),
            mem.begin() + static_cast<std::ptrdiff_t>(14 * per_word + count)};
  }

  void download_single(std::int32_t channel, std::vector<Sample> samples) {
    ASSERT_EQ(lib().CreateSingleSegment(1, channel, static_cast<std::uint32_t>(samples.size()), 3, 2047, 2047,
                                        samples.data(), 0),
              0u);
  }
};

TEST_F(ChannelImages, EachChannelHoldsItsLastAcceptedSingleSegment) {
  bring_up(ORX2500);
  const auto one = ramp(256, 5);
  const auto two = ramp(512, 900);
  download_single(1, one);
  download_single(2, two);

  ASSERT_EQ(image(0).content, ChannelContent::SingleSegment);
  ASSERT_EQ(image(0).segments.size(), 1u);
  EXPECT_EQ(*image(0).segments[0].samples, one);
  EXPECT_EQ(image(0).segments[0].loops, 3u);
  EXPECT_EQ(image(0).clock_hz, lib().card(1).record.clock_hz);
  EXPECT_EQ(image(0).source, kUnnamedDownloadSource);
  ASSERT_EQ(image(1).content, ChannelContent::SingleSegment);
  EXPECT_EQ(*image(1).segments[0].samples, two);
  // The record says what the card's memory decodes to.
  EXPECT_EQ(card_holds(0, one.size()), one);
  EXPECT_EQ(card_holds(1, two.size()), two);

  lib().name_download_source(1, 2, "square.txt");
  EXPECT_EQ(image(1).source, "square.txt");
  EXPECT_EQ(image(0).source, kUnnamedDownloadSource);
}

TEST_F(ChannelImages, ARefusedDownloadLeavesImageAndMemoryAsTheyWere) {
  bring_up(ORX2500);
  const auto kept = ramp(256, 40);
  download_single(1, kept);
  auto too_short = ramp(3, 0);
  EXPECT_EQ(lib().CreateSingleSegment(1, 1, 3, 1, 0, 0, too_short.data(), 0), ST_DOWNLOAD_REFUSED);
  const SegmentRecord bad{nullptr, 0, 1, 0};
  EXPECT_EQ(lib().CreateSegments(1, 1, 1, 0, 0, &bad, false), ST_DOWNLOAD_REFUSED);

  ASSERT_EQ(image(0).content, ChannelContent::SingleSegment);
  EXPECT_EQ(*image(0).segments[0].samples, kept);
  EXPECT_EQ(card_holds(0, kept.size()), kept);
}

TEST_F(ChannelImages, ASequenceKeepsItsSegmentsInOrder) {
  bring_up(ORX2500);
  const auto a = ramp(64, 1);
  const auto b = ramp(128, 300);
  const std::vector<SegmentRecord> segs{{a.data(), 64, 2, 0}, {b.data(), 128, 1, 1}};
  ASSERT_EQ(lib().CreateSegments(1, 2, 2, 2047, 2047, segs.data(), true), 0u);

  ASSERT_EQ(image(1).content, ChannelContent::Sequence);
  ASSERT_EQ(image(1).segments.size(), 2u);
  EXPECT_EQ(*image(1).segments[0].samples, a);
  EXPECT_EQ(image(1).segments[0].loops, 2u);
  EXPECT_FALSE(image(1).segments[0].waits_for_trigger);
  EXPECT_EQ(*image(1).segments[1].samples, b);
  EXPECT_TRUE(image(1).segments[1].waits_for_trigger);
  EXPECT_TRUE(image(1).loop_forever);
  EXPECT_EQ(image(1).total_samples(), 192u);
  EXPECT_EQ(image(0).content, ChannelContent::Nothing);
  std::vector<Sample> stream = a;
  stream.insert(stream.end(), b.begin(), b.end());
  EXPECT_EQ(card_holds(1, stream.size()), stream);
}

TEST_F(ChannelImages, AFourGigasampleBoardKeepsItsOneChannelFirst) {
  bring_up(ORX4100);
  const auto s = ramp(512, 77);
  download_single(2, s);
  ASSERT_EQ(image(0).content, ChannelContent::SingleSegment);
  EXPECT_EQ(*image(0).segments[0].samples, s);
  EXPECT_EQ(image(1).content, ChannelContent::Nothing);
  EXPECT_EQ(card_holds(0, s.size()), s);
}

// Ways the card stops holding what was sent; `memory_survives` says whether
// the simulated memory keeps the words (only the waveform registers go).
struct LossCase {
  const char* name;
  std::function<void(CardLibrary&)> act;
  bool memory_survives;
};

class ChannelImageLoss : public ChannelImages, public ::testing::WithParamInterface<LossCase> {};

TEST_P(ChannelImageLoss, TheRecordForgetsBothChannels) {
  bring_up(ORX2500);
  const auto s = ramp(256, 9);
  download_single(1, s);
  download_single(2, s);
  GetParam().act(lib());
  EXPECT_EQ(image(0).content, ChannelContent::Nothing);
  EXPECT_EQ(image(1).content, ChannelContent::Nothing);
  EXPECT_TRUE(image(0).segments.empty());
  if (GetParam().memory_survives) {
    // The words are still there, but nothing tells the sequencer where they are.
    EXPECT_EQ(card().regs()[Last_QDR_CNT], 0u);
  } else {
    EXPECT_TRUE(card_holds(0, 1).empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Ways, ChannelImageLoss,
    ::testing::Values(LossCase{"power_down", [](CardLibrary& l) { l.PWR_DWN(1); }, false},
                      LossCase{"initialize", [](CardLibrary& l) { ASSERT_EQ(l.Initialize(1), 0u); }, true},
                      LossCase{"fpga_reset", [](CardLibrary& l) { ASSERT_EQ(l.Reset_FPGA(1), 0u); }, true},
                      LossCase{"power_down_then_up",
                               [](CardLibrary& l) {
                                 l.PWR_DWN(1);
                                 ASSERT_EQ(l.Initialize(1), 0u);
                               },
                               false},
                      LossCase{"raw_code_table",
                               [](CardLibrary& l) {
                                 const SegmentCode code = 0x0000000800080002ull;
                                 ASSERT_EQ(l.Write_SegCode(1, &code, 0), 0u);
                                 ASSERT_EQ(l.Write_Reg(1, Last_QDR_CNT, 0), 0u);
                               },
                               true}),
    [](const auto& info) { return std::string(info.param.name); });

// After a reset the record and the memory agree: the words are still there,
// the record counts them, and nothing plays them (the card runs with Ctrl_Reg 0).
TEST_F(ChannelImages, AResetLeavesTheSamplesInMemoryUnplayedAndTheCardStopped) {
  bring_up(ORX2500);
  const auto s = ramp(256, 9);
  download_single(1, s);
  ASSERT_EQ(lib().Run(1, true), 0u);
  ASSERT_TRUE(lib().view(1).running);
  ASSERT_EQ(lib().Reset_FPGA(1), 0u);
  EXPECT_FALSE(card().ctrl().run);
  EXPECT_FALSE(lib().view(1).running);  // the shadow still has the run bit: the card does not
  EXPECT_TRUE(lib().view(1).external_trigger);
  EXPECT_EQ(image(0).content, ChannelContent::Nothing);
  EXPECT_EQ(image(0).stranded_samples, 256u);
  EXPECT_EQ(image(1).stranded_samples, 0u);
  EXPECT_EQ(card_holds(0, s.size()), s);
  // An initialization keeps the count; a download replaces it; a power-down empties both.
  ASSERT_EQ(lib().Initialize(1), 0u);
  EXPECT_EQ(image(0).stranded_samples, 256u);
  download_single(1, s);
  EXPECT_EQ(image(0).stranded_samples, 0u);
  ASSERT_EQ(lib().Reset_FPGA(1), 0u);
  lib().PWR_DWN(1);
  EXPECT_EQ(image(0).stranded_samples, 0u);
  EXPECT_TRUE(card_holds(0, 1).empty());
}

TEST_F(ChannelImages, ADownloadToAPoweredDownCardLeavesTheRecordEmpty) {
  bring_up(ORX2500);
  lib().PWR_DWN(1);
  download_single(1, ramp(256, 1));  // status 0: nothing looks at the writes
  EXPECT_EQ(image(0).content, ChannelContent::Nothing);
  EXPECT_TRUE(card_holds(0, 1).empty());
}

// A raw Ctrl_Reg write that clocks the synthesizer's serial lines leaves the
// rate unknown; the next rate change programs every word and the card runs
// at what the record says.
struct RawCtrlCase {
  const char* name;
  std::uint32_t value;  // relative to the shadow: ORed in
  bool disturbs;
};
void PrintTo(const RawCtrlCase& c, std::ostream* os) { *os << c.name; }
class RawCtrlWrites : public ChannelImages, public ::testing::WithParamInterface<RawCtrlCase> {};

TEST_P(RawCtrlWrites, TheClockIsUnknownUntilTheNextRateChange) {
  const RawCtrlCase& c = GetParam();
  bring_up(ORX2500);
  const double before = lib().view(1).clock_hz;
  const std::uint32_t shadow = lib().view(1).shadows[Ctrl_Reg];
  ASSERT_EQ(lib().Write_Reg(1, Ctrl_Reg, c.value == 0x1F ? 0x1F : (shadow | c.value)), 0u);
  EXPECT_EQ(lib().view(1).clock_unknown, c.disturbs);
  EXPECT_EQ(lib().view(1).clock_hz, c.disturbs ? 0.0 : before);
  const double actual = lib().SetClkRate(1, 2.6e9);
  EXPECT_FALSE(lib().view(1).clock_unknown);
  EXPECT_EQ(lib().view(1).clock_hz, actual);
  EXPECT_NEAR(card().dac_rate_hz(), actual, 1.0);
}

INSTANTIATE_TEST_SUITE_P(Cases, RawCtrlWrites,
                         ::testing::Values(RawCtrlCase{"value_1f", 0x1F, true},
                                           RawCtrlCase{"rz_bits", 0x3, false},
                                           RawCtrlCase{"external_reference", 0x400, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ChannelImages, PowerDownOfAClosedCardForgetsNothing) {
  bring_up(ORX2500);
  download_single(1, ramp(256, 1));
  ASSERT_EQ(lib().Close(1), 0u);
  lib().PWR_DWN(1);
  EXPECT_EQ(image(0).content, ChannelContent::SingleSegment);
}

}  // namespace
}  // namespace orx
