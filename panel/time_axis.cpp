#include "panel/time_axis.h"

#include <algorithm>
#include <cmath>

#include "common/c_number.h"

namespace orx {

AxisTicks round_ticks(double begin, double end, int most) {
  AxisTicks t;
  most = std::max(2, most);
  const double span = end - begin;
  if (!(span > 0)) return t;
  const double raw = span / (most - 1);
  double step = 1;
  if (raw > 1) {
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    step = power;
    for (double m : {1.0, 2.0, 5.0, 10.0}) {
      step = m * power;
      if (step >= raw) break;
    }
  }
  t.step = step;
  for (double v = std::ceil(begin / step) * step; v <= end + 1e-9 * step; v += step) t.samples.push_back(v);
  return t;
}

std::string time_label(double seconds, double resolution, std::optional<double> unit_of) {
  struct Unit {
    double scale;
    const char* name;
  };
  static constexpr Unit units[] = {{1, "s"}, {1e-3, "ms"}, {1e-6, "us"}, {1e-9, "ns"}, {1e-12, "ps"}};
  const double sized = unit_of ? *unit_of : seconds;
  const double magnitude = std::fabs(sized) > 0 ? std::fabs(sized) : std::fabs(resolution);
  const Unit* u = &units[4];
  for (const Unit& candidate : units) {
    if (magnitude >= candidate.scale * (1 - 1e-12)) {
      u = &candidate;
      break;
    }
  }
  if (magnitude == 0) u = &units[0];
  int decimals = 0;
  if (resolution > 0) {
    const double r = resolution / u->scale;
    decimals = std::max(0, static_cast<int>(-std::floor(std::log10(r) + 1e-9)));
    // A resolution such as 2.5 needs the digit after its leading one too.
    const double scaled = r * std::pow(10.0, decimals);
    if (std::fabs(scaled - std::round(scaled)) > 1e-6 * scaled) ++decimals;
    decimals = std::min(decimals, 12);
  }
  return c_number(seconds / u->scale, NumberStyle::Fixed, decimals) + " " + u->name;
}

}  // namespace orx
