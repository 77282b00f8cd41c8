#include "waveforms/min_max_columns.h"

#include <algorithm>

namespace orx {

std::vector<ColumnRange> decimate_min_max(std::span<const std::uint16_t> samples,
                                          std::size_t columns, std::uint16_t mask) {
  const std::size_t n = samples.size();
  const std::size_t k = std::min(columns, n);
  std::vector<ColumnRange> out;
  out.reserve(k);
  for (std::size_t c = 0; c < k; ++c) {
    // 128-bit product: 16 M samples times a few thousand columns fits 64 bits,
    // but the function takes any span.
    const std::size_t begin = static_cast<std::size_t>((static_cast<unsigned __int128>(c) * n) / k);
    const std::size_t end = static_cast<std::size_t>((static_cast<unsigned __int128>(c + 1) * n) / k);
    ColumnRange r;
    r.first = r.min = r.max = samples[begin] & mask;
    for (std::size_t i = begin + 1; i < end; ++i) {
      const std::uint16_t v = samples[i] & mask;
      r.min = std::min(r.min, v);
      r.max = std::max(r.max, v);
    }
    r.last = samples[end - 1] & mask;
    out.push_back(r);
  }
  return out;
}

}  // namespace orx
