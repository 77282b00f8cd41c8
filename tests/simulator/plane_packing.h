#pragma once
// The card memory layout built by hand, independent of the card library's
// packer: planes of 4-bit slices, begin pad, data, end pad, bank order.
#include <cstdint>
#include <utility>
#include <vector>

#include "simulator/memory_image.h"

namespace orx::test {

struct PackedPlane {
  std::uint32_t bank;
  std::vector<std::uint16_t> words;
};

// Slice `slice` (0 low, 1 middle, 2 high) of four samples starting at `first`.
inline std::uint16_t slice_word(const std::vector<std::uint16_t>& s, std::size_t first, int slice) {
  std::uint16_t w = 0;
  for (int j = 0; j < 4; ++j) w |= static_cast<std::uint16_t>(((s[first + j] >> (4 * slice)) & 0xF) << (4 * j));
  return w;
}

inline std::uint16_t pad_word(std::uint16_t pad, int slice) {
  return static_cast<std::uint16_t>(((pad >> (4 * slice)) & 0xF) * 0x1111);
}

// Planes for `stream` (a multiple of the address unit long) in the order a
// download writes them; words past the end pad are 0.
inline std::vector<PackedPlane> pack_planes(std::vector<std::uint16_t> stream, std::uint16_t pad_beg,
                                            std::uint16_t pad_end, int channel, bool four_gs,
                                            bool pattern_generator) {
  if (pattern_generator) {
    for (auto& x : stream) x = sim::pair_swap(x);
    pad_beg = sim::pair_swap(pad_beg);
    pad_end = sim::pair_swap(pad_end);
  }
  const std::size_t n = stream.size();
  const std::size_t s = four_gs ? 8 : 4;
  const std::size_t count = (n + 1024) / s;
  // bank, slice, offset of the four samples within a plane word's run
  std::vector<std::pair<std::uint32_t, std::pair<int, int>>> rows;
  if (four_gs)
    rows = {{5, {0, 0}}, {3, {1, 0}}, {1, {2, 0}}, {4, {0, 4}}, {2, {1, 4}}, {0, {2, 4}}};
  else if (channel == 1)
    rows = {{2, {0, 0}}, {1, {1, 0}}, {0, {2, 0}}};
  else
    rows = {{5, {0, 0}}, {4, {1, 0}}, {3, {2, 0}}};
  std::vector<PackedPlane> planes;
  for (const auto& [bank, so] : rows) {
    const auto [slice, offset] = so;
    PackedPlane p{bank, std::vector<std::uint16_t>(count, 0)};
    for (std::size_t w = 0; w < 14; ++w) p.words[w] = pad_word(pad_beg, slice);
    for (std::size_t k = 0; k < n / s; ++k) p.words[14 + k] = slice_word(stream, s * k + offset, slice);
    for (std::size_t w = 14 + n / s; w <= 28 + n / s; ++w) p.words[w] = pad_word(pad_end, slice);
    planes.push_back(std::move(p));
  }
  return planes;
}

// The image the card should show for one channel after those planes.
inline std::vector<std::uint16_t> expected_image(const std::vector<std::uint16_t>& stream,
                                                 std::uint16_t pad_beg, std::uint16_t pad_end,
                                                 bool four_gs, bool pattern_generator) {
  const std::uint16_t keep = pattern_generator ? 0x7FF : 0xFFF;
  const std::size_t n = stream.size();
  const std::size_t s = four_gs ? 8 : 4;
  const std::size_t count = (n + 1024) / s;
  std::vector<std::uint16_t> img(count * s, 0);
  for (std::size_t i = 0; i < 14 * s; ++i) img[i] = pad_beg & keep;
  for (std::size_t i = 0; i < n; ++i) img[14 * s + i] = stream[i] & keep;
  for (std::size_t i = 0; i < 15 * s; ++i) img[14 * s + n + i] = pad_end & keep;
  return img;
}

}  // namespace orx::test
