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
#include "bench/null_driver.h"
#include "panel/driver_factory.h"


int main(int argc, char** argv) {
  const std::string backend = argc > 1 ? argv[1] : "null";
  const std::string description = argc > 2 ? argv[2] : "Orx2500_Z_Orx41_SN400_M16";
  const std::uint32_t points =
      argc > 3 ? static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 10)) : 16775168u;
  if (backend != "null" && backend != "simulator") {
    std::fprintf(stderr, "usage: %s null|simulator [description] [points]\n", argv[0]);
    return 2;
  }

  orx::bench::NullDriver* null_driver = nullptr;
  if (backend == "null") {
    auto d = std::make_unique<orx::bench::NullDriver>(description);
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
  const long before = orx::bench::peak_rss_kib();

  const orx::CardModel& model = *orx::card_library().view(1).model;
  const std::uint64_t frame = orx::bank_frame_bytes(orx::plane_word_count(points, model.memory));
  const std::uint32_t st = orx::card_library().download_single_segment(1, 1, points, 0, 2047, 2047, samples, 1);
  const long after = orx::bench::peak_rss_kib();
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
