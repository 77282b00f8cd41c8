#pragma once
// The plots' decimation: a waveform of up to 16 million samples drawn in a few
// hundred pixel columns keeps, per column, the range of its samples and the
// first and last of them, so no peak is lost and neighbouring columns can be
// joined where the waveform crosses between them.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace orx {

// What one plot column shows.
struct ColumnRange {
  std::uint16_t min = 0;
  std::uint16_t max = 0;
  std::uint16_t first = 0;
  std::uint16_t last = 0;
  friend bool operator==(const ColumnRange&, const ColumnRange&) = default;
};

// Splits `samples` into min(columns, samples.size()) runs of consecutive
// samples, as even as whole samples allow (run c holds samples
// [c*n/k, (c+1)*n/k)), and summarises each sample ANDed with `mask`. No
// samples or no columns: empty.
std::vector<ColumnRange> decimate_min_max(std::span<const std::uint16_t> samples,
                                          std::size_t columns, std::uint16_t mask = 0xFFFF);

}  // namespace orx
