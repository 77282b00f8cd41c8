// Round trips through the real card library: what Orx2500_* sends, decoded by
// the simulated card's FPGA model, must be what the caller asked for.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "card/calibration.h"
#include "card/card_open.h"
#include "card/clock_synth.h"
#include "card/multi_segment.h"
#include "card/playback.h"
#include "card/single_segment.h"
#include "tests/simulator/sim_fixture.h"

namespace orx::sim {
namespace {

// The board description picks the simulated model, and the expected values below depend on it:
// whether channels share one image, how many samples make a plane word, and how the synthesizer
// output relates to the D/A rate.
constexpr const char* ORX2500 = "Orx2500_E_SN322_M8";
constexpr const char* ORX4100 = "Orx2500_Z_Orx41B_SN0243_M16";
constexpr const char* ORX4200 = "Orx2500_Z_Orx41X2_SN369_M16";
constexpr const char* ORXEL = "Orx2500_Z_Orxel_SN0936_M8";

// The array index is the register number, which each word repeats in its low three bits. R0 holds
// INT from bit 15 (0x00C80000 >> 15 = 400), R1 holds MOD from bit 3 (0x141 >> 3 = 40), R2 the
// reference divider from bit 14 (5) and R4 the output divider exponent from bit 20 (1).
constexpr std::array<std::uint32_t, 6> START_WORDS_INTERNAL = {
    0x00C80000, 0x80000141, 0x00015E42, 0xE9000013, 0x619161DC, 0x00400005};  // R0..R5
// Only R1 and R2 differ from the internal set: MOD becomes 0 and the reference divider 1. A 10 MHz
// input undivided gives the same 10 MHz step as 50 MHz divided by 5, so INT 400 still means 4 GHz
// before the output divider.
constexpr std::array<std::uint32_t, 6> START_WORDS_EXTERNAL = {
    0x00C80000, 0x80000001, 0x00004E42, 0xE9000013, 0x619161DC, 0x00400005};

class RoundTrip : public test::SimFixture {
 protected:
  // Open and initialize card 1 as the window and the command file do.
  void bring_up(const char* description) {
    // This replaces the library and driver that SetUp made, so counters such as fpga_resets()
    // start again from zero. A reference taken from card() before this call would dangle. The
    // ASSERTs below leave only this helper; the calling test continues after a failure.
    attach({description});
    ASSERT_EQ(lib().Open(1), 0u);
    ASSERT_EQ(lib().Initialize(1), 0u);
  }

  // Both counters run from attach() onward, so one call at the end of a test covers all its
  // traffic. A test that sends damaged frames or writes to an unpowered card can't use it and
  // checks the counters one by one.
  void expect_clean() const {
    EXPECT_EQ(card().malformed_frames(), 0u);
    EXPECT_EQ(card().dropped_writes(), 0u);
  }
};

// ---------------------------------------------------------------- initialization

struct BoardCase {
  // Used as the test name suffix, so it must be unique within its suite and made only of letters,
  // digits and underscores, or GoogleTest rejects the instantiation.
  const char* name;
  const char* description;
  // D/A rate straight after Initialize. The synthesizer gives 2 GHz on each board, and the Orxel's
  // D/A runs at twice that, hence 4.0e9 for it alone.
  double dac_after_init;
};

class Initialized : public RoundTrip, public ::testing::WithParamInterface<BoardCase> {};

// Checks the same state at three levels: the raw latched words, the fields decoded from them, and
// the rates computed from the fields. The arithmetic is 50 MHz / 5 * 400 = 4 GHz, divided by 2^1 =
// 2 GHz.
TEST_P(Initialized, SynthesizerHoldsTheSixStartWordsAndGivesTwoGigahertz) {
  bring_up(GetParam().description);
  const SimulatedCard& c = card();
  EXPECT_EQ(c.fpga_resets(), 1u);
  EXPECT_TRUE(c.powered());
  EXPECT_EQ(c.synthesizer().words(), START_WORDS_INTERNAL);
  const SynthFields f = c.synth_fields();
  EXPECT_EQ(f.int_div, 400u);
  EXPECT_EQ(f.frac, 0u);
  EXPECT_EQ(f.mod, 40u);
  EXPECT_EQ(f.ref_div, 5u);
  EXPECT_EQ(f.out_div_exp, 1u);
  EXPECT_DOUBLE_EQ(c.output_hz(), 2.0e9);
  EXPECT_DOUBLE_EQ(c.dac_rate_hz(), GetParam().dac_after_init);
  EXPECT_EQ(c.ctrl().raw, 0x0C000100u);
  EXPECT_EQ(c.regs()[Cmd_Reg], 0u);
  EXPECT_EQ(c.regs()[End_Addr_Reg], 0u);
  EXPECT_EQ(c.regs()[Last_QDR_CNT], 0u);
  EXPECT_EQ(c.marker2_position(), 0);
  EXPECT_EQ(c.run_starts(), 0u);
  expect_clean();
}

INSTANTIATE_TEST_SUITE_P(Boards, Initialized,
                         ::testing::Values(BoardCase{"orx2500", ORX2500, 2.0e9},
                                           BoardCase{"orx4100", ORX4100, 2.0e9},
                                           BoardCase{"orx4200", ORX4200, 2.0e9},
                                           BoardCase{"orxel", ORXEL, 4.0e9}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RoundTrip, ExternalReferenceStartWordsAlsoGiveTwoGigahertz) {
  bring_up(ORX2500);
  EXPECT_EQ(lib().Ext10MHz(1, 1), 0u);
  // One reset came from Initialize and the second from Ext10MHz, so switching the reference resets
  // the FPGA again and reloads all six words.
  EXPECT_EQ(card().fpga_resets(), 2u);
  EXPECT_EQ(card().synthesizer().words(), START_WORDS_EXTERNAL);
  EXPECT_TRUE(card().ctrl().ext_ref);
  EXPECT_EQ(card().synth_fields().ref_div, 1u);
  EXPECT_DOUBLE_EQ(card().output_hz(), 2.0e9);
  // A rate change on the external reference reaches the same D/A rate.
  EXPECT_DOUBLE_EQ(card().dac_rate_hz(), 2.0e9);
  const double produced = lib().SetClkRate(1, 1.0e9);
  EXPECT_DOUBLE_EQ(produced, 1.0e9);
  EXPECT_DOUBLE_EQ(card().dac_rate_hz(), produced);

  // Going back to the internal reference reloads the start words, so the 1 GHz set above is lost
  // and the rate is 2 GHz again. A caller has to set its rate after choosing the reference.
  EXPECT_EQ(lib().Ext10MHz(1, 0), 0u);
  EXPECT_EQ(card().synthesizer().words(), START_WORDS_INTERNAL);
  EXPECT_FALSE(card().ctrl().ext_ref);
  EXPECT_DOUBLE_EQ(card().dac_rate_hz(), 2.0e9);
  expect_clean();
}

// ---------------------------------------------------------------- clock rate

struct ClockCase {
  const char* name;
  const char* description;
  double requested;
  // Expected output divider exponent, integer part and fraction numerator over 2095. The D/A rate
  // is 10 MHz * (INT + FRAC / 2095) / 2^k, doubled on the Orxel. For 47 MHz: 300 + 1676 / 2095 =
  // 300.8, so 3.008 GHz / 64 = 47 MHz.
  std::uint32_t k, INT, FRAC;
  // The rate the grid really reaches, which can differ from the request. The Orxel asked for 30
  // MHz ends at 3 GHz / 128 * 2 = 46.875 MHz, and the Orx4200 cases run at 4 GHz whatever was
  // asked.
  double produced;
};

class ClockRate : public RoundTrip, public ::testing::WithParamInterface<ClockCase> {};

TEST_P(ClockRate, SimulatedDacRateEqualsTheReturnedRate) {
  const ClockCase& c = GetParam();
  bring_up(c.description);
  const double produced = lib().SetClkRate(1, c.requested);
  // The absolute tolerance matches table values rounded to hundredths of a hertz. The comparison
  // with the model further down is relative and tighter, 0.004 Hz at 4 GHz, because both sides
  // there compute the same fraction.
  EXPECT_NEAR(produced, c.produced, 0.01);
  const SynthFields f = card().synth_fields();
  EXPECT_EQ(f.out_div_exp, c.k);
  EXPECT_EQ(f.int_div, c.INT);
  EXPECT_EQ(f.frac, c.FRAC);
  // MOD is 2095 even when FRAC is 0, so SetClkRate replaces the start value of 40 on exact rates
  // too.
  EXPECT_EQ(f.mod, 2095u);
  EXPECT_EQ(f.ref_div, 5u);
  EXPECT_NEAR(card().dac_rate_hz(), produced, produced * 1e-12);
  expect_clean();
}

// k, INT, FRAC and the result of each rate as the synthesizer's grid gives them.
INSTANTIATE_TEST_SUITE_P(
    WorkedValues, ClockRate,
    ::testing::Values(
        ClockCase{"orx2500_25MHz", ORX2500, 25e6, 7, 320, 0, 25e6},
        ClockCase{"orx2500_47MHz", ORX2500, 47e6, 6, 300, 1676, 47e6},
        ClockCase{"orx2500_46_9MHz", ORX2500, 46.9e6, 7, 600, 671, 46900022.37},
        ClockCase{"orx2500_240MHz", ORX2500, 240e6, 4, 384, 0, 240e6},
        ClockCase{"orx2500_1GHz", ORX2500, 1e9, 2, 400, 0, 1e9},
        ClockCase{"orx2500_1234567890Hz", ORX2500, 1234567890, 2, 493, 1733, 1234568019.09},
        ClockCase{"orx2500_2_5GHz", ORX2500, 2.5e9, 1, 500, 0, 2.5e9},
        ClockCase{"orx2500_3_333GHz", ORX2500, 3.333e9, 0, 333, 629, 3333002386.63},
        ClockCase{"orx2500_4GHz", ORX2500, 4e9, 0, 400, 0, 4e9},
        ClockCase{"orx4100_3_333GHz", ORX4100, 3.333e9, 0, 333, 629, 3333002386.63},
        ClockCase{"orx4100_47MHz", ORX4100, 47e6, 6, 300, 1676, 47e6},
        ClockCase{"orx4200_1GHz_runs_at_4GHz", ORX4200, 1e9, 0, 400, 0, 4e9},
        ClockCase{"orx4200_25MHz_runs_at_4GHz", ORX4200, 25e6, 0, 400, 0, 4e9},
        ClockCase{"orxel_2_5GHz", ORXEL, 2.5e9, 2, 500, 0, 2.5e9},
        ClockCase{"orxel_30MHz", ORXEL, 30e6, 7, 300, 0, 46.875e6},
        ClockCase{"orxel_1234567890Hz", ORXEL, 1234567890, 3, 493, 1733, 1234568019.09}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RoundTrip, RateOutOfRangeLeavesTheSynthesizerAlone) {
  bring_up(ORX2500);
  // The latch count catches what comparing words can't: a refused rate that still shifted the old
  // values out again would leave the words equal but raise the count.
  const std::uint32_t latches = card().synthesizer().latches();
  // The lower value is 1 Hz under 25 MHz, which the table above shows being accepted. A refusal is
  // reported as a rate of exactly 0.0, so callers must test for it before using the result.
  for (double rate : {24999999.0, 6000000001.0}) {
    EXPECT_EQ(lib().SetClkRate(1, rate), 0.0) << rate;
    EXPECT_EQ(card().synthesizer().words(), START_WORDS_INTERNAL) << rate;
    EXPECT_EQ(card().synthesizer().latches(), latches) << rate;
    EXPECT_DOUBLE_EQ(card().dac_rate_hz(), 2.0e9) << rate;
  }
}

// ---------------------------------------------------------------- calibration

struct CalCase {
  const char* name;
  const char* description;
  double requested;
  // Expected two-bit window adjust value for each channel, 0 to 3. They sit in Ctrl_Reg from bit
  // 12 for channel 1 and bit 14 for channel 2.
  std::uint32_t ch1, ch2;
};

class Calibration : public RoundTrip, public ::testing::WithParamInterface<CalCase> {};

TEST_P(Calibration, WindowAdjustLandsInTheDecodedCtrlReg) {
  const CalCase& c = GetParam();
  bring_up(c.description);
  // Start from the opposite bits so that clearing is seen as well as setting.
  lib().Write_Reg(1, Ctrl_Reg, ctrl_shadow(lib().card(1)) | ((3 - c.ch1) << 12) | ((3 - c.ch2) << 14));
  lib().SetClkRate(1, c.requested);
  const CtrlDecoded ctrl = card().ctrl();
  EXPECT_EQ(ctrl.win_adj_ch1, c.ch1);
  EXPECT_EQ(ctrl.win_adj_ch2, c.ch2);
  // The rest of Ctrl_Reg is initialization's, with the serial lines as the shifting left them.
  EXPECT_EQ(ctrl.raw & ~(ctrl::WIN_ADJ_CH1 | ctrl::WIN_ADJ_CH2 | ctrl::SYNTH_DATA), 0x0C000100u);
  expect_clean();
}

INSTANTIATE_TEST_SUITE_P(
    Tables, Calibration,
    ::testing::Values(
        CalCase{"default_2g5_at_2_5GHz", "Orx2500_E_SN253_M8", 2.5e9, 3, 3},
        CalCase{"default_2g5_at_2_55GHz", "Orx2500_E_SN253_M8", 2.55e9, 3, 3},
        CalCase{"default_2g5_at_2_6GHz", "Orx2500_E_SN253_M8", 2.6e9, 0, 0},
        CalCase{"default_2g5_at_3GHz", "Orx2500_E_SN253_M8", 3.0e9, 2, 2},
        CalCase{"default_2g5_generated_1500MHz", "Orx2500_E_SN253_M8", 1.55e9, 1, 1},
        CalCase{"default_2g5_below_the_table", "Orx2500_E_SN253_M8", 60e6, 0, 0},
        CalCase{"channels_differ_2800", "Orx2500_D_SN00156_M8", 2.8e9, 3, 2},
        CalCase{"channels_differ_2700", "Orx2500_D_SN00156_M8", 2.7e9, 2, 1},
        CalCase{"channels_differ_2600", "Orx2500_D_SN00156_M8", 2.6e9, 1, 0},
        CalCase{"channels_differ_2500", "Orx2500_D_SN00156_M8", 2.5e9, 0, 3},
        CalCase{"default_4g_at_30MHz", "Orx2500_Z_Orx41_A_SN231_M16", 30e6, 2, 2},
        CalCase{"default_4g_at_4GHz", "Orx2500_Z_Orx41_A_SN231_M16", 4.0e9, 3, 3},
        CalCase{"default_4g_at_3_9GHz", "Orx2500_Z_Orx41_A_SN231_M16", 3.9e9, 2, 2},
        // Keyed by the rate asked for: the Orxel's halved 1.25 GHz would give 2, 2.
        CalCase{"orxel_without_row_uses_the_undivided_rate", "Orx2500_Z_Orxel_SN0999_M8", 2.5e9, 3, 3},
        // Keyed at the fixed 4.0 GHz: the 2.0 GHz asked for would give 0, 0.
        CalCase{"orx4200_without_row_at_4GHz", "Orx2500_Z_Orx41X_SN999_M16", 2.0e9, 3, 3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RoundTrip, CalibrationOfAKnownOrx4200BoardMatchesItsTable) {
  bring_up(ORX4200);
  lib().SetClkRate(1, 1e9);
  // The lookup uses 4.0e9 although 1e9 was requested, because this board runs at 4 GHz regardless.
  // The ASSERT on `missing` keeps the test from passing on a default instead of the board's own
  // row.
  const CalLookup want = lookup_cal(builtin_calibration(), nullptr, CalShape::Rate4G, ORX4200, 4.0e9);
  ASSERT_FALSE(want.missing);
  // The offsets pack channel 1 in the high nibble and channel 2 in the low one, so 0x32 would mean
  // 3 and 2.
  EXPECT_EQ(card().ctrl().win_adj_ch1, std::uint32_t{want.offsets} >> 4);
  EXPECT_EQ(card().ctrl().win_adj_ch2, std::uint32_t{want.offsets} & 0xFu);
}

// ---------------------------------------------------------------- playback

TEST_F(RoundTrip, RunStopTriggerAndMarkerShowInTheModel) {
  bring_up(ORX2500);
  EXPECT_EQ(lib().SelExtTrig(1, 0), 0u);
  EXPECT_TRUE(card().ctrl().internal_trigger);
  EXPECT_EQ(lib().Run(1, 0), 0u);
  EXPECT_EQ(card().run_starts(), 1u);
  EXPECT_TRUE(card().ctrl().run);
  // Run with 0 as its second argument only starts the sequencer. With 1, as further down, it also
  // fires one software trigger, which takes the count from 1 to 2.
  EXPECT_EQ(card().soft_triggers(), 0u);

  EXPECT_EQ(lib().SoftTrigger(1), 0u);
  EXPECT_EQ(card().soft_triggers(), 1u);
  EXPECT_TRUE(card().ctrl().run);

  EXPECT_EQ(lib().Stop(1), 0u);
  EXPECT_FALSE(card().ctrl().run);

  // With the external input selected the software trigger still fires: it
  // raises the internal source for the length of its pulse.
  EXPECT_EQ(lib().SelExtTrig(1, 1), 0u);
  EXPECT_FALSE(card().ctrl().internal_trigger);
  EXPECT_EQ(lib().Run(1, 1), 0u);
  EXPECT_EQ(card().run_starts(), 2u);
  EXPECT_EQ(card().soft_triggers(), 2u);
  // The internal source raised for the pulse must be dropped again afterwards. If it stayed on,
  // the card would no longer follow the external input the caller selected.
  EXPECT_FALSE(card().ctrl().internal_trigger);
  EXPECT_TRUE(card().ctrl().run);

  // Positions are signed, so a negative one checks that the sign survives the trip through the
  // register, and 0 checks that an earlier offset is cleared.
  for (std::int32_t position : {-3, 0, 7}) {
    EXPECT_EQ(lib().Place_MRK2(1, position), 0u);
    EXPECT_EQ(card().marker2_position(), position);
  }
  EXPECT_EQ(lib().Debug(1, 1), 0u);
  EXPECT_TRUE(card().ctrl().debug_mkr2);
  // Here 2 switches the marker 2 debug output off again after 1 switched it on; the argument is
  // not a plain boolean.
  EXPECT_EQ(lib().Debug(1, 2), 0u);
  EXPECT_FALSE(card().ctrl().debug_mkr2);
  expect_clean();
}

TEST_F(RoundTrip, PowerDownForgetsAndInitializationBringsTheCardBack) {
  bring_up(ORX2500);
  lib().SetClkRate(1, 1e9);
  // Loads samples and a code table first, so the checks for empty banks and codes after power-down
  // have something to lose.
  std::vector<Sample> samples(64, 1000);
  ASSERT_EQ(lib().CreateSingleSegment(1, 1, 64, 1, 2047, 2047, samples.data(), 1), 0u);
  EXPECT_EQ(lib().PWR_DWN(1), 0u);
  EXPECT_FALSE(card().powered());
  EXPECT_TRUE(card().banks()[0].empty());
  EXPECT_TRUE(card().segment_codes().empty());
  EXPECT_EQ(card().output_hz(), 0.0);

  // Writes to a card without supply go nowhere.
  lib().Run(1, 0);
  EXPECT_EQ(card().run_starts(), 0u);
  // This is why the test can't end with expect_clean(): the writes made while the supply was off
  // stay counted after the card is back, so only malformed frames can be required to be zero.
  EXPECT_GT(card().dropped_writes(), 0u);

  // Initialize alone is enough to recover, without a second Open. It resets the FPGA again and
  // restores the start words, so the earlier 1 GHz setting and the samples are gone and must be
  // sent again.
  ASSERT_EQ(lib().Initialize(1), 0u);
  EXPECT_TRUE(card().powered());
  EXPECT_EQ(card().fpga_resets(), 2u);
  EXPECT_EQ(card().synthesizer().words(), START_WORDS_INTERNAL);
  EXPECT_DOUBLE_EQ(card().dac_rate_hz(), 2.0e9);
  lib().Run(1, 0);
  EXPECT_EQ(card().run_starts(), 1u);
  EXPECT_EQ(card().malformed_frames(), 0u);
}

// ---------------------------------------------------------------- memory images

// The samples of address units `first` to `last` (inclusive): unit u covers
// plane words 4u + 2 to 4u + 5.
std::vector<std::uint16_t> units(const std::vector<std::uint16_t>& image, std::uint32_t first,
                                 std::uint32_t last, std::size_t per_word) {
  // For 4 samples per plane word, units 3 to 4 give from = 14 * 4 = 56 and to = 22 * 4 = 88, which
  // is 32 samples or two units. Word 14 is also where the data follows the begin pad, so waveforms
  // start at unit 3.
  const std::size_t from = (4 * std::size_t{first} + 2) * per_word;
  const std::size_t to = (4 * std::size_t{last} + 6) * per_word;
  // A range that runs past the image yields an empty vector, so a wrong end address shows up as a
  // failed comparison and not as a read out of bounds.
  if (to > image.size() || from > to) return {};
  return {image.begin() + static_cast<std::ptrdiff_t>(from), image.begin() + static_cast<std::ptrdiff_t>(to)};
}

// Returns an empty vector when the range doesn't fit, like units(), so that comparisons fail
// cleanly. It takes samples as well as decoded images, which works only while Sample is
// std::uint16_t.
std::vector<std::uint16_t> slice_of(const std::vector<std::uint16_t>& v, std::size_t from,
                                    std::size_t count) {
  if (from + count > v.size()) return {};
  return {v.begin() + static_cast<std::ptrdiff_t>(from),
          v.begin() + static_cast<std::ptrdiff_t>(from + count)};
}

// Values run from 0 to `limit` inclusive. The limit is widened before adding 1, and the standard
// fixes the sequence of mt19937, so a seed gives the same samples on every platform and a failure
// can be repeated.
std::vector<Sample> random_samples(std::size_t n, Sample limit, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<Sample> s(n);
  for (Sample& x : s) x = static_cast<Sample>(rng() % (std::uint32_t{limit} + 1));
  return s;
}

// An address unit is four plane words in both layouts: 4 * 4 = 16 samples or 4 * 8 = 32. units()
// relies on that factor, so the two sizes must change together.
struct Layout {
  bool four_gs;
  bool orxel;
  std::size_t per_word;  // samples per plane word
  std::uint32_t unit;    // samples per address unit
};

Layout layout_of(const SimulatedCard& c) {
  const bool four = c.kind().four_gs;
  return {four, c.kind().pattern_generator, four ? 8u : 4u, four ? 32u : 16u};
}

// Channels count from 1 and images from 0. A 4 GS/s board has a single image, so the channel is
// ignored there. The result refers into `images`, which must outlive it, and at() throws if the
// image is missing.
const std::vector<std::uint16_t>& image_of(const std::vector<std::vector<std::uint16_t>>& images,
                                           const Layout& l, std::int32_t channel) {
  return images.at(l.four_gs ? 0 : static_cast<std::size_t>(channel - 1));
}

// The whole image: begin pad, the stream in whole plane words, end pad, zeros.
void expect_image(const std::vector<std::uint16_t>& image, const std::vector<Sample>& stream,
                  Sample pad_beg, Sample pad_end, const Layout& l) {
  const std::size_t s = l.per_word;
  const std::size_t n = stream.size();
  const std::size_t data = n / s * s;
  // This has to be an ASSERT: with a shorter image, image.size() - tail below could wrap around to
  // a huge count.
  ASSERT_EQ(image.size(), (n + 1024) / s * s);
  EXPECT_EQ(slice_of(image, 0, 14 * s), std::vector<std::uint16_t>(14 * s, pad_beg));
  EXPECT_EQ(slice_of(image, 14 * s, data), slice_of(stream, 0, data));
  EXPECT_EQ(slice_of(image, 14 * s + data, 15 * s), std::vector<std::uint16_t>(15 * s, pad_end));
  // The pads take 14 + 15 = 29 plane words, so what remains is 1024 - 29 * 4 = 908 zeros at 4
  // samples per word, or 792 at 8.
  const std::size_t tail = 29 * s + data;
  EXPECT_EQ(slice_of(image, tail, image.size() - tail), std::vector<std::uint16_t>(image.size() - tail, 0));
}

// ---------------------------------------------------------------- single segment

struct SingleCase {
  const char* name;
  const char* description;
  std::int32_t channel;
  std::uint32_t num_points;
};

class SingleSegmentRoundTrip : public RoundTrip, public ::testing::WithParamInterface<SingleCase> {};

TEST_P(SingleSegmentRoundTrip, DecodedImageIsTheSamplesBetweenTheirPads) {
  const SingleCase& c = GetParam();
  bring_up(c.description);
  const Layout l = layout_of(card());
  // The Orxel carries 11 bits; every sample here survives its remap unchanged.
  const Sample limit = l.orxel ? 0x7FF : 0xFFF;
  // The pads differ from each other, so an exchange would show, and both fit in 11 bits, so the
  // Orxel can carry them too.
  const Sample pad_beg = 0x123, pad_end = 0x7A5;
  // The library gets a copy because it may rewrite the buffer; `sent` stays as the reference for
  // every comparison below.
  const auto sent = random_samples(c.num_points, limit, c.num_points);
  auto samples = sent;
  ASSERT_EQ(lib().CreateSingleSegment(1, c.channel, c.num_points, 5, pad_beg, pad_end,
                                        samples.data(), 1),
            0u);

  const auto images = card().channel_images();
  const auto& image = image_of(images, l, c.channel);
  expect_image(image, sent, pad_beg, pad_end, l);
  // 2 - channel is the zero-based index of the other channel: 1 for channel 1 and 0 for channel 2.
  // Loading one channel must leave the other without data.
  if (!l.four_gs) {
    EXPECT_TRUE(images.at(static_cast<std::size_t>(2 - c.channel)).empty());
  }

  // The sequencer's view: the waveform code plays the whole units of the samples.
  const std::uint32_t r = c.num_points / l.unit - 1;
  const auto codes = card().segment_codes();
  ASSERT_EQ(codes.size(), 5u);
  EXPECT_EQ(codes[1].end, 2u);
  EXPECT_EQ(codes[2].end, r + 3);
  EXPECT_EQ(codes[2].loops, 5u);
  EXPECT_EQ(codes[3].end, r + 6);
  EXPECT_EQ(units(image, 3, r + 3, l.per_word), slice_of(sent, 0, (r + 1) * l.unit));
  EXPECT_EQ(units(image, 0, 2, l.per_word), std::vector<std::uint16_t>(3 * l.unit, pad_beg));
  EXPECT_EQ(card().regs()[Last_QDR_CNT], r + 6);
  EXPECT_EQ(card().regs()[kSEG_CODE_L], 0x00080002u);
  EXPECT_EQ(card().regs()[kSEG_CODE_U], 0x00000008u);
  EXPECT_TRUE(card().ctrl().download_mode);

  // On the Orxel the caller's buffer comes back pair-swapped, so it can't be sent a second time as
  // it is. On the other boards it is returned unchanged.
  if (l.orxel) {
    for (std::size_t i = 0; i < sent.size(); ++i) ASSERT_EQ(samples[i], Pair_Swap(sent[i])) << i;
  } else {
    EXPECT_EQ(samples, sent);
  }
  expect_clean();
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, SingleSegmentRoundTrip,
    ::testing::Values(SingleCase{"orx2500_ch1", ORX2500, 1, 4096},
                      SingleCase{"orx2500_ch2", ORX2500, 2, 1024},
                      SingleCase{"orx2500_ch1_not_whole_units", ORX2500, 1, 1000},
                      SingleCase{"orx2500_ch2_one_unit", ORX2500, 2, 16},
                      SingleCase{"orx2500_ch1_partial_plane_word", ORX2500, 1, 1003},
                      SingleCase{"orx4100", ORX4100, 1, 4096},
                      SingleCase{"orx4100_not_whole_units", ORX4100, 1, 1000},
                      SingleCase{"orx4100_partial_plane_word", ORX4100, 1, 1005},
                      SingleCase{"orx4200_channel_not_used", ORX4200, 2, 320},
                      SingleCase{"orxel_ch1", ORXEL, 1, 512},
                      SingleCase{"orxel_ch2_not_whole_units", ORXEL, 2, 100}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RoundTrip, SingleSegmentOf128SamplesDecodesToTheDocumentedTable) {
  bring_up(ORX2500);
  auto samples = random_samples(128, 0xFFF, 3);
  ASSERT_EQ(lib().CreateSingleSegment(1, 1, 128, 0, 2047, 2047, samples.data(), 1), 0u);
  const auto codes = card().segment_codes();
  ASSERT_EQ(codes.size(), 5u);
  for (int i : {0, 1}) {
    EXPECT_EQ(codes[i].end, 2u);
    EXPECT_EQ(codes[i].loops, 1u);
    EXPECT_EQ(codes[i].next_loops, 1u);
  }
  // 128 samples are 8 units, played as 3 to 10, and the end pad adds three more up to 13. The loop
  // count of 0 passed above decodes as 65535.
  EXPECT_EQ(codes[2].end, 10u);
  EXPECT_EQ(codes[2].loops, 65535u);
  EXPECT_EQ(codes[3].end, 13u);
  EXPECT_EQ(card().regs()[Last_QDR_CNT], 13u);
  // The image has 128 + 1024 = 1152 samples, or 288 plane words of four. Four 12-bit samples fill
  // 48 bits, one 16-bit word in each of three banks, so banks 0 to 2 hold channel 1 and the rest
  // stay empty.
  for (int bank : {0, 1, 2}) EXPECT_EQ(card().banks()[bank].size(), 288u);
  for (int bank : {3, 4, 5}) EXPECT_TRUE(card().banks()[bank].empty());
}

// ---------------------------------------------------------------- multi segment

struct MultiCase {
  const char* name;
  const char* description;
  std::int32_t channel;
  std::vector<std::uint32_t> sizes;
  bool loop_forever;
};

class MultiSegmentRoundTrip : public RoundTrip, public ::testing::WithParamInterface<MultiCase> {};

TEST_P(MultiSegmentRoundTrip, DecodedImageIsTheSegmentsEndToEndBetweenThePads) {
  const MultiCase& c = GetParam();
  bring_up(c.description);
  const Layout l = layout_of(card());
  const Sample limit = l.orxel ? 0x7FF : 0xFFF;
  const Sample pad_beg = 0x0F0, pad_end = 0x50A;

  std::vector<std::vector<Sample>> data;
  std::vector<SegmentRecord> records;
  std::vector<Sample> stream;
  for (std::size_t j = 0; j < c.sizes.size(); ++j)
    data.push_back(random_samples(c.sizes[j], limit, static_cast<std::uint32_t>(100 + j)));
  for (std::size_t j = 0; j < c.sizes.size(); ++j) {
    // The records point at the buffers in `data`, so those must stay alive and unresized until
    // CreateSegments returns. Only the second segment waits for a trigger, which makes a flag
    // placed on the wrong code visible.
    records.push_back({data[j].data(), c.sizes[j], static_cast<std::uint32_t>(j + 2),
                       j == 1 ? 1 : 0});
    stream.insert(stream.end(), data[j].begin(), data[j].end());
  }
  const auto data_before = data;
  const auto nsegs = static_cast<std::uint32_t>(records.size());
  ASSERT_EQ(lib().CreateSegments(1, c.channel, nsegs, pad_beg, pad_end, records.data(),
                                   c.loop_forever),
            0u);

  const auto images = card().channel_images();
  const auto& image = image_of(images, l, c.channel);
  expect_image(image, stream, pad_beg, pad_end, l);
  EXPECT_EQ(data, data_before);  // the caller's samples are only read

  const auto total = static_cast<std::uint32_t>(stream.size());
  const auto codes = card().segment_codes();
  // Segment j has code j + 2, and the end pad follows at nsegs + 2. An empty list still gives four
  // codes, with the end pad ending at unit 5.
  ASSERT_EQ(codes.size(), nsegs + 4);
  EXPECT_EQ(codes[nsegs + 2].end, total / l.unit + 5);
  // For sizes 64, 32 and 128 at 16 per unit, 224 / 16 = 14 units, so the last address is 19. From
  // bit 19 up the register also carries nsegs + 1, here 4.
  EXPECT_EQ(card().regs()[Last_QDR_CNT], ((nsegs + 1) << 19) | (total / l.unit + 5));

  // With segments of whole units each code plays exactly its own segment's
  // samples; otherwise unit and sample boundaries part ways, as documented.
  const bool whole_units =
      std::all_of(c.sizes.begin(), c.sizes.end(), [&](std::uint32_t n) { return n % l.unit == 0; });
  std::size_t offset = 0;
  for (std::uint32_t j = 0; j < nsegs; ++j) {
    // A segment starts one unit after the previous code's end. With sizes 64, 32 and 128 the
    // ranges are 3 to 6, 7 to 8 and 9 to 16, and the second starts at sample (7 - 3) * 16 = 64.
    const std::uint32_t first = codes[j + 1].end + 1, last = codes[j + 2].end;
    if (whole_units) {
      EXPECT_EQ((first - 3) * std::size_t{l.unit}, offset) << "segment " << j;
      EXPECT_EQ(units(image, first, last, l.per_word), data[j]) << "segment " << j;
    }
    offset += c.sizes[j];
    // The wait flag sits on the code before the segment that waits: a trigger enabled on segment 1
    // shows in segment 0's code. The last segment has no successor and must not wait.
    const bool next_waits = j + 1 < nsegs && records[j + 1].TrigEnable == 1;
    EXPECT_EQ(codes[j + 2].wait_trig, next_waits) << j;
    if (j + 1 == nsegs && c.loop_forever) {
      EXPECT_EQ(codes[j + 2].next_loops, 65535u);
    }
  }
  expect_clean();
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, MultiSegmentRoundTrip,
    ::testing::Values(
        MultiCase{"orx2500_ch1", ORX2500, 1, {64, 32, 128}, false},
        MultiCase{"orx2500_ch2_loop_forever", ORX2500, 2, {16, 48}, true},
        MultiCase{"orx2500_ch1_not_whole_units", ORX2500, 1, {48, 17, 100}, false},
        MultiCase{"orx2500_pads_only", ORX2500, 1, {}, false},
        MultiCase{"orx4100", ORX4100, 1, {64, 96, 32}, true},
        MultiCase{"orx4100_not_whole_units", ORX4100, 1, {40, 24, 64}, false},
        MultiCase{"orx4200", ORX4200, 1, {320}, false},
        MultiCase{"orxel_ch1", ORXEL, 1, {64, 16, 48}, false},
        MultiCase{"orxel_ch2_not_whole_units", ORXEL, 2, {30, 50}, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RoundTrip, TestSequenceButtonDecodesToTheDocumentedTable) {
  bring_up(ORX2500);
  // What Test_MSegments_BitBtn sends.
  const TestMSegmentsTables sent = test_msegments_tables();
  const auto segs = test_msegments_records(sent);
  ASSERT_EQ(lib().CreateSegments(1, 1, 4, 2047, 2047, segs.data(), false), 0u);
  const auto codes = card().segment_codes();
  ASSERT_EQ(codes.size(), 8u);
  EXPECT_EQ(codes[2].end, 6u);
  EXPECT_EQ(codes[2].loops, 1u);
  EXPECT_EQ(codes[2].next_loops, 1u);
  EXPECT_TRUE(codes[2].wait_trig);
  const std::uint32_t ends[] = {10, 14, 18};
  for (int j = 0; j < 3; ++j) {
    EXPECT_EQ(codes[3 + j].end, ends[j]);
    EXPECT_EQ(codes[3 + j].loops, 1u);
    EXPECT_EQ(codes[3 + j].next_loops, 1u);
    EXPECT_FALSE(codes[3 + j].wait_trig);
  }
  // Four segments of 64 samples take 16 units, 3 to 18, and the end pad runs to 21. The banks hold
  // (256 + 1024) / 4 = 320 words each.
  EXPECT_EQ(codes[6].end, 21u);
  EXPECT_EQ(card().regs()[Last_QDR_CNT], 21u | (5u << 19));
  for (int bank : {0, 1, 2}) EXPECT_EQ(card().banks()[bank].size(), 320u);

  // The four sine tables play back unit for unit.
  const auto tables = test_msegments_tables();
  const auto image = card().channel_images().at(0);
  for (std::uint32_t j = 0; j < 4; ++j)
    EXPECT_EQ(units(image, codes[j + 1].end + 1, codes[j + 2].end, 4),
              std::vector<std::uint16_t>(tables[j].begin(), tables[j].end()))
        << j;
}

// ---------------------------------------------------------------- damaged frames

struct DamagedCase {
  const char* name;
  // A plain function pointer, so the lambdas in the case list can't capture anything. They reach
  // the card only through the fixture passed in, and lib() is the public way to it.
  void (*send)(test::SimFixture&);
};

class DamagedFrame : public RoundTrip, public ::testing::WithParamInterface<DamagedCase> {
 public:
  static void raw(test::SimFixture& f, const std::vector<std::uint8_t>& bytes) {
    EXPECT_EQ(f.lib().USB_WriteBlock(1, bytes.data(), static_cast<std::uint32_t>(bytes.size())), 0u);
  }
};

TEST_P(DamagedFrame, IsCountedAndTheCardGoesOn) {
  bring_up(ORX2500);
  GetParam().send(*this);
  EXPECT_EQ(card().malformed_frames(), 1u);
  // A damaged block must leave nothing behind: no partly filled bank and no partial code table.
  EXPECT_TRUE(card().segment_codes().empty());
  for (const auto& bank : card().banks()) EXPECT_TRUE(bank.empty());

  // Everything after it decodes as usual.
  const double produced = lib().SetClkRate(1, 1234567890);
  EXPECT_NEAR(card().dac_rate_hz(), produced, produced * 1e-12);
  const auto sent = random_samples(256, 0xFFF, 9);
  auto samples = sent;
  ASSERT_EQ(lib().CreateSingleSegment(1, 1, 256, 1, 2047, 100, samples.data(), 1), 0u);
  expect_image(card().channel_images().at(0), sent, 2047, 100, layout_of(card()));
  lib().Run(1, 1);
  EXPECT_EQ(card().run_starts(), 1u);
  EXPECT_EQ(card().soft_triggers(), 1u);
  // Still 1 after a rate change, a download and a run: the damaged frame was counted once, and the
  // decoder found the start of the next frame without losing any.
  EXPECT_EQ(card().malformed_frames(), 1u);
  EXPECT_EQ(card().dropped_writes(), 0u);
}

// The frames here start with three zero bytes and a type byte. 0x05000000 stored low byte first is
// 0, 0, 0, 5, which has the same shape, so a register value can look like a header.
INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedFrame,
    ::testing::Values(
        // The diagnostics tab may write a Cmd_Reg value that reads as a header.
        DamagedCase{"cmd_value_like_a_header",
                    [](test::SimFixture& f) { EXPECT_EQ(f.lib().Write_Reg(1, Cmd_Reg, 0x05000000), 0u); }},
        DamagedCase{"register_frame_cut_short",
                    [](test::SimFixture& f) { DamagedFrame::raw(f, {0, 0, 0, 7, 3, 0}); }},
        DamagedCase{"stray_bytes", [](test::SimFixture& f) { DamagedFrame::raw(f, {1, 2, 3}); }},
        DamagedCase{"bank_frame_shorter_than_announced",
                    [](test::SimFixture& f) {
                      // Announces 100 words, or 200 bytes, while the frame below carries three
                      // words and the two trailing bytes.
                      f.lib().Write_Reg(1, End_Addr_Reg, 100);
                      // Clears the bank select bits, which initialization leaves set, so that the
                      // block is addressed to a bank before it arrives.
                      f.lib().Write_Reg(1, Ctrl_Reg, ctrl_shadow(f.lib().card(1)) & ~ctrl::BANK_SELECT);
                      DamagedFrame::raw(f, {0, 0, 0, 11, 1, 2, 3, 4, 5, 6, 0, 0});
                    }},
        DamagedCase{"code_table_shorter_than_announced",
                    [](test::SimFixture& f) {
                      // The length counts 32-bit words, two per code, so 10 announces five codes
                      // or 40 bytes. The frame brings only 8 bytes.
                      f.lib().Write_Reg(1, End_Addr_Reg, 10);
                      DamagedFrame::raw(f, {0, 0, 0, 10, 2, 0, 0, 0, 0, 0, 0, 0});
                    }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orx::sim
