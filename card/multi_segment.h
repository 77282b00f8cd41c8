#pragma once
// The multi-segment download: segments end to end between two pads, with a
// code table that sets each segment's loops and trigger waits.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "card/card_bus.h"
#include "card/card_model.h"
#include "card/memory_format.h"
#include "common/sample_buffers.h"

namespace orx {

// One segment of a multi-segment download. The samples are only read.
struct SegmentRecord {
  const Sample* Data = nullptr;
  std::uint32_t NumPoints = 0;
  std::uint32_t NumLoops = 0;    // 0 to 65535, passed on unchanged (0 stays 0)
  std::int32_t TrigEnable = 0;   // 1: the segment waits for a trigger
};

inline constexpr std::uint32_t MAX_SEGMENTS = 1000;

// Largest total of samples whose end pad (Total / G + 5) still fits the
// 19-bit EndAddr field and the card's memory.
std::uint64_t multi_segment_max_total(const CardModel& model);

// The code table as it goes out (Last = NumSegs + 3): two pad codes, one code
// per segment, the end pad, and one unfilled (zero) entry.
std::vector<SegmentCode> multi_segment_codes(std::span<const SegmentRecord> segments,
                                             bool Loop_Forever, std::uint32_t address_unit);

// Downloads `num_segs` segments in the layout of the card's model. On a model
// with the bit remap the segments are remapped as they are packed; the
// caller's samples stay as they are.
//
// Refused with ST_DOWNLOAD_REFUSED, before anything is written: more than 1000
// segments; no record table while num_segs > 0; a segment without samples (0
// points or no data); a loop count above 65535; a pad above 65535; a total
// beyond multi_segment_max_total. Otherwise every step runs and the result is
// the first failing status of the writes, or 0.
std::uint32_t Orx2500_CreateSegments(Card& card, std::int32_t channel,
                                     std::uint32_t num_segs, std::uint32_t pad_beg,
                                     std::uint32_t pad_end, const SegmentRecord* segments,
                                     bool Loop_Forever);

// The same download, with `owners[k]` the array behind segment k handed over:
// where it is exactly that segment's samples the card's record keeps it
// (shared, no copy); other segments are copied as above.
std::uint32_t download_segments(Card& card, std::int32_t channel, std::uint32_t num_segs,
                                std::uint32_t pad_beg, std::uint32_t pad_end, const SegmentRecord* segments,
                                bool Loop_Forever, std::span<const SharedSamples> owners);

// The debug tab's test sequence: four sine tables of 64 samples (periods 32,
// 64, 16 and 8), sample i = ceil(2047.5 sin(2 pi i / period) + 2047.5).
using TestMSegmentsTables = std::array<std::array<Sample, 64>, 4>;
TestMSegmentsTables test_msegments_tables();

// What Test_MSegments_BitBtn sends (on card 1, channel 1, pads 2047): the four
// tables as segments of one loop each, the second waiting for a trigger. The
// records point into `tables`.
std::array<SegmentRecord, 4> test_msegments_records(const TestMSegmentsTables& tables);

}  // namespace orx
