// The waveform preview's min/max summary of a full 16,775,168-sample memory
// into one column per pixel, against a plain copy of the same samples (the
// least any look at every sample costs).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "panel/waveform_preview.h"

namespace {

std::vector<std::uint16_t> full_memory() {
  std::vector<std::uint16_t> s(16775168);
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<std::uint16_t>((i * 2654435761u) >> 20);
  return s;
}

void BM_CopyBaseline(benchmark::State& state) {
  const auto s = full_memory();
  std::vector<std::uint16_t> out(s.size());
  for (auto _ : state) {
    std::memcpy(out.data(), s.data(), s.size() * sizeof s[0]);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(s.size()));
}
BENCHMARK(BM_CopyBaseline)->Unit(benchmark::kMillisecond);

void BM_DecimateMinMax(benchmark::State& state) {
  const auto s = full_memory();
  for (auto _ : state) {
    auto cols = orx::decimate_min_max(s, static_cast<std::size_t>(state.range(0)), 0x0FFF);
    benchmark::DoNotOptimize(cols.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(s.size()));
}
BENCHMARK(BM_DecimateMinMax)->Arg(328)->Arg(4096)->Unit(benchmark::kMillisecond);

}  // namespace
