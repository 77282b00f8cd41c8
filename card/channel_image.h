#pragma once
// What one channel of a card holds, as the host last put it there: the
// samples of the last accepted download, where they came from and the clock
// the card ran at when they went out. Kept in the card's record so every front
// end (window, command file, server) answers from the same place.
//
// Nothing: never downloaded, or lost since (power-down, FPGA reset or
// initialize, a failed or raw memory write). After a reset the memory still
// holds the words (stranded_samples counts them) but nothing plays them. A
// refused download, or one sent to a powered-down card, leaves the image as
// it was: the card took nothing.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "card/memory_format.h"

namespace orx {

enum class ChannelContent { Nothing, SingleSegment, Sequence };

struct ImageSegment {
  // Shared so copies of an image (views, previews) cost no sample copies.
  std::shared_ptr<const std::vector<Sample>> samples;
  std::uint32_t loops = 0;         // as downloaded; 0 on a single segment loops forever
  bool waits_for_trigger = false;  // sequence segments only
};

struct ChannelImage {
  ChannelContent content = ChannelContent::Nothing;
  std::vector<ImageSegment> segments;  // one for a single segment
  bool loop_forever = false;           // a sequence that repeats its last segment forever
  std::uint32_t pad_beg = 0;
  std::uint32_t pad_end = 0;
  // Where the samples came from: a file name, or "window", "command", ...;
  // "card API" until a front end names it.
  std::string source;
  double clock_hz = 0;  // the card's D/A rate when the download was accepted; 0 if none was set
  // With nothing playable: samples an FPGA reset (or an initialization) left
  // in the memory, which keeps its words while the registers that locate and
  // sequence them go to 0. The card plays none of them until a download.
  std::uint64_t stranded_samples = 0;

  bool holds_samples() const { return content != ChannelContent::Nothing; }
  std::uint64_t total_samples() const {
    std::uint64_t n = 0;
    for (const ImageSegment& s : segments) n += s.samples ? s.samples->size() : 0;
    return n;
  }
};

inline constexpr const char* kUnnamedDownloadSource = "card API";

}  // namespace orx
