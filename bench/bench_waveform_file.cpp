// Waveform file parsing: the readers (every check of the file format) against
// bare baselines over the same file in the same run.
//
// The file is ORX_BENCH_WAVE_FILE when set (bench/run_bench.sh writes it once
// and also times numpy on it); otherwise 8,388,608 lines of random values 0 to
// 4095 with CR LF endings are written to bench_wave_8M.txt here.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "waveforms/waveform_file.h"

namespace {

constexpr std::size_t kDefaultLines = 8388608;

const std::string& wave_file() {
  static const std::string name = [] {
    if (const char* given = std::getenv("ORX_BENCH_WAVE_FILE"); given && *given)
      return std::string(given);
    std::string n = "bench_wave_8M.txt";
    std::ofstream out(n, std::ios::binary | std::ios::trunc);
    std::mt19937 rng(2);
    for (std::size_t i = 0; i < kDefaultLines; ++i) out << (rng() & 0xFFF) << "\r\n";
    return n;
  }();
  return name;
}

// Lines of the file, counted once.
std::size_t wave_lines() {
  static const std::size_t n = [] {
    std::vector<std::uint16_t> store(orx::COMMAND_SAMPLES_MAX);
    return orx::read_command_waveform(wave_file(), store);
  }();
  return n;
}

void count_lines(benchmark::State& state) {
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * wave_lines()));
  state.SetBytesProcessed(
      static_cast<std::int64_t>(state.iterations() * std::filesystem::file_size(wave_file())));
}

// The Load File button's reader: line count rules, conversion, range check.
void BM_ReadLoadFileWaveform(benchmark::State& state) {
  for (auto _ : state) {
    auto samples = orx::read_load_file_waveform(wave_file());
    if (!samples) throw std::runtime_error("the load-file reader refused the file");
    benchmark::DoNotOptimize(samples->data());
  }
  count_lines(state);
}

// The command interpreter's reader, into a store allocated once.
void BM_ReadCommandWaveform(benchmark::State& state) {
  std::vector<std::uint16_t> store(orx::COMMAND_SAMPLES_MAX);
  for (auto _ : state) benchmark::DoNotOptimize(orx::read_command_waveform(wave_file(), store));
  count_lines(state);
}

// The floor: the whole file in one read, then std::from_chars per line into a
// fresh array, line ends skipped; no checks beyond what from_chars does.
void BM_FromCharsBaseline(benchmark::State& state) {
  for (auto _ : state) {
    std::FILE* f = std::fopen(wave_file().c_str(), "rb");
    if (!f) throw std::runtime_error("cannot open the wave file");
    std::string text(std::filesystem::file_size(wave_file()), '\0');
    const std::size_t got = std::fread(text.data(), 1, text.size(), f);
    std::fclose(f);
    std::vector<std::uint16_t> samples;
    samples.reserve(got / 2 + 1);
    const char* p = text.data();
    const char* end = p + got;
    while (p < end) {
      unsigned v = 0;
      p = std::from_chars(p, end, v).ptr;
      samples.push_back(static_cast<std::uint16_t>(v));
      while (p < end && (*p == '\r' || *p == '\n')) ++p;
    }
    benchmark::DoNotOptimize(samples.data());
  }
  count_lines(state);
}

// A plain reader as often written: std::getline and std::stoi.
void BM_GetlineStoiBaseline(benchmark::State& state) {
  for (auto _ : state) {
    std::ifstream in(wave_file(), std::ios::binary);
    std::string line;
    std::vector<std::uint16_t> samples;
    while (std::getline(in, line)) samples.push_back(static_cast<std::uint16_t>(std::stoi(line)));
    benchmark::DoNotOptimize(samples.data());
  }
  count_lines(state);
}

BENCHMARK(BM_ReadLoadFileWaveform)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadCommandWaveform)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FromCharsBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetlineStoiBaseline)->Unit(benchmark::kMillisecond);

}  // namespace
