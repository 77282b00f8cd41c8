#pragma once
// The two memory writes: a table of segment codes, and one memory bank.
#include <cstdint>
#include <span>

#include "card/card_bus.h"
#include "card/memory_format.h"

namespace orx {

// Sends entries 0..last of `codes` (last at most 2046) after writing their
// length in 32-bit words to End_Addr_Reg. Answers ST_DOWNLOAD_REFUSED, writing
// nothing, for a longer table or no table (segment_codes_refused); otherwise
// the first failing status of its writes, or 0.
std::uint32_t Orx2500_Write_SegCode(Card& card, const SegmentCode* codes,
                                    std::uint32_t last);

// Fills one memory bank with `count` words (1 to 8,388,605), selecting the
// bank through Ctrl_Reg bits 25-27. Answers ST_DOWNLOAD_REFUSED, writing
// nothing, for a count outside that range, no words, or a Bank_Pair above 3
// (bank_words_refused); otherwise the first failing status of its writes, or 0.
std::uint32_t Orx2500_Write_QDR(Card& card, const std::uint16_t* words, std::uint32_t count,
                                std::int32_t Bank_Odd, std::uint32_t Bank_Pair);

// The arguments the two writes refuse. They are refused before the card is
// looked at, so a refused write to any card number answers the refusal.
bool segment_codes_refused(const SegmentCode* codes, std::uint32_t last);
bool bank_words_refused(const std::uint16_t* words, std::uint32_t count, std::uint32_t Bank_Pair);

// The bank write for a frame that is built already: `frame` holds the header,
// `count` little-endian words and the two trailing bytes. The downloads pack
// their planes straight into such frames. No argument checks.
std::uint32_t write_bank_frame(Card& card, const std::uint8_t* frame, std::uint32_t count,
                               std::int32_t Bank_Odd, std::uint32_t Bank_Pair);

// Writes the 4-byte bank-frame header and the two trailing bytes around room
// for `count` words; the words are the caller's to fill.
void frame_bank_words(std::uint8_t* frame, std::uint32_t count);

// One piece of a sample stream: `count` samples at `data`. On the pattern
// generator the remapped samples are also stored at `write_back` when it is
// not null (it may equal `data`).
struct SampleRun {
  const Sample* data = nullptr;
  std::size_t count = 0;
  Sample* write_back = nullptr;
};

// Packs the stream made of `runs` (in order) with the two pads into the planes
// of the card's model (its memory layout and bit remap) and writes the banks for
// `channel` in bank-table order, each with (total + 1024) / S words. The banks
// are packed and sent one at a time through a single frame buffer, released on
// return, so the stream is read once per bank. A run's write-back array may be
// its own samples but must not overlap another run's.
// Answers the first failing status of the bank writes, or 0. A channel that
// names no bank packs and writes nothing, though the remap still reaches the
// write-back arrays. The caller has checked that the stream fits.
std::uint32_t write_memory_image(Card& card, std::int32_t channel,
                                 std::span<const SampleRun> runs, Sample pad_beg,
                                 Sample pad_end);

}  // namespace orx
