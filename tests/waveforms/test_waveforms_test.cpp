#include "waveforms/test_waveforms.h"

#include <gtest/gtest.h>

#include <cmath>

#include "common/orx_error.h"

namespace orx {
namespace {

using Codes = std::vector<std::uint16_t>;

struct ShapeCase {
  WaveformType type;
  std::uint32_t m;
  double period;
  Codes expected;
};

class Shapes : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(Shapes, ExactCodes) {
  const ShapeCase& c = GetParam();
  EXPECT_EQ(synthesize_waveform(c.type, c.m, c.period), c.expected);
}

// Period 8: the quarter points are whole multiples of pi/4, so every code
// follows from sin(pi/4) = 0.7071... and exact quarter and half turns.
INSTANTIATE_TEST_SUITE_P(
    Cases, Shapes,
    ::testing::Values(
        ShapeCase{WaveformType::Sine, 8, 8.0, {2048, 3496, 4095, 3496, 2048, 600, 0, 600}},
        ShapeCase{WaveformType::Sine, 16, 8.0,
                  {2048, 3496, 4095, 3496, 2048, 600, 0, 600, 2048, 3496, 4095, 3496, 2048, 600, 0, 600}},
        // Sine with two samples per period follows the square rule.
        ShapeCase{WaveformType::Sine, 6, 2.0, {4095, 0, 4095, 0, 4095, 0}},
        ShapeCase{WaveformType::Square, 8, 4.0, {4095, 4095, 0, 0, 4095, 4095, 0, 0}},
        ShapeCase{WaveformType::Square, 9, 3.0, {4095, 4095, 0, 4095, 4095, 0, 4095, 4095, 0}},
        // Period 2.5: cycles of Ceil(2.5) = 3 samples, high for Ceil(1.25) = 2.
        ShapeCase{WaveformType::Square, 6, 2.5, {4095, 4095, 0, 4095, 4095, 0}},
        ShapeCase{WaveformType::Triangle, 8, 8.0, {2047, 3071, 4094, 3071, 2047, 1024, 0, 1024}},
        ShapeCase{WaveformType::Triangle, 4, 4.0, {2047, 4094, 2047, 0}},
        ShapeCase{WaveformType::Saw, 8, 8.0, {2047, 2559, 3071, 3583, 0, 512, 1024, 1536}},
        ShapeCase{WaveformType::Saw, 4, 4.0, {2047, 3071, 0, 1024}}));

TEST(TestWaveform, DefaultsGiveFourSinePeriodsOf32) {
  const TestWaveform w = make_test_waveform(TestWaveformRequest{});
  EXPECT_EQ(w.num_samples, 128u);
  EXPECT_EQ(w.divisor, 32u);
  EXPECT_EQ(w.cycles, 4u);
  EXPECT_EQ(w.period, 32.0);
  ASSERT_EQ(w.samples.size(), 128u);
  EXPECT_EQ(w.samples[0], 2048);
  EXPECT_EQ(w.samples[16], 2048);
  EXPECT_EQ(w.samples[8], 4095);
  EXPECT_EQ(w.samples[24], 0);
  for (std::size_t i = 0; i < 128; ++i) {
    // The reference in double differs from long double only at exact halves,
    // where Ceil of 2047.5 +/- a rounding error gives 2048 either way.
    const double ref = std::ceil(2047.5 * std::sin(2 * M_PI * double(i) / 32.0) + 2047.5);
    EXPECT_EQ(w.samples[i], static_cast<std::uint16_t>(ref)) << i;
    EXPECT_EQ(w.samples[i], w.samples[i % 32]) << i;
  }
}

TEST(TestWaveform, SineAtClkOver2IsFullScaleSquare) {
  TestWaveformRequest r;
  r.frequency_item = 0;
  const TestWaveform w = make_test_waveform(r);
  EXPECT_EQ(w.period, 2.0);
  for (std::size_t i = 0; i < w.samples.size(); ++i) EXPECT_EQ(w.samples[i], i % 2 ? 0 : 4095) << i;
}

TEST(TestWaveform, SquareAtClkOver4With64Samples) {
  TestWaveformRequest r;
  r.frequency_item = 1;
  r.type_item = 1;
  r.memory_size = "64";
  const TestWaveform w = make_test_waveform(r);
  ASSERT_EQ(w.samples.size(), 64u);
  for (std::size_t i = 0; i < 64; ++i) EXPECT_EQ(w.samples[i], i % 4 < 2 ? 4095 : 0) << i;
}

TEST(TestWaveform, FreqDivStretchesThePeriodToWholeCycles) {
  TestWaveformRequest r;
  r.type_item = 1;
  r.memory_size = "1,024";
  r.freq_div_checked = true;
  const TestWaveform w = make_test_waveform(r);
  EXPECT_EQ(w.num_samples, 1024u);
  EXPECT_EQ(w.cycles, 31u);
  EXPECT_DOUBLE_EQ(w.period, 1024.0 / 31.0);
  // Square with P = 33.03: cycles of 34 samples, 17 high and 17 low.
  for (std::size_t i = 0; i < 1024; ++i) EXPECT_EQ(w.samples[i], i % 34 < 17 ? 4095 : 0) << i;
}

TEST(TestWaveform, UncheckedFreqDivIsNotRead) {
  TestWaveformRequest r;
  r.memory_size = "1,024";
  for (const char* text : {"2.0", "abc", "0", "", "-1"}) {
    r.freq_div_text = text;
    EXPECT_EQ(make_test_waveform(r).cycles, 32u) << text;
  }
}

class RefusedFreqDiv : public ::testing::TestWithParam<const char*> {};

TEST_P(RefusedFreqDiv, IsAConversionError) {
  TestWaveformRequest r;
  r.freq_div_checked = true;
  r.freq_div_text = GetParam();
  try {
    make_test_waveform(r);
    FAIL() << "no error";
  } catch (const ConvertError& e) {
    EXPECT_EQ(std::string(e.what()), "Freq_Div \"" + std::string(GetParam()) +
                                         "\" is not usable: it must be a number above 0, such as 1.05");
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusedFreqDiv,
                         ::testing::Values("0", "-1.05", "0.0", "-0", "", "1,05", "nan", "inf"));

TEST(TestWaveform, AFreqDivTooSmallToCountItsCyclesNamesItsLimit) {
  TestWaveformRequest r;
  r.memory_size = "1,024";
  r.freq_div_checked = true;
  r.freq_div_text = "1e-9";
  try {
    make_test_waveform(r);
    FAIL() << "no error";
  } catch (const RangeError& e) {
    EXPECT_EQ(std::string(e.what()),
              "Freq_Div \"1e-9\" is not usable: with 1024 samples at CLK/32 it must be at least 7.451e-09, such as 1.05");
  }
  r.freq_div_text = "7.5e-9";  // just above the limit: computed
  EXPECT_EQ(make_test_waveform(r).cycles, 4266666667u);
}

// The quick computation gives the formula's codes sample for sample: periods
// whole and fractional (Freq_Div), short and long, and a memory large enough
// for the arguments' rounding to matter and for the slices on several cores.
struct SameCase {
  orx::WaveformType type;
  std::uint32_t m;
  double period;
};
class QuickSynthesis : public ::testing::TestWithParam<SameCase> {};
TEST_P(QuickSynthesis, GivesTheFormulasCodes) {
  const SameCase c = GetParam();
  const auto quick = synthesize_waveform(c.type, c.m, c.period);
  const auto formula = synthesize_waveform_by_formula(c.type, c.m, c.period);
  ASSERT_EQ(quick.size(), formula.size());
  std::size_t differing = 0;
  for (std::size_t i = 0; i < quick.size(); ++i) differing += quick[i] != formula[i];
  EXPECT_EQ(differing, 0u);
}
INSTANTIATE_TEST_SUITE_P(
    Cases, QuickSynthesis,
    ::testing::Values(SameCase{WaveformType::Sine, 128, 32}, SameCase{WaveformType::Sine, 1024, 1024.0 / 31},
                      SameCase{WaveformType::Sine, 600000, 600000.0 / 17857}, SameCase{WaveformType::Sine, 400000, 12},
                      SameCase{WaveformType::Sine, 300000, 4}, SameCase{WaveformType::Triangle, 300000, 300000.0 / 9091},
                      SameCase{WaveformType::Triangle, 300000, 8}, SameCase{WaveformType::Saw, 300000, 300000.0 / 9091},
                      SameCase{WaveformType::Saw, 300000, 16}, SameCase{WaveformType::Saw, 300000, 3}));

TEST(TestWaveform, CyclesRoundUp) {
  EXPECT_EQ(cycles_in_memory(128, 32), 4u);
  EXPECT_EQ(cycles_in_memory(48, 32), 2u);
  EXPECT_EQ(cycles_in_memory(1024, 32, 1.05), 31u);
  EXPECT_EQ(cycles_in_memory(16775168, 64), 262112u);
  EXPECT_THROW(cycles_in_memory(0, 32), RangeError);
  EXPECT_THROW(cycles_in_memory(128, 32, 1e-300), RangeError);
}

TEST(TestWaveform, RadioItemsOutOfRangeAreRefused) {
  EXPECT_EQ(frequency_divisor(0), 2u);
  EXPECT_EQ(frequency_divisor(5), 64u);
  EXPECT_THROW(frequency_divisor(-1), RangeError);
  EXPECT_THROW(frequency_divisor(6), RangeError);
  EXPECT_EQ(waveform_type_from_index(3), WaveformType::Saw);
  EXPECT_THROW(waveform_type_from_index(4), RangeError);
  TestWaveformRequest r;
  r.type_item = -1;
  EXPECT_THROW(make_test_waveform(r), RangeError);
}

TEST(TestWaveform, MemorySizeThatIsNotANumberOrBelowOneIsRefused) {
  TestWaveformRequest r;
  r.memory_size = "1.024";
  EXPECT_THROW(make_test_waveform(r), ConvertError);
  r.memory_size = "0";
  EXPECT_THROW(make_test_waveform(r), RangeError);
}

struct StripCase {
  const char* in;
  const char* out;
};
class StripCommas : public ::testing::TestWithParam<StripCase> {};
TEST_P(StripCommas, RemovesEveryComma) { EXPECT_EQ(Strip_Commas(GetParam().in), GetParam().out); }
INSTANTIATE_TEST_SUITE_P(Cases, StripCommas,
                         ::testing::Values(StripCase{"1,024", "1024"}, StripCase{"16,775,168", "16775168"},
                                           StripCase{"128", "128"}, StripCase{"", ""},
                                           StripCase{",,,", ""}, StripCase{",1,,2,", "12"},
                                           StripCase{"a, b", "a b"}));

struct RateCase {
  std::uint64_t m, t;
  const char* text;
};
class TransferRate : public ::testing::TestWithParam<RateCase> {};
TEST_P(TransferRate, ExactText) { EXPECT_EQ(transfer_rate_message(GetParam().m, GetParam().t), GetParam().text); }
INSTANTIATE_TEST_SUITE_P(
    Cases, TransferRate,
    ::testing::Values(
        RateCase{128, 0, "Transfer Rate (MSPS) = n/a (time less than 1 msec)"},
        RateCase{16775168, 0, "Transfer Rate (MSPS) = n/a (time less than 1 msec)"},
        RateCase{128, 1, "Transfer Rate (MSPS) = 0.128 ( 128 Samples in 1 mSec )"},
        RateCase{128, 3, "Transfer Rate (MSPS) = 0.043 ( 128 Samples in 3 mSec )"},
        RateCase{1024, 2, "Transfer Rate (MSPS) = 0.512 ( 1024 Samples in 2 mSec )"},
        RateCase{131072, 1, "Transfer Rate (MSPS) = 130.941 ( 131072 Samples in 1 mSec )"},
        RateCase{16775168, 1000, "Transfer Rate (MSPS) = 16.775 ( 16775168 Samples in 1000 mSec )"},
        RateCase{8386560, 57, "Transfer Rate (MSPS) = 147.130 ( 8386560 Samples in 57 mSec )"}));

}  // namespace
}  // namespace orx
