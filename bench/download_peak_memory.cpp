// One single-segment download of a large waveform, for measuring the peak
// memory of a download under `/usr/bin/time -v` (bench/run_bench.sh).
//
//   download_peak_memory null|simulator [description] [points]
//
// "null" sends the frames to a driver that accepts every byte and keeps none,
// so the peak is the program, the caller's samples and what the download
// itself allocates. "simulator" sends them to a simulated card, which keeps
// its own copy of the six banks on top of that.
//
// Before the download the program prints the peak resident size so far
// (VmHWM: the program and its filled samples); the script compares the final
// peak with that plus one bank frame.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "card/card_open.h"
#include "card/card_query.h"
#include "card/card_library.h"
#include "card/memory_format.h"
#include "card/single_segment.h"
#include "card/usb_link.h"
#include "panel/driver_factory.h"

namespace {

// One card that takes everything: writes are counted, nothing is kept.
class NullDriver : public orx::FtdiDriver {
 public:
  explicit NullDriver(std::string description) : description_(std::move(description)) {}

  std::uint64_t bytes_written() const { return bytes_; }

  orx::FT_STATUS create_device_info_list(std::uint32_t& count) override {
    count = 1;
    return orx::FT_OK;
  }
  orx::FT_STATUS get_device_info_detail(std::uint32_t index,
                                        orx::FT_Device_Info_Node& detail) override {
    if (index != 0) return orx::FT_DEVICE_NOT_FOUND;
    detail = {};
    detail.Type = orx::FT_DEVICE_232H;
    detail.Flags = orx::FT_FLAGS_HISPEED;
    std::strncpy(detail.SerialNumber, "NULL0001", sizeof detail.SerialNumber - 1);
    std::strncpy(detail.Description, description_.c_str(), sizeof detail.Description - 1);
    return orx::FT_OK;
  }
  orx::FT_STATUS open(std::uint32_t index, orx::FtHandle& handle) override {
    if (index != 0) return orx::FT_DEVICE_NOT_FOUND;
    handle = 1;
    return orx::FT_OK;
  }
  orx::FT_STATUS close(orx::FtHandle) override { return orx::FT_OK; }
  orx::FT_STATUS get_bit_mode(orx::FtHandle, std::uint8_t& pins) override {
    pins = 0;
    return orx::FT_OK;
  }
  orx::FT_STATUS set_bit_mode(orx::FtHandle, std::uint8_t, std::uint8_t) override {
    return orx::FT_OK;
  }
  orx::FT_STATUS write(orx::FtHandle, const std::uint8_t*, std::uint32_t count,
                       std::uint32_t& written) override {
    bytes_ += count;
    written = count;
    return orx::FT_OK;
  }
  orx::FT_STATUS read(orx::FtHandle, std::uint8_t* data, std::uint32_t count,
                      std::uint32_t& got) override {
    std::memset(data, 0, count);
    got = count;
    return orx::FT_OK;
  }
  orx::FT_STATUS get_status(orx::FtHandle, std::uint32_t& rx, std::uint32_t& tx,
                            std::uint32_t& event) override {
    rx = tx = event = 0;
    return orx::FT_OK;
  }

 private:
  std::string description_;
  std::uint64_t bytes_ = 0;
};

// Peak resident size so far, in KiB, from /proc/self/status.
long peak_rss_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string backend = argc > 1 ? argv[1] : "null";
  const std::string description = argc > 2 ? argv[2] : "Orx2500_Z_Orx41_SN400_M16";
  const std::uint32_t points =
      argc > 3 ? static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 10)) : 16775168u;
  if (backend != "null" && backend != "simulator") {
    std::fprintf(stderr, "usage: %s null|simulator [description] [points]\n", argv[0]);
    return 2;
  }

  NullDriver* null_driver = nullptr;
  if (backend == "null") {
    auto d = std::make_unique<NullDriver>(description);
    null_driver = d.get();
    orx::card_library().bus().install_driver(std::move(d));
  } else {
    // The program's own way to the simulator: ORX_SIMULATE names its devices.
    setenv("ORX_SIMULATE", description.c_str(), 1);
    unsetenv("ORX_USB_TRACE");
    orx::card_library().bus().install_driver(orx::make_driver_from_environment());
  }
  orx::card_library().bus().sleep_ms = [](std::uint32_t) {};  // the reset's wait means nothing here
  orx::Orx2500_SetDescription("Orx2500");
  if (orx::Orx2500_Open(1) != orx::FT_OK || orx::Orx2500_Initialize(1) != orx::FT_OK) {
    std::fprintf(stderr, "cannot open and initialize card 1 (%s)\n", description.c_str());
    return 1;
  }

  // The caller's samples, filled (so resident) before the download, and handed
  // over as the command file and SCPI hand theirs: the card's record keeps
  // this array, not a copy.
  std::vector<orx::Sample> filled(points);
  for (std::uint32_t i = 0; i < points; ++i) filled[i] = static_cast<orx::Sample>(i & 0xFFF);
  const orx::SharedSamples samples = orx::SampleBuffers::shared().share(std::move(filled));
  const long before = peak_rss_kib();

  const orx::CardModel& model = *orx::card_library().view(1).model;
  const std::uint64_t frame = orx::bank_frame_bytes(orx::plane_word_count(points, model.memory));
  const std::uint32_t st = orx::card_library().download_single_segment(1, 1, points, 0, 2047, 2047, samples, 1);
  const long after = peak_rss_kib();
  if (st == orx::FT_OK && orx::card_library().card(1).record.channel_images[0].segments[0].samples != samples) {
    std::fprintf(stderr, "the card's record holds a copy of the samples\n");
    return 1;
  }

  std::printf("backend: %s\n", backend.c_str());
  std::printf("card: %s (%s)\n", description.c_str(),
              model.memory.planes == 6 ? "4 GS/s, 6 banks" : "2.5 GS/s, 3 banks");
  std::printf("points: %u\n", points);
  std::printf("status: %u\n", st);
  std::printf("samples bytes: %llu\n",
              static_cast<unsigned long long>(samples->size() * sizeof(orx::Sample)));
  std::printf("bank frame bytes: %llu\n", static_cast<unsigned long long>(frame));
  if (null_driver)
    std::printf("bytes sent: %llu\n",
                static_cast<unsigned long long>(null_driver->bytes_written()));
  std::printf("peak RSS before download (KiB): %ld\n", before);
  std::printf("peak RSS after download (KiB): %ld\n", after);
  return st == orx::FT_OK ? 0 : 1;
}
