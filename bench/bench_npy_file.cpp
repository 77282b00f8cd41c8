// The server's read of a .npy waveform file against a plain read() of the same
// file, in the same run.
//
// The file is ORX_BENCH_NPY_FILE when set; otherwise 8,386,560 random codes 0
// to 4095 as little-endian uint16 (what the Python client writes) are written
// to bench_wave_8M.npy here.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "waveforms/waveform_file.h"

namespace {

constexpr std::size_t kDefaultSamples = 8386560;

const std::string& npy_file() {
  static const std::string name = [] {
    if (const char* given = std::getenv("ORX_BENCH_NPY_FILE"); given && *given) return std::string(given);
    std::string n = "bench_wave_8M.npy";
    std::string dict = "{'descr': '<u2', 'fortran_order': False, 'shape': (" + std::to_string(kDefaultSamples) +
                       ",), }";
    while ((10 + dict.size() + 1) % 64) dict += ' ';
    dict += '\n';
    std::vector<std::uint16_t> codes(kDefaultSamples);
    std::mt19937 rng(2);
    for (auto& c : codes) c = static_cast<std::uint16_t>(rng() & 0xFFF);
    std::ofstream out(n, std::ios::binary | std::ios::trunc);
    out << "\x93NUMPY\x01" << '\0' << static_cast<char>(dict.size() & 0xFF) << static_cast<char>(dict.size() >> 8)
        << dict;
    out.write(reinterpret_cast<const char*>(codes.data()), static_cast<std::streamsize>(codes.size() * 2));
    return n;
  }();
  return name;
}

std::uintmax_t file_bytes() { return std::filesystem::file_size(npy_file()); }

void count(benchmark::State& state, std::size_t samples) {
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * samples));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file_bytes()));
}

// The whole file with read() into `buffer`.
void plain_read(char* buffer, std::size_t size) {
  const int fd = ::open(npy_file().c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot open the .npy file");
  std::size_t got = 0;
  while (got < size) {
    const ssize_t r = ::read(fd, buffer + got, size - got);
    if (r <= 0) break;
    got += static_cast<std::size_t>(r);
  }
  ::close(fd);
  if (got != size) throw std::runtime_error("short read");
}

// What a Load or CreateSingleSegment line costs before the download: the
// interpreter sizes a fresh store by the file's count and reads the samples
// into it (format checks, the low 16 bits).
void BM_ServerReadNpy(benchmark::State& state) {
  std::size_t n = 0;
  for (auto _ : state) {
    n = orx::count_waveform_samples(npy_file());
    std::vector<std::uint16_t> store(n);
    if (orx::read_command_waveform(npy_file(), store, n) != n) throw std::runtime_error("short");
    benchmark::DoNotOptimize(store.data());
  }
  count(state, n);
}

// Its yardstick: the same file's bytes with read() into a fresh buffer, nothing checked.
void BM_PlainReadFreshBuffer(benchmark::State& state) {
  const std::size_t size = file_bytes();
  for (auto _ : state) {
    auto buffer = std::make_unique_for_overwrite<char[]>(size);
    plain_read(buffer.get(), size);
    benchmark::DoNotOptimize(buffer.get());
  }
  count(state, orx::count_waveform_samples(npy_file()));
}

// The reader alone, into a store kept from one read to the next ...
void BM_ReadNpyIntoStore(benchmark::State& state) {
  std::vector<std::uint16_t> store(orx::COMMAND_SAMPLES_MAX);
  std::size_t n = 0;
  for (auto _ : state) benchmark::DoNotOptimize(n = orx::read_command_waveform(npy_file(), store));
  count(state, n);
}

// ... against read() into a buffer kept likewise.
void BM_PlainReadKeptBuffer(benchmark::State& state) {
  const std::size_t size = file_bytes();
  auto buffer = std::make_unique_for_overwrite<char[]>(size);
  for (auto _ : state) {
    plain_read(buffer.get(), size);
    benchmark::DoNotOptimize(buffer.get());
  }
  count(state, orx::count_waveform_samples(npy_file()));
}

BENCHMARK(BM_ServerReadNpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainReadFreshBuffer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadNpyIntoStore)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainReadKeptBuffer)->Unit(benchmark::kMillisecond);

}  // namespace
