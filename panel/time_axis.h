#pragma once
// The waveform view's time axis: tick marks at round sample numbers (1, 2 or
// 5 times a power of ten) and times written with as many digits as the
// spacing needs, so neighbouring labels never read the same at any zoom.
#include <optional>
#include <string>
#include <vector>

namespace orx {

struct AxisTicks {
  double step = 0;              // samples between ticks, 1, 2 or 5 x 10^k, at least 1
  std::vector<double> samples;  // the ticks inside [begin, end], in order
};

// Ticks for the samples [begin, end] with at most `most` of them (at least 2).
AxisTicks round_ticks(double begin, double end, int most);

// `seconds` with an SI unit chosen by the size of `unit_of` (by default its
// own: "2.5234565 ms", "64 ns"; the labels of one axis share the unit of its
// largest), with the decimals that tell apart times `resolution` seconds apart.
std::string time_label(double seconds, double resolution, std::optional<double> unit_of = std::nullopt);

}  // namespace orx
