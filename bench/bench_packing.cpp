// Plane packing and framing of a full memory image against a memcpy of the
// same number of wire bytes, in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "card/memory_format.h"
#include "card/memory_write.h"

namespace {

using orx::Sample;

constexpr std::size_t kSamples = 16775168;  // the window's largest memory size

const std::vector<Sample>& stream() {
  static const std::vector<Sample> s = [] {
    std::vector<Sample> v(kSamples);
    std::mt19937 rng(1);
    for (Sample& x : v) x = static_cast<Sample>(rng() & 0xFFF);
    return v;
  }();
  return s;
}

// Packs the whole stream into framed banks as a download does: one plane at
// a time into the one frame that goes on the wire (the sending left out).
void pack_into_frames(benchmark::State& state, bool orx41, bool orxel) {
  const auto& src = stream();
  std::vector<Sample> work(src);  // the Orxel path writes the remap back
  const orx::MemoryLayout& g = orx41 ? orx::MEMORY_4G : orx::MEMORY_2G5;
  const auto count = static_cast<std::uint32_t>(orx::plane_word_count(kSamples, g));
  const std::size_t frame_bytes = orx::bank_frame_bytes(count);
  auto frame = std::make_unique_for_overwrite<std::uint8_t[]>(frame_bytes);
  orx::frame_bank_words(frame.get(), count);
  for (auto _ : state) {
    for (std::uint32_t p = 0; p < g.planes; ++p) {
      orx::PlanePacker packer(g, p, orxel, frame.get() + 4, count, 2047);
      if (orxel && p > 0) packer.add_remapped(work.data(), work.size());
      else packer.add(work.data(), work.size(), orxel ? work.data() : nullptr);
      packer.finish(2047);
      benchmark::DoNotOptimize(frame.get());
      benchmark::ClobberMemory();
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kSamples));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frame_bytes * g.planes));
}

void BM_Pack25GS(benchmark::State& s) { pack_into_frames(s, false, false); }
void BM_Pack4GS(benchmark::State& s) { pack_into_frames(s, true, false); }
void BM_Pack25GSOrxelRemap(benchmark::State& s) { pack_into_frames(s, false, true); }

// The same number of wire bytes moved by memcpy: the floor any packer meets.
void memcpy_wire_bytes(benchmark::State& state, bool orx41) {
  const orx::MemoryLayout& g = orx41 ? orx::MEMORY_4G : orx::MEMORY_2G5;
  const std::size_t bytes =
      orx::bank_frame_bytes(orx::plane_word_count(kSamples, g)) * g.planes;
  std::vector<std::uint8_t> from(bytes, 1);
  auto to = std::make_unique_for_overwrite<std::uint8_t[]>(bytes);
  for (auto _ : state) {
    std::memcpy(to.get(), from.data(), bytes);
    benchmark::DoNotOptimize(to.get());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kSamples));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void BM_MemcpyWireBytes25GS(benchmark::State& s) { memcpy_wire_bytes(s, false); }
void BM_MemcpyWireBytes4GS(benchmark::State& s) { memcpy_wire_bytes(s, true); }

BENCHMARK(BM_Pack25GS)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyWireBytes25GS)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pack4GS)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyWireBytes4GS)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pack25GSOrxelRemap)->Unit(benchmark::kMillisecond);

}  // namespace
