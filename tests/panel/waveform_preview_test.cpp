#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "panel/waveform_preview.h"

namespace orx {
namespace {

// The plain reference: every column's samples gathered, then summarised.
std::vector<ColumnRange> reference(const std::vector<std::uint16_t>& s, std::size_t columns) {
  std::vector<ColumnRange> out;
  const std::size_t k = std::min(columns, s.size());
  for (std::size_t c = 0; c < k; ++c) {
    std::vector<std::uint16_t> run;
    for (std::size_t i = 0; i < s.size(); ++i)
      if (i >= c * s.size() / k && i < (c + 1) * s.size() / k) run.push_back(s[i]);
    out.push_back({*std::min_element(run.begin(), run.end()), *std::max_element(run.begin(), run.end()),
                   run.front(), run.back()});
  }
  return out;
}

struct Shape {
  std::size_t samples, columns;
};
void PrintTo(const Shape& s, std::ostream* os) { *os << s.samples << "_in_" << s.columns; }
class Decimation : public ::testing::TestWithParam<Shape> {};

TEST_P(Decimation, MatchesThePlainReference) {
  std::mt19937 rng(GetParam().samples * 31 + GetParam().columns);
  std::vector<std::uint16_t> s(GetParam().samples);
  for (auto& v : s) v = static_cast<std::uint16_t>(rng() % 4096);
  EXPECT_EQ(decimate_min_max(s, GetParam().columns), reference(s, GetParam().columns));
}

INSTANTIATE_TEST_SUITE_P(Cases, Decimation,
                         ::testing::Values(Shape{0, 10}, Shape{5, 0}, Shape{1, 1}, Shape{7, 3}, Shape{10, 10},
                                           Shape{3, 10}, Shape{1000, 7}, Shape{4097, 360}, Shape{128, 127}));

TEST(Decimation, EverySampleCountsOnceAndRunsAreEven) {
  // A spike in each sample position shows up in exactly one column.
  const std::size_t n = 1001, k = 37;
  for (std::size_t at : {std::size_t{0}, std::size_t{27}, std::size_t{500}, n - 1}) {
    std::vector<std::uint16_t> s(n, 100);
    s[at] = 4000;
    const auto cols = decimate_min_max(s, k);
    ASSERT_EQ(cols.size(), k);
    EXPECT_EQ(std::count_if(cols.begin(), cols.end(), [](const ColumnRange& r) { return r.max == 4000; }), 1)
        << at;
  }
  EXPECT_EQ(decimate_min_max(std::vector<std::uint16_t>{5, 9, 1, 7}, 2),
            (std::vector<ColumnRange>{{5, 9, 5, 9}, {1, 7, 1, 7}}));
}

TEST(Decimation, MaskKeepsThePlayedBits) {
  const std::vector<std::uint16_t> s{4096, 4095, 0xFFFF};
  EXPECT_EQ(decimate_min_max(s, 3, 0x0FFF),
            (std::vector<ColumnRange>{{0, 0, 0, 0}, {4095, 4095, 4095, 4095}, {4095, 4095, 4095, 4095}}));
}

TEST(Decimation, SixteenMillionSamplesIntoPixelColumns) {
  std::vector<std::uint16_t> s(16775168);
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<std::uint16_t>(i % 4096);
  const auto cols = decimate_min_max(s, 328);
  ASSERT_EQ(cols.size(), 328u);
  for (const auto& c : cols) {
    EXPECT_EQ(c.min, 0);
    EXPECT_EQ(c.max, 4095);
  }
  EXPECT_EQ(cols.front().first, 0);
  EXPECT_EQ(cols.back().last, (s.size() - 1) % 4096);
}

TEST(Preview, KeepsTheSummaryNotTheSamples) {
  WaveformPreview p;
  p.resize(378, 272);
  std::vector<std::uint16_t> s(1 << 20, 2047);
  s[12345] = 4095;
  p.set_waveform(s);
  EXPECT_EQ(p.sample_count(), s.size());
  EXPECT_EQ(p.columns().size(), p.column_budget());
  EXPECT_LE(p.column_budget(), 378u);
  s.assign(s.size(), 0);  // the preview holds nothing of the caller's array
  EXPECT_EQ(std::max_element(p.columns().begin(), p.columns().end(),
                             [](auto& a, auto& b) { return a.max < b.max; })->max,
            4095);
  p.set_clock_hz(2.0e9);
  QImage img(p.size(), QImage::Format_ARGB32);
  p.render(&img);  // paints without touching samples
  p.clear();
  EXPECT_EQ(p.sample_count(), 0u);
  EXPECT_TRUE(p.columns().empty());
}

TEST(Preview, DurationText) {
  EXPECT_EQ(duration_text(128, 2.0e9), "64 ns");
  EXPECT_EQ(duration_text(16775168, 2.5e9), "6.71 ms");
  EXPECT_EQ(duration_text(0, 2.0e9), "0 s");
  EXPECT_EQ(duration_text(10, 0), "-");
  EXPECT_EQ(duration_text(3000, 2.0e9), "1.5 us");
  EXPECT_EQ(rate_text(2.0e9), "2 GS/s");
  EXPECT_EQ(rate_text(250e6), "250 MS/s");
  EXPECT_EQ(rate_text(2.5e9), "2.5 GS/s");
}

}  // namespace
}  // namespace orx
