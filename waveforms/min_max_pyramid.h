#pragma once
// Min/max summaries of a long waveform at every zoom: the samples' ranges
// over blocks of 16, 256, 4096, ... samples, built once per waveform, answer
// "what does each pixel column between sample a and b show" by reading a few
// blocks per column instead of every sample, so a view of 8 million samples
// redraws in well under a frame whatever its zoom.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "waveforms/min_max_columns.h"

namespace orx {

class MinMaxPyramid {
 public:
  MinMaxPyramid() = default;
  // Keeps `samples` (shared, not copied); each sample is read ANDed with `mask`.
  explicit MinMaxPyramid(std::shared_ptr<const std::vector<std::uint16_t>> samples, std::uint16_t mask = 0xFFFF);

  std::size_t size() const { return samples_ ? samples_->size() : 0; }
  // The sample at `i` (masked); i < size().
  std::uint16_t at(std::size_t i) const { return static_cast<std::uint16_t>((*samples_)[i] & mask_); }

  // The range of samples [begin, end) in min(columns, end - begin) columns,
  // split as decimate_min_max splits it; identical results. `end` is clamped
  // to size(); an empty range gives no columns.
  std::vector<ColumnRange> columns(std::size_t begin, std::size_t end, std::size_t columns) const;

 private:
  struct Range {
    std::uint16_t min, max;
  };
  Range range(std::size_t begin, std::size_t end) const;

  std::shared_ptr<const std::vector<std::uint16_t>> samples_;
  std::uint16_t mask_ = 0xFFFF;
  // levels_[l] holds the range of each whole block of 16^(l+1) samples.
  std::vector<std::vector<Range>> levels_;
};

}  // namespace orx
