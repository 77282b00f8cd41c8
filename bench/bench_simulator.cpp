// The simulated card taking a full 16 MiB bank frame through FT_Write, and
// turning full banks back into a channel's samples, each against a memcpy of
// the same bytes in the same run. The simulator must never be what makes a
// download slow.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "card/card_library.h"
#include "card/memory_format.h"
#include "card/memory_write.h"
#include "card/register_frame.h"
#include "card/registers.h"
#include "card/usb_link.h"
#include "simulator/simulated_driver.h"

namespace {

// The largest bank write: 8,388,605 words make a frame of exactly 16 MiB.
constexpr std::uint32_t kWords = orx::QDR_COUNT_MAX;
constexpr std::size_t kFrameBytes = orx::bank_frame_bytes(kWords);
static_assert(kFrameBytes == 16u << 20);

// A framed bank of random words.
std::vector<std::uint8_t> make_frame(std::uint32_t seed) {
  std::vector<std::uint8_t> frame(kFrameBytes);
  orx::frame_bank_words(frame.data(), kWords);
  std::mt19937 rng(seed);
  for (std::size_t i = 4; i < 4 + 2 * std::size_t{kWords}; ++i)
    frame[i] = static_cast<std::uint8_t>(rng());
  return frame;
}

// One Orx2500 on the simulated bus, opened, reset and selecting bank `bank`
// for frames of kWords words, as a bank write leaves it just before its frame.
class SimBench {
 public:
  SimBench() : sim_({"Orx2500_E_SN322_M8"}), cards_(&sim_) {
    cards_.bus().sleep_ms = [](std::uint32_t) {};
    cards_.SetDescription("Orx2500");
    cards_.USB_Open(1);
    cards_.USB_ResetFPGA(1);
    cards_.Write_Reg(1, orx::End_Addr_Reg, kWords);
  }

  void select_bank(std::uint32_t bank) {
    cards_.Write_Reg(1, orx::Ctrl_Reg, orx::ctrl::SYNTH_LE | (bank << orx::ctrl::BANK_SELECT_SHIFT));
  }
  // One FT_Write straight into the driver, as USB_WriteBlock makes it.
  void write(const std::vector<std::uint8_t>& frame) {
    std::uint32_t written = 0;
    sim_.write(cards_.card(1).slot.Handle, frame.data(), static_cast<std::uint32_t>(frame.size()), written);
  }
  const orx::sim::SimulatedCard& card() const { return sim_.card(0); }

 private:
  orx::sim::SimulatedDriver sim_;
  orx::CardLibrary cards_;
};

void BM_SimAbsorbBankFrame(benchmark::State& state) {
  const auto frame = make_frame(1);
  SimBench bench;
  bench.select_bank(2);
  for (auto _ : state) {
    bench.write(frame);
    benchmark::DoNotOptimize(bench.card().banks()[2].data());
    benchmark::ClobberMemory();
  }
  if (bench.card().banks()[2].size() != kWords || bench.card().malformed_frames() != 0)
    state.SkipWithError("the frame was not taken");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFrameBytes));
}

void BM_MemcpyBankFrame(benchmark::State& state) {
  const auto frame = make_frame(1);
  auto to = std::make_unique_for_overwrite<std::uint8_t[]>(kFrameBytes);
  for (auto _ : state) {
    std::memcpy(to.get(), frame.data(), kFrameBytes);
    benchmark::DoNotOptimize(to.get());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFrameBytes));
}

// Channel 1's three full banks (48 MiB of words) back into 33.5 M samples.
void channel_image(benchmark::State& state, const char* description, std::size_t banks) {
  orx::sim::SimulatedDriver sim({description});
  orx::CardLibrary cards(&sim);
  cards.bus().sleep_ms = [](std::uint32_t) {};
  cards.SetDescription("Orx2500");
  cards.USB_Open(1);
  cards.USB_ResetFPGA(1);
  cards.Write_Reg(1, orx::End_Addr_Reg, kWords);
  for (std::uint32_t bank = 0; bank < banks; ++bank) {
    const auto frame = make_frame(bank + 1);
    cards.Write_Reg(1, orx::Ctrl_Reg, orx::ctrl::SYNTH_LE | (bank << orx::ctrl::BANK_SELECT_SHIFT));
    cards.USB_WriteBlock(1, frame.data(), static_cast<std::uint32_t>(frame.size()));
  }
  const orx::sim::SimulatedCard& card = sim.card(0);
  for (auto _ : state) {
    auto images = card.channel_images();
    benchmark::DoNotOptimize(images.front().data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * banks * 2 * kWords));
}

void BM_SimChannelImage25GS(benchmark::State& s) { channel_image(s, "Orx2500_E_SN322_M8", 3); }
void BM_SimChannelImage4GS(benchmark::State& s) {
  channel_image(s, "Orx2500_Z_Orx41B_SN0243_M16", 6);
}
void BM_SimChannelImageOrxel(benchmark::State& s) { channel_image(s, "Orx2500_Z_Orxel_SN0936_M8", 3); }

// The bytes of three banks copied once: the floor for the channel image.
void BM_MemcpyThreeBanks(benchmark::State& state) {
  const std::size_t bytes = 3 * 2 * std::size_t{kWords};
  std::vector<std::uint8_t> from(bytes, 1);
  auto to = std::make_unique_for_overwrite<std::uint8_t[]>(bytes);
  for (auto _ : state) {
    std::memcpy(to.get(), from.data(), bytes);
    benchmark::DoNotOptimize(to.get());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

// A fresh vector as large as channel 1's image, zero-filled: the page faults
// and the fill that any new image of that size costs, whatever fills it.
void BM_FreshImageAllocation(benchmark::State& state) {
  const std::size_t samples = 4 * std::size_t{kWords};
  for (auto _ : state) {
    std::vector<std::uint16_t> image(samples);
    benchmark::DoNotOptimize(image.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 3 * 2 * kWords));
}

}  // namespace

BENCHMARK(BM_SimAbsorbBankFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyBankFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SimChannelImage25GS)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SimChannelImage4GS)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SimChannelImageOrxel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyThreeBanks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FreshImageAllocation)->Unit(benchmark::kMillisecond);
