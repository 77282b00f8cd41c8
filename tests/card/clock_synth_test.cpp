/*
 * Checks how a requested clock rate becomes synthesizer settings, register words and finally
 * frames on the link. The search result is compared with a plain nested loop over the whole grid,
 * then the plan adds the model's rules, such as a fixed rate or a halved one. The word tests check
 * how a setting is merged into the six register shadows, and the SetClkRate tests follow the full
 * path through an opened and initialized card, including the window calibration sent after the
 * words. The last tests cover the external reference, which reuses initialization.
 */
#include "card/clock_synth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "card/card_open.h"
#include "card/card_library.h"
#include "card/register_frame.h"
#include "card/registers.h"
#include "card/usb_link.h"
#include "common/orx_error.h"
#include "tests/card/card_frames.h"
#include "tests/support/card_fixture.h"

namespace orx {
namespace {

using test::Call;
using test::Frame;

// The search as the card's documentation states it: every grid point in order,
// the first one whose output is not below the rate.
std::optional<SynthSetting> reference_search(double rate) {
  // Going from k = 7 down to 0 visits the lowest outputs first. Neighbouring dividers overlap a
  // little: k = 7 ends near 46.953 MHz while k = 6 starts at 46.875 MHz, so the order of the loops
  // decides which point wins in between.
  for (int k = 7; k >= 0; --k)
    for (int i = 300; i <= 600; ++i)
      for (int f = 0; f <= 2094; ++f) {
        // Keep this expression identical in reference_sweep and point. The sweep tests rates one
        // double apart, where a different rounding could pick another grid point.
        const double out = (((f / 2095.0) + i) * 10000000.0) / std::pow(2.0, k);
        if (out >= rate) return SynthSetting{k, i, f, out};
      }
  return std::nullopt;
}

// The same nested loop run once for many ascending rates: a rate is answered by
// the first point that reaches it, exactly as a run of its own would answer it.
std::vector<std::optional<SynthSetting>> reference_sweep(const std::vector<double>& ascending) {
  // Entries start empty, and rates above the top point stay that way. The input must be ascending,
  // as next only moves forward; a NaN would block it for good, because no output compares as
  // reaching it.
  std::vector<std::optional<SynthSetting>> out(ascending.size());
  std::size_t next = 0;
  for (int k = 7; k >= 0; --k)
    for (int i = 300; i <= 600; ++i)
      for (int f = 0; f <= 2094; ++f) {
        const double v = (((f / 2095.0) + i) * 10000000.0) / std::pow(2.0, k);
        while (next < ascending.size() && v >= ascending[next]) out[next++] = SynthSetting{k, i, f, v};
        if (next == ascending.size()) return out;
      }
  return out;
}

double point(int k, int i, int f) { return (((f / 2095.0) + i) * 10000000.0) / std::pow(2.0, k); }

struct Worked {
  double rate;
  SynthSetting expected;
};

class WorkedValues : public ::testing::TestWithParam<Worked> {};

// The direct result must also equal the slow search exactly; the tolerance is just for the table,
// whose outputs are rounded to two decimals.
TEST_P(WorkedValues, DirectAndReferenceFindTheSamePoint) {
  const Worked& w = GetParam();
  const auto direct = find_synth_setting(w.rate);
  ASSERT_TRUE(direct);
  EXPECT_EQ(direct->k, w.expected.k);
  EXPECT_EQ(direct->INT, w.expected.INT);
  EXPECT_EQ(direct->FRAC, w.expected.FRAC);
  EXPECT_NEAR(direct->output_hz, w.expected.output_hz, 0.01);
  EXPECT_EQ(direct, reference_search(w.rate));
}

// For 47 MHz, k = 7 ends too low, so k = 6 is used: 47 x 64 / 10 = 300.8, and 0.8 x 2095 = 1676.
// For 46.9 MHz, k = 7 still reaches: 600.32 leaves 0.32 x 2095 = 670.4, rounded up to 671 so that
// the output isn't below the request. 15 MHz lies under the whole grid and gets its first point.
INSTANTIATE_TEST_SUITE_P(
    Cases, WorkedValues,
    ::testing::Values(Worked{25e6, {7, 320, 0, 25e6}}, Worked{47e6, {6, 300, 1676, 47e6}},
                      Worked{46.9e6, {7, 600, 671, 46900022.37}}, Worked{240e6, {4, 384, 0, 240e6}},
                      Worked{1e9, {2, 400, 0, 1e9}}, Worked{1234567890, {2, 493, 1733, 1234568019.09}},
                      Worked{2.5e9, {1, 500, 0, 2.5e9}}, Worked{1.25e9, {2, 500, 0, 1.25e9}},
                      Worked{3.333e9, {0, 333, 629, 3333002386.63}}, Worked{4e9, {0, 400, 0, 4e9}},
                      Worked{15e6, {7, 300, 0, 23437500}}, Worked{6e9, {0, 600, 0, 6e9}}));

TEST(ClockSearch, AgreesWithTheNestedLoopOverADenseSweep) {
  std::vector<double> rates;
  // Every 1 MHz over the accepted range and the halved range below it.
  for (double mhz = 10; mhz <= 6010; mhz += 1) rates.push_back(mhz * 1e6);
  // Every edge of the grid: each divider's first and last point and each INT
  // step, with the neighbouring doubles on both sides.
  for (int k = 0; k <= 7; ++k) {
    for (int i = 300; i <= 600; ++i) {
      for (double v : {point(k, i, 0), point(k, i, 2094)}) {
        rates.push_back(v);
        rates.push_back(std::nextafter(v, 0.0));
        rates.push_back(std::nextafter(v, 1e12));
      }
    }
    // Numbers the 301 x 2095 points of one divider in a row and samples them. The step 97 shares
    // no factor with 2095, so successive samples move through different FRAC values.
    for (int n = 0; n < 301 * 2095; n += 97) {
      const double v = point(k, 300 + n / 2095, n % 2095);
      rates.push_back(v);
      rates.push_back(std::nextafter(v, 0.0));
      rates.push_back(std::nextafter(v, 1e12));
    }
  }
  // The fixed seed makes the engine repeat its sequence from run to run, so a mismatch can be
  // reproduced.
  std::mt19937_64 rng(20240601);
  std::uniform_real_distribution<double> any(1e6, 6.02e9);
  for (int n = 0; n < 20000; ++n) rates.push_back(any(rng));
  // Required by reference_sweep, which answers the rates in one forward pass.
  std::sort(rates.begin(), rates.end());

  const auto expected = reference_sweep(rates);
  std::size_t mismatches = 0;
  for (std::size_t n = 0; n < rates.size(); ++n) {
    // Every mismatch is counted, but just the first five are printed. The hexadecimal form shows
    // the exact double, which matters for rates that differ in the last bit.
    if (find_synth_setting(rates[n]) != expected[n] && ++mismatches <= 5)
      ADD_FAILURE() << "rate " << std::hexfloat << rates[n];
  }
  EXPECT_EQ(mismatches, 0u) << "of " << rates.size() << " rates";
  // The one-pass reference itself agrees with single runs.
  for (std::size_t n : {std::size_t{0}, rates.size() / 3, rates.size() - 1})
    EXPECT_EQ(expected[n], reference_search(rates[n]));
}

// The top point itself must still be found, and the next double above it must not. A NaN fails
// every ordered comparison, so it needs to end up as "nothing found" and not as some grid point.
TEST(ClockSearch, NothingReachesAboveTheTopPointOrNaN) {
  const double top = point(0, 600, 2094);
  EXPECT_TRUE(find_synth_setting(top));
  EXPECT_FALSE(find_synth_setting(std::nextafter(top, 1e12)));
  EXPECT_FALSE(find_synth_setting(std::numeric_limits<double>::quiet_NaN()));
  EXPECT_FALSE(find_synth_setting(std::numeric_limits<double>::infinity()));
}

// At most one of the two flags is set in the table; with neither, the plain Orx2500 model is used.
// The setting is what the synthesizer gets, the result is the card's rate.
struct PlanCase {
  double rate;
  bool orx41x, orxel;
  double requested;
  SynthSetting setting;
  double result;
};

class ClockPlans : public ::testing::TestWithParam<PlanCase> {};

TEST_P(ClockPlans, OverrideHalvingAndResult) {
  const PlanCase& c = GetParam();
  const auto plan = plan_clock_rate(c.rate, test::model_named(c.orx41x ? "Orx4200" : c.orxel ? "Orxel" : "Orx2500"));
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->requested_hz, c.requested);
  EXPECT_EQ(plan->setting.k, c.setting.k);
  EXPECT_EQ(plan->setting.INT, c.setting.INT);
  EXPECT_EQ(plan->setting.FRAC, c.setting.FRAC);
  EXPECT_DOUBLE_EQ(plan->setting.output_hz, c.setting.output_hz);
  EXPECT_DOUBLE_EQ(plan->result_hz, c.result);
}

// For the Orxel, 2.5 GHz is halved to 1.25 GHz = 500 x 10 MHz / 4 and the result is doubled back.
// At 30 MHz the halved 15 MHz falls below the grid, so the first point, 23.4375 MHz, is used and
// the card runs at 46.875 MHz, well above the request.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClockPlans,
    ::testing::Values(PlanCase{2.5e9, false, true, 2.5e9, {2, 500, 0, 1.25e9}, 2.5e9},
                      PlanCase{30e6, false, true, 30e6, {7, 300, 0, 23437500}, 46875000},
                      PlanCase{1e9, true, false, 4e9, {0, 400, 0, 4e9}, 4e9},
                      PlanCase{1.0, true, false, 4e9, {0, 400, 0, 4e9}, 4e9},  // override before the range check
                      PlanCase{25e6, false, false, 25e6, {7, 320, 0, 25e6}, 25e6},
                      PlanCase{6e9, false, true, 6e9, {1, 600, 0, 3e9}, 6e9}));

// The limits are 25 MHz and 6 GHz, both accepted by other tests here. NaN must be refused too, so
// a check written as "too low or too high" would let it through.
TEST(ClockPlan, RatesOutsideTheRangeAreRefused) {
  for (double r : {24999999.0, 0.0, -1e9, 6000000000.5, 1e12, std::numeric_limits<double>::quiet_NaN()})
    EXPECT_FALSE(plan_clock_rate(r, test::model_named("Orx2500"))) << r;
}

// Traces one setting into the fields. k = 2 turns 0x619 into 0x61A at the top of register 4; 493
// shifted left by 15 is 0x00F68000; 1733 shifted by 3 adds 0x3628; and 2095 shifted by 3 gives the
// 0x4178 in register 1. Registers 0 and 1 are sent twice, and shadows 2, 3 and 5 stay as they
// were.
TEST(RateChangeWords, EditOnlyTheirFieldsAndFollowEachOther) {
  std::array<std::uint32_t, 6> shadow{0x00C80000, 0x80000141, 0x00015E42, 0xE9000013, 0x619161DC, 0x00400005};
  const PllWords w = rate_change_words({2, 493, 1733, 0}, shadow);
  EXPECT_EQ(w, (PllWords{0x61A161DC, 0x00F68000, 0x00F6B628, 0x80004179, 0x00F6B628, 0x80004179}));
  EXPECT_EQ(shadow, (std::array<std::uint32_t, 6>{0x00F6B628, 0x80004179, 0x00015E42, 0xE9000013, 0x61A161DC, 0x00400005}));
}

// With zeroed shadows the address bits can't come from the old values, or all six words would go
// to register 0. They have to be set along with the fields.
TEST(RateChangeWords, NeverAddressAnotherRegisterWhenShadowsWereNotInitialized) {
  std::array<std::uint32_t, 6> shadow{};
  const PllWords w = rate_change_words({2, 400, 5, 0}, shadow);
  std::vector<std::uint32_t> regs;
  for (std::uint32_t word : w) regs.push_back(word & 7u);
  EXPECT_EQ(regs, (std::vector<std::uint32_t>{4, 0, 0, 1, 0, 1}));
  EXPECT_EQ(shadow[4], (2u << 20) | 4u);
}

class SetClkRate : public test::CardFixture {
 protected:
  // Rate changes edit the shadows that initialization fills, so both steps are needed before the
  // log is cleared.
  void ready(const std::string& description) {
    attach({description});
    lib().SetDescription("Orx2500");
    ASSERT_EQ(lib().Open(1), 0u);
    ASSERT_EQ(lib().Initialize(1), 0u);
    fake.clear_calls();
  }
  // Ctrl_Reg bits 12..15 of every frame from `from` on.
  std::vector<std::uint32_t> window_bits(std::size_t from) {
    std::vector<std::uint32_t> out;
    const auto frames = test::frames_of(fake);
    for (std::size_t i = from; i < frames.size(); ++i) out.push_back((frames[i].value >> 12) & 0xF);
    return out;
  }
};

// 604 frames are six words of 100 plus four calibration frames, so the serial part is cut at 600
// before decoding. Load enable is high in a word's first frame and low by its third.
TEST_F(SetClkRate, WritesR4R0R0R1R0R1EachFramedByLoadEnable) {
  ready("Orx2500_E_SN253_M8");
  EXPECT_NEAR(lib().SetClkRate(1, 1234567890), 1234568019.09, 0.01);
  const auto frames = test::frames_of(fake);
  ASSERT_EQ(frames.size(), 604u);  // six words and the calibration of both channels
  for (const Frame& f : frames) ASSERT_EQ(f.reg, 3);
  const std::vector<Frame> synth(frames.begin(), frames.begin() + 600);
  const auto writes = test::synth_writes(synth, 0x0C000100);
  EXPECT_EQ(test::words_of(writes),
            (std::vector<std::uint32_t>{0x61A161DC, 0x00F68000, 0x00F6B628, 0x80004179, 0x00F6B628, 0x80004179}));
  for (std::size_t w = 0; w < writes.size(); ++w) {
    EXPECT_EQ(writes[w].bits, 32);
    EXPECT_EQ(writes[w].first, 100 * w);
    EXPECT_EQ(writes[w].latch, 100 * w + 99);
    EXPECT_TRUE(synth[100 * w].value & ctrl::SYNTH_LE);
    EXPECT_FALSE(synth[100 * w + 2].value & ctrl::SYNTH_LE);
  }
  EXPECT_EQ(lib().card(1).record.PLL_Shadow[0], 0x00F6B628u);
  EXPECT_EQ(lib().card(1).record.PLL_Shadow[1], 0x80004179u);
  EXPECT_EQ(lib().card(1).record.PLL_Shadow[4], 0x61A161DCu);
  EXPECT_EQ(lib().card(1).record.PLL_Shadow[2], 0x00015E42u);  // untouched by a rate change
}

TEST_F(SetClkRate, CalibrationByte0x21GoesOutAsFourWritesAfterTheWords) {
  ready("Orx2500_D_SN00156_M8");  // its 2700 MHz band holds 0x21
  // Setting all four window bits beforehand makes the two cleared ones visible; from a zero start
  // those writes would change nothing.
  ASSERT_EQ(lib().Write_Reg(1, Ctrl_Reg, 0x0C00F100), 0u);
  fake.clear_calls();
  EXPECT_DOUBLE_EQ(lib().SetClkRate(1, 2.7e9), 2.7e9);
  const auto frames = test::frames_of(fake);
  ASSERT_EQ(frames.size(), 604u);
  // Bit 12 cleared, bit 13 set, bit 14 set, bit 15 cleared: channel 1 = 2, channel 2 = 1.
  EXPECT_EQ(window_bits(600), (std::vector<std::uint32_t>{0xE, 0xE, 0xE, 0x6}));
  for (std::size_t i = 600; i < 604; ++i)
    EXPECT_EQ(frames[i].value & ~0xF000u, frames[599].value & ~0xF000u);
  EXPECT_EQ((ctrl_shadow(lib().card(1)) >> 12) & 0xF, 0x6u);
}

struct BoardRate {
  const char* description;
  double rate;
  double result;
  SynthSetting programmed;
  std::uint32_t window;  // Ctrl_Reg bits 12..15 afterwards
};

// Runs the whole path for several boards. The output field of the programmed setting is left 0 in
// the table, as only k, INT and FRAC are read back from the words.
class BoardRates : public SetClkRate, public ::testing::WithParamInterface<BoardRate> {};

TEST_P(BoardRates, ProgramTheSynthesizerAndCalibrateAtTheRequestedRate) {
  const BoardRate& c = GetParam();
  ready(c.description);
  EXPECT_DOUBLE_EQ(lib().SetClkRate(1, c.rate), c.result);
  // Includes the calibration frames this time; they leave the serial lines alone, so six words are
  // still expected.
  const auto writes = test::synth_writes(test::frames_of(fake), 0x0C000100);
  ASSERT_EQ(writes.size(), 6u);
  EXPECT_EQ((writes[0].word >> 20) & 7u, static_cast<std::uint32_t>(c.programmed.k));
  EXPECT_EQ((writes[1].word >> 15) & 0xFFFFu, static_cast<std::uint32_t>(c.programmed.INT));
  EXPECT_EQ((writes[2].word >> 3) & 0xFFFu, static_cast<std::uint32_t>(c.programmed.FRAC));
  EXPECT_EQ((writes[3].word >> 3) & 0xFFFu, 2095u);
  EXPECT_EQ((ctrl_shadow(lib().card(1)) >> 12) & 0xF, c.window);
}

// The window value holds channel 1 in its low two bits and channel 2 in the next two: table byte
// 0x33 becomes 0xF, and 0xA means 2 on both channels. For 1.55 GHz, k = 2 would need INT 620,
// beyond 600, so k = 1 with 310 is used.
INSTANTIATE_TEST_SUITE_P(
    Cases, BoardRates,
    ::testing::Values(
        // Orx4200: 4.0 GHz whatever is asked, calibrated at 4.0 GHz (0x33), not 1.2 GHz (0x00).
        BoardRate{"Orx2500_Z_Orx41X2_SN369_M16", 1.2e9, 4e9, {0, 400, 0, 0}, 0xF},
        // Orxel: half rate programmed, calibrated at the full rate (0x33), not 1.25 GHz (0x22).
        BoardRate{"Orx2500_Z_Orxel_SN0936_M8", 2.5e9, 2.5e9, {2, 500, 0, 0}, 0xF},
        BoardRate{"Orx2500_Z_Orxel_SN0936_M8", 30e6, 46875000, {7, 300, 0, 0}, 0x0},
        BoardRate{"Orx2500_Z_Orx41_A_SN231_M16", 30e6, 30e6, {7, 384, 0, 0}, 0xA},  // the 25 MHz band
        BoardRate{"Orx2500_E_SN253_M8", 1.55e9, 1.55e9, {1, 310, 0, 0}, 0x5}));

// A refused rate gives 0.0 and makes no driver call at all, so the card keeps running at its
// earlier rate.
TEST_F(SetClkRate, OutOfRangeRatesWriteNothingAndReturnZero) {
  ready("Orx2500_E_SN253_M8");
  for (double r : {24999999.0, 6000000001.0, std::numeric_limits<double>::quiet_NaN()})
    EXPECT_EQ(lib().SetClkRate(1, r), 0.0) << r;
  EXPECT_TRUE(fake.calls().empty());
  EXPECT_DOUBLE_EQ(lib().SetClkRate(1, 25e6), 25e6);  // the lower bound itself is accepted
}

// The description is needed to look up the calibration and is read after the words are sent. If
// that read fails, the 600 word frames stand, the four window frames are missing and the rate is
// still returned.
TEST_F(SetClkRate, UnreadableDetailSkipsOnlyTheCalibration) {
  ready("Orx2500_E_SN253_M8");
  fake.fail_every(Call::Detail, FT_IO_ERROR);
  EXPECT_DOUBLE_EQ(lib().SetClkRate(1, 2.5e9), 2.5e9);
  EXPECT_EQ(test::frames_of(fake).size(), 600u);
}

// Building the words changes the shadows in place, so the card number has to be checked before
// that. The saved value is a copy, as auto drops any reference.
TEST_F(SetClkRate, ImpossibleCardNumberRaisesBeforeTheShadowsChange) {
  ready("Orx2500_E_SN253_M8");
  const auto before = lib().card(1).record.PLL_Shadow;
  EXPECT_THROW(lib().SetClkRate(11, 1e9), RangeError);
  EXPECT_EQ(lib().card(1).record.PLL_Shadow, before);
  EXPECT_TRUE(fake.writes().empty());
}

// The byte carries channel 1 in its high nibble and channel 2 in its low one. A nibble above 3
// skips that channel's two writes: 0x43 leaves channel 1 at 1 and sets channel 2 to 3, which gives
// binary 1101 = 0xD.
struct AdjustCase {
  std::uint8_t offsets;
  std::size_t writes;
  std::uint32_t window;
};

class WindowAdjust : public SetClkRate, public ::testing::WithParamInterface<AdjustCase> {};

TEST_P(WindowAdjust, NibblesAboveThreeLeaveTheirChannel) {
  ready("Orx2500_E_SN253_M8");
  ASSERT_EQ(lib().Write_Reg(1, Ctrl_Reg, 0x0C009100), 0u);  // channel 1 = 1, channel 2 = 2
  fake.clear_calls();
  apply_window_adjust(lib().card(1), GetParam().offsets);
  EXPECT_EQ(fake.writes().size(), GetParam().writes);
  EXPECT_EQ((ctrl_shadow(lib().card(1)) >> 12) & 0xF, GetParam().window);
}

INSTANTIATE_TEST_SUITE_P(Cases, WindowAdjust,
                         ::testing::Values(AdjustCase{0x00, 4, 0x0}, AdjustCase{0x33, 4, 0xF},
                                           AdjustCase{0x12, 4, 0x9}, AdjustCase{0x4F, 0, 0x9},
                                           AdjustCase{0x43, 2, 0xD}, AdjustCase{0x24, 2, 0xA}));

TEST_F(SetClkRate, EditableTableAnswersFirst) {
  ready("Orx2500_E_SN253_M8");
  CalibrationState& cal = lib().bus().Calibration;
  cal.Edit_Cal_Active = true;
  cal.Edit_Cal_Table[3] = {2500000000, 0x11};
  EXPECT_DOUBLE_EQ(lib().SetClkRate(1, 2.55e9), 2.55e9);
  EXPECT_EQ((ctrl_shadow(lib().card(1)) >> 12) & 0xF, 0x5u);
}

class Ext10MHz : public SetClkRate, public ::testing::WithParamInterface<int> {};

// The flag counts as set for any nonzero value, -7 included. The extra frame after the 608 of
// initialization writes bit 10, and it must come last because initialization puts the control
// register back to its start value with that bit clear.
TEST_P(Ext10MHz, ReinitializesWithTheReferenceWordsThenSetsBit10) {
  ready("Orx2500_E_SN253_M8");
  const bool external = GetParam() != 0;
  if (!external) {
    ASSERT_EQ(set_ctrl_bits(lib().card(1), ctrl::EXT_REF), 0u);
  }
  fake.clear_calls();
  EXPECT_EQ(lib().Ext10MHz(1, GetParam()), 0u);
  EXPECT_EQ(lib().card(1).record.Ext10MHz_Selected, external);
  const auto frames = test::frames_of(fake);
  ASSERT_EQ(frames.size(), 609u);
  const auto words = test::words_of(test::synth_writes({frames.begin() + 8, frames.end()}, 0x0C000100));
  ASSERT_EQ(words.size(), 6u);
  EXPECT_EQ(words[3], external ? 0x00004E42u : 0x00015E42u);
  EXPECT_EQ(words[4], external ? 0x80000001u : 0x80000141u);
  EXPECT_EQ(frames.back().value, external ? 0x0C000500u : 0x0C000100u);
  EXPECT_EQ(fake.calls_of(Call::Sleep).size(), 2u);  // the reset ran
}

INSTANTIATE_TEST_SUITE_P(Flags, Ext10MHz, ::testing::Values(1, 0, -7));

// Zero and negative numbers are quietly accepted with answer 0, unlike Initialize, which raises
// for 0. A number that is too high still raises, and neither path changes the recorded choice.
TEST_F(SetClkRate, Ext10MHzOnCardZeroDoesNothing) {
  ready("Orx2500_E_SN253_M8");
  EXPECT_EQ(lib().Ext10MHz(0, 1), 0u);
  EXPECT_EQ(lib().Ext10MHz(-3, 1), 0u);
  EXPECT_FALSE(lib().card(1).record.Ext10MHz_Selected);
  EXPECT_TRUE(fake.calls().empty());
  EXPECT_THROW(lib().Ext10MHz(11, 1), RangeError);
  EXPECT_FALSE(lib().card(1).record.Ext10MHz_Selected);
}

// The recorded choice survives and selects the external words for registers 2 and 1, while bit 10
// goes back to clear with the start value. Code that needs the bit after a plain Initialize has to
// call Ext10MHz again.
TEST_F(SetClkRate, LaterInitializeProgramsTheRecordedReferenceWithBit10Clear) {
  ready("Orx2500_E_SN253_M8");
  ASSERT_EQ(lib().Ext10MHz(1, 1), 0u);
  fake.clear_calls();
  ASSERT_EQ(lib().Initialize(1), 0u);
  const auto frames = test::frames_of(fake);
  const auto words = test::words_of(test::synth_writes({frames.begin() + 8, frames.end()}, 0x0C000100));
  EXPECT_EQ(words.at(3), 0x00004E42u);
  EXPECT_EQ(ctrl_shadow(lib().card(1)) & ctrl::EXT_REF, 0u);
}

}  // namespace
}  // namespace orx
