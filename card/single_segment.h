#pragma once
// The single-segment download: one waveform looping between two pads.
#include <array>
#include <cstdint>

#include "card/card_bus.h"
#include "card/card_model.h"
#include "card/memory_format.h"
#include "common/sample_buffers.h"

namespace orx {

// Largest NumPoints whose memory image still fits: the end pad's last address
// unit (NumPoints / G + 5) must fit the 19-bit EndAddr field.
std::uint32_t single_segment_max_points(const CardModel& model);

// The code table of a single-segment download as it goes out (Last = 4): two
// pad codes, the waveform, the end pad and one unfilled (zero) entry.
// `loop_count` is the encoded count (0 already turned into 65535).
std::array<SegmentCode, 5> single_segment_codes(std::uint32_t num_points, std::uint32_t loop_count,
                                                std::uint32_t address_unit);

// Downloads `num_points` samples as one segment of `num_loops` loops (0 loops
// forever, sent as 65535) framed by `pad_beg` and `pad_end`, in the layout of
// the card's model. On a model with the bit remap `samples` holds the remapped
// values afterwards. `Ctrl_Bit22` 1 sets Ctrl_Reg bit 22, anything else clears it.
//
// Refused with ST_DOWNLOAD_REFUSED, before anything is written or remapped:
// no samples; num_points below one address unit or above
// single_segment_max_points; num_loops above 65535; a pad above 65535.
// Otherwise every step runs and the result is the first failing status of the
// writes, or 0.
std::uint32_t Orx2500_CreateSingleSegment(Card& card, std::int32_t channel,
                                          std::uint32_t num_points, std::uint32_t num_loops,
                                          std::uint32_t pad_beg, std::uint32_t pad_end,
                                          Sample* samples, std::int32_t Ctrl_Bit22);

// The same download from samples handed over: the card's record keeps
// `samples` itself (shared, no copy) when `num_points` is their whole size,
// and the remap is made as the planes are packed, so `samples` stay as given.
// More points than `samples` hold is refused like the other refusals.
std::uint32_t download_single_segment(Card& card, std::int32_t channel, std::uint32_t num_points,
                                      std::uint32_t num_loops, std::uint32_t pad_beg, std::uint32_t pad_end,
                                      SharedSamples samples, std::int32_t Ctrl_Bit22);

}  // namespace orx
