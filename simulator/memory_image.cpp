#include "simulator/memory_image.h"

#include <algorithm>

namespace orx {

namespace {

// Banks holding the low, middle and high slice of one run of four samples.
struct SliceBanks {
  int low, mid, high;
};

std::uint16_t word_at(const std::vector<std::uint16_t>& bank, std::size_t w) {
  return w < bank.size() ? bank[w] : 0;
}

// Appends the four samples that one plane word of each slice bank carries.
void append_four(const BankArray& banks, SliceBanks sb, std::size_t w, bool pattern_generator,
                 std::vector<std::uint16_t>& out) {
  const std::uint16_t lo = word_at(banks[sb.low], w);
  const std::uint16_t mid = word_at(banks[sb.mid], w);
  const std::uint16_t hi = word_at(banks[sb.high], w);
  for (int j = 0; j < 4; ++j) {
    const int s = 4 * j;
    std::uint16_t code = static_cast<std::uint16_t>(((lo >> s) & 0xF) | (((mid >> s) & 0xF) << 4) |
                                                    (((hi >> s) & 0xF) << 8));
    out.push_back(pattern_generator ? pair_swap(code) : code);
  }
}

std::size_t longest(const BankArray& banks, std::initializer_list<int> which) {
  std::size_t n = 0;
  for (int b : which) n = std::max(n, banks[b].size());
  return n;
}

}  // namespace

std::uint16_t pair_swap(std::uint16_t x) {
  return static_cast<std::uint16_t>(((x & 0x155) << 1) + ((x & 0x2AA) >> 1) + (x & 0x400));
}

std::vector<std::vector<std::uint16_t>> decode_channels(const BankArray& banks, bool four_gs,
                                                        bool pattern_generator) {
  std::vector<std::vector<std::uint16_t>> channels;
  if (four_gs) {
    // Each address unit interleaves two runs of four samples from two bank triples.
    const SliceBanks first{5, 3, 1}, second{4, 2, 0};
    const std::size_t words = longest(banks, {0, 1, 2, 3, 4, 5});
    std::vector<std::uint16_t> ch;
    ch.reserve(words * 8);
    for (std::size_t w = 0; w < words; ++w) {
      append_four(banks, first, w, pattern_generator, ch);
      append_four(banks, second, w, pattern_generator, ch);
    }
    channels.push_back(std::move(ch));
    return channels;
  }
  const SliceBanks per_channel[2] = {{2, 1, 0}, {5, 4, 3}};
  for (const SliceBanks& sb : per_channel) {
    const std::size_t words = longest(banks, {sb.low, sb.mid, sb.high});
    std::vector<std::uint16_t> ch;
    ch.reserve(words * 4);
    for (std::size_t w = 0; w < words; ++w) append_four(banks, sb, w, pattern_generator, ch);
    channels.push_back(std::move(ch));
  }
  return channels;
}

}  // namespace orx
