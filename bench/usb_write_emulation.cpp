// What a bank write through the real libftdi backend does on an emulated
// FT232H (tests/usb_emulation), a chip that takes data only as fast as the card
// behind it reads:
//   1. a card that keeps up with anything: the bulk OUT URBs (sizes, how many
//      queued at once) and the host's cost per MiB;
//   2. a card reading at PACE_MB_S: how long the chip waits for the host and
//      the rate the write reaches;
//   3. a card reading at 0.5 MB/s (a slow link): whether one bank write
//      completes, and in what time;
//   4. a card whose FPGA stops reading 100 ms into a bank write: how long
//      after the stall the write is reported, with what status and count.
// The emulation's ioctls are slower than the kernel's, so its host times are
// upper bounds.
//
//   usb_write_emulation [MIB_PER_WRITE] [WRITES] [PACE_MB_S] [SLOW_MB_S]
// SLOW_MB_S 0 leaves the slow-link pass out.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/usb_emulation/emulator/emulated_bus.h"
#include "usb/libftdi_driver.h"

namespace {

using Clock = std::chrono::steady_clock;

double cpu_ms(int who) {
  rusage u{};
  getrusage(who, &u);
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

double seconds_between(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// One claim of bench/README.md and its verdict, as bench/verdict.py prints them.
std::string figure(double v) {
  char text[48];
  std::snprintf(text, sizeof text, v == std::floor(v) && std::fabs(v) < 1e15 ? "%.0f" : "%.4g", v);
  return text;
}

void claim(const char* what, double value, bool at_least, double goal, const char* unit) {
  const bool met = at_least ? value >= goal : value <= goal;
  char ratio[48] = "";
  if (goal != 0) std::snprintf(ratio, sizeof ratio, "; %.3gx the goal", value / goal);
  std::printf("  claim: %s: %s %s (goal: %s %s %s%s): %s\n", what, figure(value).c_str(), unit,
              at_least ? "at least" : "at most", figure(goal).c_str(), unit, ratio, met ? "met" : "NOT MET");
}

}  // namespace

int main(int argc, char** argv) {
  using namespace orx;
  using namespace orx::emulation;
  if (!run_under_umockdev_preload(argv)) return 1;
  const unsigned mib = argc > 1 ? static_cast<unsigned>(std::atoi(argv[1])) : 16;
  const unsigned writes = argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : 5;
  const double pace_mb_s = argc > 3 ? std::atof(argv[3]) : 40.0;
  const double slow_mb_s = argc > 4 ? std::atof(argv[4]) : 0.5;
  if (mib == 0 || mib > 32 || writes == 0 || pace_mb_s <= 0 || slow_mb_s < 0) {
    std::fprintf(stderr, "usage: usb_write_emulation [MIB_PER_WRITE 1..32] [WRITES] [PACE_MB_S] [SLOW_MB_S]\n");
    return 2;
  }
  constexpr double kFast = std::numeric_limits<double>::infinity();

  EmulatedBus bus;
  EmulatedDevice& card = bus.add(card_profile("Orx2500_E_SN322_M8", "FT000001"));
  LibftdiDriver driver;
  FtHandle h = 0;
  if (driver.open(0, h) != FT_OK) {
    std::fprintf(stderr, "cannot open the emulated card\n");
    return 1;
  }
  // The FPGA reset leaves the chip in synchronous FIFO mode, the card listening.
  for (const BitModeStep& step : CARD_CHIP.reset_pulse()) driver.set_bit_mode(h, step.mask, step.mode);
  driver.set_bit_mode(h, CARD_CHIP.fifo_mask, FT_BITMODE_SYNC_FIFO);

  // One bank frame of about `mib` MiB: End_Addr_Reg = words, then the block.
  const std::uint32_t words = (mib << 19) - 3;
  std::vector<std::uint8_t> frame(4 + 2 * std::size_t{words} + 2, 0x5A);
  frame[0] = frame[1] = frame[2] = 0;
  frame[3] = 11;
  const std::uint8_t end_addr[8] = {0, 0, 0, 2, static_cast<std::uint8_t>(words), static_cast<std::uint8_t>(words >> 8),
                                    static_cast<std::uint8_t>(words >> 16), static_cast<std::uint8_t>(words >> 24)};
  const double frame_mib = frame.size() / 1048576.0;

  // One bank write: its status and count, the URBs the chip saw.
  struct Write {
    FT_STATUS status = FT_OK;
    std::uint32_t written = 0;
    UrbStats stats;
  };
  const auto write_bank = [&] {
    Write w;
    std::uint32_t ignored = 0;
    driver.write(h, end_addr, sizeof end_addr, ignored);
    card.clear_urb_stats();
    w.status = driver.write(h, frame.data(), static_cast<std::uint32_t>(frame.size()), w.written);
    w.stats = card.urb_stats();
    return w;
  };
  const auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  std::printf("bank write of %.2f MiB (%zu bytes)\n", frame_mib, frame.size());

  // 1. A card that keeps up with anything.
  std::vector<double> wall, thread_cpu, process_cpu, ioctls;
  std::map<std::uint32_t, std::size_t> sizes;
  std::size_t max_in_flight = 0;
  for (unsigned i = 0; i < writes; ++i) {
    const double t0 = cpu_ms(RUSAGE_THREAD), p0 = cpu_ms(RUSAGE_SELF);
    const auto w0 = Clock::now();
    const Write w = write_bank();
    const auto w1 = Clock::now();
    const double t1 = cpu_ms(RUSAGE_THREAD), p1 = cpu_ms(RUSAGE_SELF);
    if (w.status != FT_OK || w.written != frame.size()) {
      std::fprintf(stderr, "bank write failed: status %u, %u bytes\n", w.status, w.written);
      return 1;
    }
    for (std::uint32_t n : w.stats.bulk_out_sizes) ++sizes[n];
    max_in_flight = std::max(max_in_flight, w.stats.max_bulk_out_in_flight);
    wall.push_back(std::chrono::duration<double, std::milli>(w1 - w0).count() / frame_mib);
    thread_cpu.push_back((t1 - t0) / frame_mib);
    process_cpu.push_back((p1 - p0) / frame_mib);
    ioctls.push_back(static_cast<double>(w.stats.ioctls) / frame_mib);
  }
  std::printf("bulk OUT URBs per write:");
  for (const auto& [size, count] : sizes) std::printf(" %zu x %u bytes", count / writes, size);
  std::printf("\nmost bulk OUT URBs queued at once: %zu\n", max_in_flight);
  std::printf("card keeping up with anything, medians per MiB: wall %.2f ms, writing thread CPU %.2f ms, "
              "process CPU (with the emulator) %.2f ms, ioctls %.1f\n",
              median(wall), median(thread_cpu), median(process_cpu), median(ioctls));

  // 2. A card reading at the synchronous FIFO's pace.
  card.set_card_pace(pace_mb_s * 1e6);
  std::vector<double> idle, rate;
  for (unsigned i = 0; i < writes; ++i) {
    const Write w = write_bank();
    if (w.status != FT_OK || w.written != frame.size()) {
      std::fprintf(stderr, "paced bank write failed: status %u, %u bytes\n", w.status, w.written);
      return 1;
    }
    idle.push_back(w.stats.idle_ms / frame_mib);
    rate.push_back(frame.size() / (w.stats.span_ms * 1e3));
  }
  bool received = false;
  card.inspect([&](const Ft232hModel& chip) { received = chip.card().banks()[0].size() == words; });
  std::printf("card reading at %.1f MB/s, medians: chip idle %.3f ms per MiB, the write reaches %.3f MB/s "
              "(%.2f %% of the pace)\n",
              pace_mb_s, median(idle), median(rate), 100 * median(rate) / pace_mb_s);
  claim("a card reading at the FIFO's pace: the write reaches (no more than 2 % below the pace)", median(rate), true,
        0.98 * pace_mb_s, "MB/s");

  // 3. A slow link.
  if (slow_mb_s > 0) {
    card.set_card_pace(slow_mb_s * 1e6);
    const auto s0 = Clock::now();
    const Write w = write_bank();
    const double took = seconds_between(s0, Clock::now());
    std::printf("card reading at %.2f MB/s: status %u, %u of %zu bytes written in %.2f s (%.3f MB/s)\n", slow_mb_s,
                w.status, w.written, frame.size(), took, w.written / took / 1e6);
    claim("a slow link: one bank write completes (bytes written with status 0)", w.status == FT_OK ? w.written : 0.0,
          true, static_cast<double>(frame.size()), "bytes");
  }

  // 4. A card whose FPGA stops reading in the middle of a write.
  card.set_card_pace(pace_mb_s * 1e6);
  Clock::time_point stalled_at;
  std::thread stall([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    stalled_at = Clock::now();
    card.set_card_pace(0);
  });
  std::uint64_t taken_before = 0, to_card_before = 0;
  card.inspect([&](const Ft232hModel& chip) {
    taken_before = chip.out_taken();
    to_card_before = chip.fifo_bytes();
  });
  const Write w = write_bank();
  const auto reported = Clock::now();
  stall.join();
  std::uint64_t taken = 0;
  card.inspect([&](const Ft232hModel& chip) { taken = chip.out_taken() - taken_before - sizeof end_addr; });
  card.set_card_pace(kFast);
  std::uint64_t to_card = 0;
  card.inspect([&](const Ft232hModel& chip) { to_card = chip.fifo_bytes() - to_card_before - sizeof end_addr; });
  std::printf("card stalled 100 ms into a write: reported %.3f s after the stall, status %u, %u bytes written, "
              "the chip took %llu, the card got %llu once it read again\n",
              seconds_between(stalled_at, reported), w.status, w.written, static_cast<unsigned long long>(taken),
              static_cast<unsigned long long>(to_card));
  // A transfer may take 5 s from the moment it can move data; 0.5 s for the cancel.
  claim("a stalled card: the write reported after the stall (with an error status)",
        w.status != FT_OK ? seconds_between(stalled_at, reported) : std::numeric_limits<double>::infinity(), false,
        5.5, "s");
  claim("a stalled card: the count reported, less what the chip took and the card got, in bytes",
        static_cast<double>(std::max({std::uint64_t{w.written}, taken, to_card}) -
                            std::min({std::uint64_t{w.written}, taken, to_card})),
        false, 0, "bytes");

  driver.close(h);
  if (!received) std::fprintf(stderr, "the card did not receive the whole bank\n");
  return received ? 0 : 1;
}
