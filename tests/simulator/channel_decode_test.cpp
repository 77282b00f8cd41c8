// The fast channel decode checked against a plain one, sample by sample, over
// random banks of unequal lengths in every layout.
#include <gtest/gtest.h>

#include <random>

#include "simulator/memory_image.h"

namespace orx::sim {
namespace {

// One sample at a time, straight from the layout: sample 4w + j of a run is
// nibble j of word w of the low, middle and high slice banks.
std::vector<std::uint16_t> reference_channel(const BankArray& banks, const std::vector<int>& rows,
                                             bool pattern_generator) {
  // rows: low, mid, high bank of each run of four samples in a plane word's span
  const std::size_t runs = rows.size() / 3;
  std::size_t words = 0;
  for (int b : rows) words = std::max(words, banks[b].size());
  std::vector<std::uint16_t> out;
  for (std::size_t w = 0; w < words; ++w)
    for (std::size_t r = 0; r < runs; ++r)
      for (int j = 0; j < 4; ++j) {
        std::uint16_t code = 0;
        for (int slice = 0; slice < 3; ++slice) {
          const auto& bank = banks[rows[3 * r + slice]];
          const std::uint16_t word = w < bank.size() ? bank[w] : 0;
          code |= static_cast<std::uint16_t>(((word >> (4 * j)) & 0xF) << (4 * slice));
        }
        if (pattern_generator) {
          // Swap bit pairs (0,1) ... (8,9); bit 10 stays; bit 11 is not carried.
          std::uint16_t swapped = code & 0x400;
          for (int b = 0; b < 10; b += 2) {
            swapped |= static_cast<std::uint16_t>(((code >> b) & 1) << (b + 1));
            swapped |= static_cast<std::uint16_t>(((code >> (b + 1)) & 1) << b);
          }
          code = swapped;
        }
        out.push_back(code);
      }
  return out;
}

struct DecodeCase {
  const char* name;
  bool four_gs;
  bool pattern_generator;
  std::array<std::size_t, BANK_COUNT> lengths;
};

class ChannelDecode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(ChannelDecode, MatchesThePlainDecode) {
  const DecodeCase& c = GetParam();
  BankArray banks;
  std::mt19937 rng(7);
  for (int b = 0; b < BANK_COUNT; ++b) {
    banks[b].resize(c.lengths[b]);
    for (auto& w : banks[b]) w = static_cast<std::uint16_t>(rng());
  }
  const auto got = decode_channels(banks, c.four_gs, c.pattern_generator);
  if (c.four_gs) {
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], reference_channel(banks, {5, 3, 1, 4, 2, 0}, c.pattern_generator));
  } else {
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], reference_channel(banks, {2, 1, 0}, c.pattern_generator));
    EXPECT_EQ(got[1], reference_channel(banks, {5, 4, 3}, c.pattern_generator));
  }
  // The dump states the sizes without decoding.
  std::vector<std::size_t> sizes;
  for (const auto& image : got) sizes.push_back(image.size());
  EXPECT_EQ(channel_sample_counts(banks, c.four_gs), sizes);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChannelDecode,
    ::testing::Values(
        DecodeCase{"orx2500_equal", false, false, {300, 300, 300, 300, 300, 300}},
        DecodeCase{"orx2500_unequal", false, false, {5, 300, 17, 0, 1, 299}},
        DecodeCase{"orx2500_one_channel", false, false, {0, 0, 0, 64, 64, 64}},
        DecodeCase{"orx2500_empty", false, false, {0, 0, 0, 0, 0, 0}},
        DecodeCase{"orx4g_equal", true, false, {257, 257, 257, 257, 257, 257}},
        DecodeCase{"orx4g_unequal", true, false, {1, 257, 30, 0, 256, 99}},
        DecodeCase{"orxel_equal", false, true, {300, 300, 300, 300, 300, 300}},
        DecodeCase{"orxel_unequal", false, true, {300, 2, 150, 77, 0, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orx::sim
