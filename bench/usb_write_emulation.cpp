// What a bank write through the real libftdi backend puts on the USB bus, seen
// from an emulated FT232H (tests/usb_emulation): the bulk OUT URBs (sizes, how
// many are queued at once) and the host's cost per MiB with URBs that
// complete at once; then, with the wire paced at WIRE_MB_PER_S, how long the
// wire waits for the host and the rate the write reaches. The emulation's
// ioctls are slower than the kernel's, so its host times are upper bounds.
//
//   usb_write_emulation [MIB_PER_WRITE] [WRITES] [WIRE_MB_PER_S]
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

#include "tests/usb_emulation/emulator/emulated_bus.h"
#include "usb/libftdi_driver.h"

namespace {

double cpu_ms(int who) {
  rusage u{};
  getrusage(who, &u);
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace orx;
  using namespace orx::emulation;
  if (!run_under_umockdev_preload(argv)) return 1;
  const unsigned mib = argc > 1 ? static_cast<unsigned>(std::atoi(argv[1])) : 16;
  const unsigned writes = argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : 5;
  const double wire_mb_s = argc > 3 ? std::atof(argv[3]) : 40.0;
  if (mib == 0 || mib > 32 || writes == 0 || wire_mb_s <= 0) {
    std::fprintf(stderr, "usage: usb_write_emulation [MIB_PER_WRITE 1..32] [WRITES] [WIRE_MB_PER_S]\n");
    return 2;
  }

  EmulatedBus bus;
  EmulatedDevice& card = bus.add(card_profile("Orx2500_E_SN322_M8", "FT000001"));
  LibftdiDriver driver;
  FtHandle h = 0;
  if (driver.open(0, h) != FT_OK) {
    std::fprintf(stderr, "cannot open the emulated card\n");
    return 1;
  }
  // The FPGA reset leaves the chip in synchronous FIFO mode, the card listening.
  for (std::uint8_t mask : {0xF8, 0xFC, 0xF8}) driver.set_bit_mode(h, mask, FT_BITMODE_CBUS_BITBANG);
  driver.set_bit_mode(h, 0xFF, FT_BITMODE_SYNC_FIFO);

  // One bank frame of about `mib` MiB: End_Addr_Reg = words, then the block.
  const std::uint32_t words = (mib << 19) - 3;
  std::vector<std::uint8_t> frame(4 + 2 * std::size_t{words} + 2, 0x5A);
  frame[0] = frame[1] = frame[2] = 0;
  frame[3] = 11;
  const std::uint8_t end_addr[8] = {0, 0, 0, 2, static_cast<std::uint8_t>(words), static_cast<std::uint8_t>(words >> 8),
                                    static_cast<std::uint8_t>(words >> 16), static_cast<std::uint8_t>(words >> 24)};
  const double frame_mib = frame.size() / 1048576.0;

  std::vector<double> wall, thread_cpu, process_cpu, ioctls, idle, rate;
  std::map<std::uint32_t, std::size_t> sizes;
  std::size_t max_in_flight = 0;
  // One bank write; false when it failed.
  const auto write_bank = [&](UrbStats& stats) {
    std::uint32_t written = 0;
    driver.write(h, end_addr, sizeof end_addr, written);
    card.clear_urb_stats();
    const FT_STATUS st = driver.write(h, frame.data(), static_cast<std::uint32_t>(frame.size()), written);
    stats = card.urb_stats();
    if (st == FT_OK && written == frame.size()) return true;
    std::fprintf(stderr, "bank write failed: status %u, %u bytes\n", st, written);
    return false;
  };
  for (unsigned i = 0; i < writes; ++i) {
    UrbStats s;
    const double t0 = cpu_ms(RUSAGE_THREAD), p0 = cpu_ms(RUSAGE_SELF);
    const auto w0 = std::chrono::steady_clock::now();
    if (!write_bank(s)) return 1;
    const auto w1 = std::chrono::steady_clock::now();
    const double t1 = cpu_ms(RUSAGE_THREAD), p1 = cpu_ms(RUSAGE_SELF);
    for (std::uint32_t n : s.bulk_out_sizes) ++sizes[n];
    max_in_flight = std::max(max_in_flight, s.max_bulk_out_in_flight);
    wall.push_back(std::chrono::duration<double, std::milli>(w1 - w0).count() / frame_mib);
    thread_cpu.push_back((t1 - t0) / frame_mib);
    process_cpu.push_back((p1 - p0) / frame_mib);
    ioctls.push_back(static_cast<double>(s.ioctls) / frame_mib);
  }
  card.set_wire_rate(wire_mb_s * 1e6);
  for (unsigned i = 0; i < writes; ++i) {
    UrbStats s;
    if (!write_bank(s)) return 1;
    idle.push_back(s.wire_idle_ms / frame_mib);
    rate.push_back(frame.size() / (s.wire_span_ms * 1e3));
  }
  bool received = false;
  card.inspect([&](const Ft232hModel& chip) { received = chip.card().banks()[0].size() == words; });
  driver.close(h);

  const auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  std::printf("bank write of %.2f MiB, %u times; the card received the bank: %s\n", frame_mib, writes,
              received ? "yes" : "NO");
  std::printf("bulk OUT URBs per write:");
  for (const auto& [size, count] : sizes) std::printf(" %zu x %u bytes", count / writes, size);
  std::printf("\nmost bulk OUT URBs queued at once: %zu\n", max_in_flight);
  std::printf("URBs completing at once, medians per MiB: wall %.2f ms, writing thread CPU %.2f ms, "
              "process CPU (with the emulator) %.2f ms, ioctls %.1f\n",
              median(wall), median(thread_cpu), median(process_cpu), median(ioctls));
  std::printf("wire paced at %.0f MB/s, medians: wire idle %.3f ms per MiB, write reaches %.2f MB/s\n",
              wire_mb_s, median(idle), median(rate));
  return received ? 0 : 1;
}
