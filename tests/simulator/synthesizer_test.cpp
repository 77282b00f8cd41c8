#include <gtest/gtest.h>

#include <array>

#include "tests/simulator/sim_fixture.h"

namespace orx::sim {
namespace {

using test::SimFixture;

// The start words of card initialization, R5 first.
constexpr std::array<std::uint32_t, 6> INTERNAL_START = {0x00400005, 0x619161DC, 0xE9000013,
                                                         0x00015E42, 0x80000141, 0x00C80000};
constexpr std::array<std::uint32_t, 6> EXTERNAL_START = {0x00400005, 0x619161DC, 0xE9000013,
                                                         0x00004E42, 0x80000001, 0x00C80000};

class Synth : public SimFixture {
 protected:
  void init(const std::array<std::uint32_t, 6>& words) {
    open_and_reset();
    lib().Write_Reg(1, Ctrl_Reg, 0x0C000100);
    for (std::uint32_t w : words) write_pll(w);
  }
};

TEST_F(Synth, StartWordsLatchBitByBitAndGiveTwoGigahertz) {
  init(INTERNAL_START);
  const auto& w = card().synthesizer().words();
  EXPECT_EQ(w[0], 0x00C80000u);
  EXPECT_EQ(w[1], 0x80000141u);
  EXPECT_EQ(w[2], 0x00015E42u);
  EXPECT_EQ(w[3], 0xE9000013u);
  EXPECT_EQ(w[4], 0x619161DCu);
  EXPECT_EQ(w[5], 0x00400005u);
  const SynthFields f = card().synth_fields();
  EXPECT_EQ(f.int_div, 400u);
  EXPECT_EQ(f.frac, 0u);
  EXPECT_EQ(f.mod, 40u);
  EXPECT_EQ(f.ref_div, 5u);
  EXPECT_EQ(f.out_div_exp, 1u);
  EXPECT_DOUBLE_EQ(card().output_hz(), 2.0e9);
  EXPECT_DOUBLE_EQ(card().dac_rate_hz(), 2.0e9);
}

// An Initialize of a closed card clears the synthesizer shadows and writes
// nothing. Built literally on those zeros, the rate change's words would all
// carry register number 0 and land in R0. The program keeps each word's
// register-number bits instead, so the chip plays the rate asked for, exactly
// as after a clean start.
TEST_F(Synth, ARateChangeOnClearedShadowsStillAddressesR4R0AndR1) {
  ASSERT_EQ(lib().Open(1), 0u);
  ASSERT_EQ(lib().Initialize(1), 0u);
  const double rate = lib().SetClkRate(1, 1234567890);
  ASSERT_NE(rate, 0.0);
  const SynthFields clean = card().synth_fields();
  const double clean_hz = card().output_hz();

  ASSERT_EQ(lib().SetClkRate(1, 2.5e9), 2.5e9);  // the chip somewhere else first
  ASSERT_EQ(lib().Close(1), 0u);
  EXPECT_EQ(lib().Initialize(1), ST_NOT_OPEN);
  EXPECT_EQ(lib().card(1).record.PLL_Shadow, (std::array<std::uint32_t, 6>{}));
  ASSERT_EQ(lib().Open(1), 0u);
  EXPECT_EQ(lib().SetClkRate(1, 1234567890), rate);
  const SynthFields after = card().synth_fields();
  EXPECT_EQ(after.int_div, clean.int_div);
  EXPECT_EQ(after.frac, clean.frac);
  EXPECT_EQ(after.out_div_exp, clean.out_div_exp);
  EXPECT_EQ(card().output_hz(), clean_hz);
  const auto& w = card().synthesizer().words();
  const auto& shadow = lib().card(1).record.PLL_Shadow;
  for (const std::size_t r : {0, 1, 4}) EXPECT_EQ(w[r], shadow[r]) << "R" << r;
}

TEST_F(Synth, ExternalReferenceNeedsCtrlBit10) {
  init(EXTERNAL_START);
  EXPECT_EQ(card().synth_fields().ref_div, 1u);
  EXPECT_EQ(card().synth_fields().mod, 0u);
  // Divider 1 on the internal 50 MHz reference: five times too fast.
  EXPECT_DOUBLE_EQ(card().output_hz(), 10.0e9);
  set_ctrl_bits(lib().card(1), ctrl::EXT_REF);
  EXPECT_DOUBLE_EQ(card().output_hz(), 2.0e9);
}

TEST_F(Synth, NothingLatchesWhileLoadEnableStaysLow) {
  init(INTERNAL_START);
  set_ctrl_bits(lib().card(1), ctrl::SYNTH_LE);
  clear_ctrl_bits(lib().card(1), ctrl::SYNTH_LE);
  for (int i = 0; i < 32; ++i) {
    set_ctrl_bits(lib().card(1), ctrl::SYNTH_CLK);
    clear_ctrl_bits(lib().card(1), ctrl::SYNTH_CLK);
  }
  EXPECT_EQ(card().synthesizer().words()[0], 0x00C80000u);
  EXPECT_EQ(card().synthesizer().shift_register(), 0u);  // zeros shifted in
}

TEST_F(Synth, WordsForMissingRegistersAreIgnored) {
  init(INTERNAL_START);
  const auto before = card().synthesizer().words();
  write_pll(0x12345676);  // R6
  write_pll(0x12345677);  // R7
  EXPECT_EQ(card().synthesizer().words(), before);
}

struct RateCase {
  std::uint32_t k, int_div, frac;
  double hz;
};

class SynthRates : public Synth, public ::testing::WithParamInterface<RateCase> {};

TEST_P(SynthRates, OutputFromShiftedWords) {
  init(INTERNAL_START);
  const RateCase& c = GetParam();
  const auto& w = card().synthesizer().words();
  write_pll((w[4] & 0xFF8FFFFF) | (c.k << 20));
  write_pll((w[0] & 0x80007FFF) | (c.int_div << 15));
  write_pll((w[0] & 0xFFFF8007) | (c.frac << 3));
  write_pll((w[1] & 0xFFFF8007) | (2095u << 3));
  const SynthFields f = card().synth_fields();
  EXPECT_EQ(f.out_div_exp, c.k);
  EXPECT_EQ(f.int_div, c.int_div);
  EXPECT_EQ(f.frac, c.frac);
  EXPECT_EQ(f.mod, 2095u);
  EXPECT_NEAR(card().output_hz(), c.hz, 0.01);
}

INSTANTIATE_TEST_SUITE_P(Cases, SynthRates,
                         ::testing::Values(RateCase{7, 320, 0, 25e6}, RateCase{6, 300, 1676, 47e6},
                                           RateCase{4, 384, 0, 240e6}, RateCase{2, 400, 0, 1e9},
                                           RateCase{2, 493, 1733, 1234568019.09},
                                           RateCase{7, 600, 671, 46900022.37},
                                           RateCase{0, 333, 629, 3333002386.63},
                                           RateCase{0, 400, 0, 4e9}));

struct BoardRate {
  const char* description;
  double factor;
};

class BoardRates : public Synth, public ::testing::WithParamInterface<BoardRate> {};

TEST_P(BoardRates, DacRateFollowsTheModel) {
  attach({GetParam().description});
  init(INTERNAL_START);
  EXPECT_DOUBLE_EQ(card().dac_rate_hz(), GetParam().factor * 2.0e9);
}

INSTANTIATE_TEST_SUITE_P(Cases, BoardRates,
                         ::testing::Values(BoardRate{"Orx2500_E_SN322_M8", 1},
                                           BoardRate{"Orx2500_Z_Orx41X2_SN369_M16", 1},
                                           BoardRate{"Orx2500_Z_Orx41B_SN0243_M16", 1},
                                           BoardRate{"Orx2500_Orxel_SN12_M8", 2}));

TEST(SynthMath, UnprogrammedChipGivesZero) {
  EXPECT_EQ(synth_output_hz(decode_synth_words({}), 50e6), 0.0);
}

}  // namespace
}  // namespace orx::sim
