// The direct clock search against the plain nested loop it replaces, measured
// in the same run, at both ends of the accepted range. Near the top the loop
// walks every point of dividers 2^7 down to 2^1 before it reaches the answer,
// about five million outputs: its worst case.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

#include "card/clock_synth.h"

namespace {

std::optional<orx::SynthSetting> nested_loop(double rate) {
  for (int k = 7; k >= 0; --k)
    for (int i = 300; i <= 600; ++i)
      for (int f = 0; f <= 2094; ++f) {
        const double out = (((f / 2095.0) + i) * 10000000.0) / std::pow(2.0, k);
        if (out >= rate) return orx::SynthSetting{k, i, f, out};
      }
  return std::nullopt;
}

constexpr double TOP = 5.999e9;
constexpr double BOTTOM = 25.0e6;

template <class Search>
void run(benchmark::State& state, Search search, double rate) {
  if (search(rate) != nested_loop(rate)) {
    std::fprintf(stderr, "direct and nested searches differ at %.17g\n", rate);
    std::abort();
  }
  // Read through a volatile: DoNotOptimize on a double lets GCC drop the store.
  volatile double opaque = rate;
  for (auto _ : state) {
    auto s = search(opaque);
    benchmark::DoNotOptimize(s);
  }
}

void BM_NestedLoop_Top(benchmark::State& s) { run(s, nested_loop, TOP); }
void BM_Direct_Top(benchmark::State& s) { run(s, orx::find_synth_setting, TOP); }
void BM_NestedLoop_Bottom(benchmark::State& s) { run(s, nested_loop, BOTTOM); }
void BM_Direct_Bottom(benchmark::State& s) { run(s, orx::find_synth_setting, BOTTOM); }

// Mean time of the direct search over 1000 rates spread across the whole range.
void BM_Direct_Spread(benchmark::State& state) {
  std::vector<double> rates;
  for (int n = 0; n < 1000; ++n) rates.push_back(25e6 + n * (6e9 - 25e6) / 999.0);
  for (auto _ : state)
    for (double r : rates) {
      auto s = orx::find_synth_setting(r);
      benchmark::DoNotOptimize(s);
    }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(rates.size()));
}

BENCHMARK(BM_NestedLoop_Top)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Direct_Top)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_NestedLoop_Bottom)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Direct_Bottom)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_Direct_Spread)->Unit(benchmark::kMicrosecond);

}  // namespace
