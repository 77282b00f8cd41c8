// The Make WFM computation at the largest memory size the window offers is
// one trigonometric evaluation per sample in long double; these runs show
// what a click costs per shape (run with --benchmark_filter to pick one),
// against the formula evaluated for every sample on one thread.
#include <benchmark/benchmark.h>

#include "waveforms/test_waveforms.h"

namespace {

void synthesize(benchmark::State& state, orx::WaveformType type) {
  const auto m = static_cast<std::uint32_t>(state.range(0));
  const double period = static_cast<double>(m) / orx::cycles_in_memory(m, 32, 1.05);
  for (auto _ : state) {
    auto samples = orx::synthesize_waveform(type, m, period);
    benchmark::DoNotOptimize(samples.data());
  }
  state.SetItemsProcessed(state.iterations() * m);
}

// The long-double formula for every sample on one thread: the baseline.
void by_formula(benchmark::State& state, orx::WaveformType type) {
  const auto m = static_cast<std::uint32_t>(state.range(0));
  const double period = static_cast<double>(m) / orx::cycles_in_memory(m, 32, 1.05);
  for (auto _ : state) {
    auto samples = orx::synthesize_waveform_by_formula(type, m, period);
    benchmark::DoNotOptimize(samples.data());
  }
  state.SetItemsProcessed(state.iterations() * m);
}

BENCHMARK_CAPTURE(by_formula, sine, orx::WaveformType::Sine)->Arg(131072)->Arg(16775168)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(synthesize, sine, orx::WaveformType::Sine)->Arg(131072)->Arg(16775168)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(synthesize, square, orx::WaveformType::Square)->Arg(131072)->Arg(16775168)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(synthesize, triangle, orx::WaveformType::Triangle)->Arg(131072)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(synthesize, saw, orx::WaveformType::Saw)->Arg(131072)->Unit(benchmark::kMillisecond);

}  // namespace
