#include "waveforms/min_max_pyramid.h"

#include <algorithm>

namespace orx {

namespace {
constexpr std::size_t kFanOut = 16;
}  // namespace

MinMaxPyramid::MinMaxPyramid(std::shared_ptr<const std::vector<std::uint16_t>> samples, std::uint16_t mask)
    : samples_(std::move(samples)), mask_(mask) {
  if (!samples_) return;
  const std::vector<std::uint16_t>& s = *samples_;
  // Level 0 from the samples, each further level from the one below it.
  std::vector<Range> level(s.size() / kFanOut);
  for (std::size_t b = 0; b < level.size(); ++b) {
    std::uint16_t lo = 0xFFFF, hi = 0;
    for (std::size_t i = b * kFanOut; i < (b + 1) * kFanOut; ++i) {
      const auto v = static_cast<std::uint16_t>(s[i] & mask_);
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
    level[b] = {lo, hi};
  }
  while (!level.empty()) {
    std::vector<Range> next(level.size() / kFanOut);
    for (std::size_t b = 0; b < next.size(); ++b) {
      Range r{0xFFFF, 0};
      for (std::size_t i = b * kFanOut; i < (b + 1) * kFanOut; ++i) {
        r.min = std::min(r.min, level[i].min);
        r.max = std::max(r.max, level[i].max);
      }
      next[b] = r;
    }
    levels_.push_back(std::move(level));
    level = std::move(next);
  }
}

MinMaxPyramid::Range MinMaxPyramid::range(std::size_t begin, std::size_t end) const {
  Range r{0xFFFF, 0};
  const auto take = [&r](Range x) {
    r.min = std::min(r.min, x.min);
    r.max = std::max(r.max, x.max);
  };
  // Climb while whole blocks of the next level fit: the ragged ends are read
  // at the finer level, at most 15 entries per end and level.
  const auto raw = [&](std::size_t a, std::size_t b) {
    for (std::size_t i = a; i < b; ++i) take({at(i), at(i)});
  };
  std::size_t a = begin, b = end;
  // Level -1 is the samples themselves.
  std::size_t block = 1;
  std::size_t level = 0;
  while (level < levels_.size()) {
    const std::size_t up = block * kFanOut;
    const std::size_t a_up = (a + up - 1) / up * up;
    const std::size_t b_up = b / up * up;
    if (a_up >= b_up) break;
    // [a, a_up) and [b_up, b) at the current resolution.
    if (level == 0) {
      raw(a, a_up);
      raw(b_up, b);
    } else {
      const std::vector<Range>& cur = levels_[level - 1];
      for (std::size_t i = a / block; i < a_up / block; ++i) take(cur[i]);
      for (std::size_t i = b_up / block; i < b / block; ++i) take(cur[i]);
    }
    a = a_up;
    b = b_up;
    block = up;
    ++level;
  }
  if (level == 0) {
    raw(a, b);
  } else {
    const std::vector<Range>& cur = levels_[level - 1];
    for (std::size_t i = a / block; i < b / block; ++i) take(cur[i]);
  }
  return r;
}

std::vector<ColumnRange> MinMaxPyramid::columns(std::size_t begin, std::size_t end, std::size_t columns) const {
  end = std::min(end, size());
  if (begin >= end || columns == 0) return {};
  const std::size_t n = end - begin;
  const std::size_t k = std::min(columns, n);
  std::vector<ColumnRange> out;
  out.reserve(k);
  for (std::size_t c = 0; c < k; ++c) {
    const std::size_t a = begin + static_cast<std::size_t>((static_cast<unsigned __int128>(c) * n) / k);
    const std::size_t b = begin + static_cast<std::size_t>((static_cast<unsigned __int128>(c + 1) * n) / k);
    const Range r = range(a, b);
    out.push_back({r.min, r.max, at(a), at(b - 1)});
  }
  return out;
}

}  // namespace orx
