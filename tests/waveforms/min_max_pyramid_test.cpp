// The pyramid's columns against the plain decimation of the same range.
#include "waveforms/min_max_pyramid.h"

#include <gtest/gtest.h>

#include <random>
#include <span>

namespace orx {
namespace {

std::shared_ptr<const std::vector<std::uint16_t>> random_wave(std::size_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  auto s = std::make_shared<std::vector<std::uint16_t>>(n);
  // Slow ramps with rare spikes: a spike must survive any zoom.
  for (std::size_t i = 0; i < n; ++i)
    (*s)[i] = static_cast<std::uint16_t>((i / 7 + (rng() % 1000 == 0 ? 3000 : rng() % 40)) & 0xFFFF);
  return s;
}

struct PyramidCase {
  std::size_t n;
  std::size_t begin, end, columns;
};

class PyramidColumns : public ::testing::TestWithParam<PyramidCase> {};

TEST_P(PyramidColumns, EqualThePlainDecimation) {
  const PyramidCase& c = GetParam();
  const auto s = random_wave(c.n, static_cast<std::uint32_t>(c.n + c.begin));
  const MinMaxPyramid p(s, 0x0FFF);
  const std::size_t end = std::min(c.end, c.n);
  const std::span<const std::uint16_t> part(s->data() + c.begin, end - c.begin);
  EXPECT_EQ(p.columns(c.begin, c.end, c.columns), decimate_min_max(part, c.columns, 0x0FFF));
}

INSTANTIATE_TEST_SUITE_P(Ranges, PyramidColumns,
                         ::testing::Values(PyramidCase{1, 0, 1, 10}, PyramidCase{15, 0, 15, 4},
                                           PyramidCase{16, 0, 16, 1}, PyramidCase{1000, 3, 997, 7},
                                           PyramidCase{65536, 0, 65536, 300}, PyramidCase{65537, 1, 65537, 1},
                                           PyramidCase{300000, 12345, 299999, 377},
                                           PyramidCase{300000, 4095, 4097, 378},
                                           PyramidCase{1 << 20, 17, (1 << 20) - 17, 1},
                                           PyramidCase{1 << 20, 0, 1 << 21, 640}));

TEST(Pyramid, RandomRangesOfAMillionSamples) {
  const auto s = random_wave(1'000'003, 7);
  const MinMaxPyramid p(s);
  std::mt19937 rng(11);
  for (int i = 0; i < 200; ++i) {
    std::size_t a = rng() % s->size(), b = rng() % s->size();
    if (a > b) std::swap(a, b);
    ++b;
    const std::size_t k = 1 + rng() % 800;
    ASSERT_EQ(p.columns(a, b, k), decimate_min_max(std::span(s->data() + a, b - a), k)) << a << " " << b << " " << k;
  }
}

TEST(Pyramid, EmptyAndOutOfRange) {
  const MinMaxPyramid none;
  EXPECT_TRUE(none.columns(0, 10, 10).empty());
  const MinMaxPyramid p(random_wave(100, 1));
  EXPECT_TRUE(p.columns(100, 200, 5).empty());
  EXPECT_TRUE(p.columns(5, 5, 5).empty());
  EXPECT_TRUE(p.columns(0, 100, 0).empty());
}

}  // namespace
}  // namespace orx
