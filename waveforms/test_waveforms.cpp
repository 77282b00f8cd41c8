#include "waveforms/test_waveforms.h"
#include "waveforms/line_conversion.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>

#include "common/c_number.h"
#include "common/orx_error.h"
#include "waveforms/number_text.h"

namespace orx {
namespace {

// Pi to long double precision (the x87 extended constant on x86).
constexpr long double PI_L = 3.141592653589793238462643383279502884L;

std::uint16_t to_code(long double value) {
  return static_cast<std::uint16_t>(static_cast<long>(value));
}

}  // namespace

WaveformType waveform_type_from_index(int item) {
  if (item < 0 || item > 3) throw RangeError(range_check_message());
  return static_cast<WaveformType>(item);
}

std::string Strip_Commas(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c != ',') out.push_back(c);
  }
  return out;
}

std::uint32_t frequency_divisor(int item) {
  if (item < 0 || item >= FREQUENCY_ITEMS) throw RangeError(range_check_message());
  return 2u << item;
}

std::string freq_div_unusable_message(std::string_view text) {
  return "Freq_Div \"" + std::string(text) + "\" is not usable: it must be a number above 0, such as 1.05";
}

double freq_div_factor(std::string_view text) {
  double f = 0;
  try {
    f = number_text::to_double(text);
  } catch (const ConvertError&) {
    throw ConvertError(freq_div_unusable_message(text));
  }
  if (!(f > 0)) throw ConvertError(freq_div_unusable_message(text));
  return f;
}

namespace {

std::uint32_t ceil_cycles(long double cycles) {
  const long double c = std::ceil(cycles);
  // A factor so small that the count leaves 32 bits has no period to speak of.
  if (!(c >= 1) || c > std::numeric_limits<std::uint32_t>::max()) {
    throw RangeError(range_check_message());
  }
  return static_cast<std::uint32_t>(c);
}

}  // namespace

std::uint32_t cycles_in_memory(std::uint32_t num_samples, std::uint32_t divisor) {
  if (num_samples < 1 || divisor < 1) throw RangeError(range_check_message());
  return ceil_cycles(static_cast<long double>(num_samples) / divisor);
}

std::uint32_t cycles_in_memory(std::uint32_t num_samples, std::uint32_t divisor, double freq_div) {
  if (num_samples < 1 || divisor < 1 || !(freq_div > 0)) throw RangeError(range_check_message());
  return ceil_cycles(static_cast<long double>(num_samples) /
                     (static_cast<long double>(divisor) * freq_div));
}

namespace {

// One sample of the trigonometric types by the formula itself, in long double.
std::uint16_t exact_sample(WaveformType type, std::uint32_t i, long double p) {
  const long double x = i;
  switch (type) {
    case WaveformType::Sine:
      return to_code(std::ceil(2047.5L * std::sin(2.0L * PI_L * x / p) + 2047.5L));
    case WaveformType::Triangle:
      return to_code(std::ceil(std::asin(std::sin(2.0L * PI_L * x / p)) * 4094.0L / PI_L) + 2047);
    case WaveformType::Saw:
      return to_code(std::ceil(std::atan(std::tan(PI_L * x / p)) * 4094.0L / PI_L) + 2047);
    case WaveformType::Square:
      break;
  }
  return 0;
}

// The same sample computed in double, several times faster, where double is
// sure to give the same code: the value before Ceil must lie farther from a
// whole number than the two computations can differ. That difference is
// bounded by the argument's rounding (a few units in the last place of a
// double: 1.1e-16 of its size each), amplified by the function's slope, and
// by the few roundings after it; the bounds below hold with a margin of
// three or more. Elsewhere (one sample in thousands) the formula itself runs.
constexpr double PI_D = 3.141592653589793238462643383279502884;
constexpr double ARG_ERROR = 4e-16;   // per unit of the argument's size
constexpr double BASE_ERROR = 1e-15;  // the function's own rounding and the scaling

bool clear_of_whole(double v, double bound) { return std::fabs(v - std::nearbyint(v)) > bound; }

std::uint16_t quick_sample(WaveformType type, std::uint32_t i, double period, long double p) {
  const double x = i;
  switch (type) {
    case WaveformType::Sine: {
      const double arg = 2.0 * PI_D * x / period;
      const double v = 2047.5 * std::sin(arg) + 2047.5;
      if (clear_of_whole(v, 2047.5 * (ARG_ERROR * arg + BASE_ERROR) * 3 + 1e-12)) return to_code(std::ceil(v));
      break;
    }
    case WaveformType::Triangle: {
      const double arg = 2.0 * PI_D * x / period;
      const double sn = std::sin(arg);
      // Near the peaks arcsin's slope grows without bound: the formula itself.
      if (std::fabs(sn) > 0.999999) break;
      const double slope = 1.0 / std::sqrt(1.0 - sn * sn);  // at most about 707
      const double v = std::asin(sn) * 4094.0 / PI_D;
      if (clear_of_whole(v, 1303.2 * (ARG_ERROR * arg + BASE_ERROR) * slope * 3 + 1e-12))
        return to_code(std::ceil(v) + 2047);
      break;
    }
    case WaveformType::Saw: {
      const double arg = PI_D * x / period;
      const double t = std::tan(arg);
      // Near the jump the two computations may fall on its two sides.
      if (!(std::fabs(t) < 1e6)) break;
      const double v = std::atan(t) * 4094.0 / PI_D;
      if (clear_of_whole(v, 1303.2 * (ARG_ERROR * arg + BASE_ERROR) * 3 + 1e-12)) return to_code(std::ceil(v) + 2047);
      break;
    }
    case WaveformType::Square:
      break;
  }
  return exact_sample(type, i, p);
}

// Samples below this many are computed on the calling thread alone.
constexpr std::uint32_t PARALLEL_FROM = 1u << 18;

}  // namespace

std::vector<std::uint16_t> synthesize_waveform(WaveformType type, std::uint32_t num_samples,
                                               double period) {
  std::vector<std::uint16_t> out(num_samples);
  std::uint32_t j = 0;  // position inside the square wave's current cycle
  const auto square = [&] {
    const std::uint16_t s = period * 0.5 > j ? 4095 : 0;
    if (j >= period - 1.0) {
      j = 0;
    } else {
      ++j;
    }
    return s;
  };
  // The square rule counts from one sample to the next (and is quick).
  if (type == WaveformType::Square || (type == WaveformType::Sine && period == 2.0)) {
    for (std::uint32_t i = 0; i < num_samples; ++i) out[i] = square();
    return out;
  }
  // Every other sample depends on its index alone: large memories are
  // computed in slices on the machine's cores.
  const long double p = period;
  const auto slice = [&](std::uint32_t begin, std::uint32_t end) {
    for (std::uint32_t i = begin; i < end; ++i) out[i] = quick_sample(type, i, period, p);
  };
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const std::uint32_t slices = num_samples < PARALLEL_FROM ? 1 : std::min<std::uint32_t>(cores, 16);
  if (slices == 1) {
    slice(0, num_samples);
    return out;
  }
  std::vector<std::thread> workers;
  const std::uint32_t per = num_samples / slices + 1;
  for (std::uint32_t k = 1; k < slices; ++k) {
    const std::uint32_t begin = std::min(num_samples, k * per), end = std::min(num_samples, (k + 1) * per);
    workers.emplace_back(slice, begin, end);
  }
  slice(0, std::min(num_samples, per));
  for (std::thread& w : workers) w.join();
  return out;
}

std::vector<std::uint16_t> synthesize_waveform_by_formula(WaveformType type, std::uint32_t num_samples,
                                                          double period) {
  if (type == WaveformType::Square || (type == WaveformType::Sine && period == 2.0))
    return synthesize_waveform(type, num_samples, period);
  std::vector<std::uint16_t> out(num_samples);
  for (std::uint32_t i = 0; i < num_samples; ++i) out[i] = exact_sample(type, i, period);
  return out;
}

TestWaveform make_test_waveform(const TestWaveformRequest& request) {
  TestWaveform w;
  w.divisor = frequency_divisor(request.frequency_item);
  const std::int32_t m = convert_integer_word(Strip_Commas(request.memory_size));
  const double f = request.freq_div_checked ? freq_div_factor(request.freq_div_text) : 0.0;
  if (m < 1) throw RangeError(range_check_message());
  const WaveformType type = waveform_type_from_index(request.type_item);
  w.num_samples = static_cast<std::uint32_t>(m);
  if (request.freq_div_checked) {
    try {
      w.cycles = cycles_in_memory(w.num_samples, w.divisor, f);
    } catch (const RangeError&) {
      // So small a factor would put more cycles in memory than can be counted.
      const double least = static_cast<double>(w.num_samples) /
                           (static_cast<double>(w.divisor) * std::numeric_limits<std::uint32_t>::max());
      throw RangeError("Freq_Div \"" + request.freq_div_text + "\" is not usable: with " +
                       std::to_string(w.num_samples) + " samples at CLK/" + std::to_string(w.divisor) +
                       " it must be at least " + c_number(least, NumberStyle::General, 4) + ", such as 1.05");
    }
  } else {
    w.cycles = cycles_in_memory(w.num_samples, w.divisor);
  }
  w.period = static_cast<double>(w.num_samples) / w.cycles;
  w.samples = synthesize_waveform(type, w.num_samples, w.period);
  return w;
}

std::string transfer_rate_message(std::uint64_t num_samples, std::uint64_t elapsed_ms) {
  if (elapsed_ms == 0) return "Transfer Rate (MSPS) = n/a (time less than 1 msec)";
  const long double rate = static_cast<long double>(num_samples) /
                           ((static_cast<long double>(elapsed_ms) + 0.001L) / 1000.0L) / 1000000.0L;
  return "Transfer Rate (MSPS) = " + c_number(static_cast<double>(rate), NumberStyle::Fixed, 3) + " ( " + std::to_string(num_samples) +
         " Samples in " + std::to_string(elapsed_ms) + " mSec )";
}

}  // namespace orx
