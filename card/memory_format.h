#pragma once
// How samples and sequencer codes are laid into card memory: the sample and
// segment-code types, the address unit, the bank table and the plane packer.
// Everything here is pure: no USB, no card state.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace orx {

// One 12-bit D/A code in 16 bits; bits 12-15 never reach the card.
using Sample = std::uint16_t;
using SampleArray = Sample*;

// One 64-bit sequencer word, sent least significant byte first.
using SegmentCode = std::uint64_t;

// What a download or a memory write answers when it refuses its arguments
// before writing anything: D2XX's "invalid parameter" (FT_INVALID_PARAMETER),
// spelled here so that the format stays free of the USB layer.
inline constexpr std::uint32_t ST_DOWNLOAD_REFUSED = 6;

inline constexpr std::uint32_t END_ADDR_MAX = 0x7FFFF;  // 19-bit field
inline constexpr std::uint32_t LOOP_COUNT_MAX = 0xFFFF;
inline constexpr std::uint32_t SAMPLE_ARG_MAX = 0xFFFF;  // pads arrive as uint32
// Opens every code table; also the pair loaded into kSEG_CODE_L / kSEG_CODE_U.
inline constexpr SegmentCode PAD_CODE = 0x0000000800080002ULL;
inline constexpr std::uint32_t PAD_CODE_L = 0x00080002;
inline constexpr std::uint32_t PAD_CODE_U = 0x00000008;

// Longest table Orx2500_Write_SegCode sends: Last at most 2046.
inline constexpr std::uint32_t SEG_CODE_LAST_MAX = 2046;
// Largest word count of one bank write.
inline constexpr std::uint32_t QDR_COUNT_MAX = 8388605;

// Fields of a SegmentCode. Encoding keeps each field inside its bits, so a
// value too wide for its field cannot spill into the next one; callers check
// ranges before they build codes.
struct SegmentFields {
  std::uint32_t EndAddr = 0;
  std::uint32_t LoopCount = 0;
  std::uint32_t NextLoops = 0;
  bool WaitTrig = false;

  friend bool operator==(const SegmentFields&, const SegmentFields&) = default;
};

constexpr SegmentCode encode_segment_code(const SegmentFields& f) {
  return (SegmentCode{f.EndAddr & END_ADDR_MAX}) |
         (SegmentCode{f.LoopCount & 0xFFFFu} << 19) |
         (SegmentCode{f.NextLoops & 0xFFFFu} << 35) |
         (SegmentCode{f.WaitTrig ? 1u : 0u} << 51);
}

constexpr SegmentFields decode_segment_code(SegmentCode code) {
  SegmentFields f;
  f.EndAddr = static_cast<std::uint32_t>(code & END_ADDR_MAX);
  f.LoopCount = static_cast<std::uint32_t>((code >> 19) & 0xFFFF);
  f.NextLoops = static_cast<std::uint32_t>((code >> 35) & 0xFFFF);
  f.WaitTrig = ((code >> 51) & 1) != 0;
  return f;
}

static_assert(encode_segment_code({2, 1, 1, false}) == PAD_CODE);

// The pattern generator's bit remap: pairs (0,1) (2,3) (4,5) (6,7) (8,9) swap
// places, bit 10 stays, bit 11 and up become 0.
constexpr Sample Pair_Swap(std::uint32_t x) {
  return static_cast<Sample>(((x & 0x155u) << 1) + ((x & 0x2AAu) >> 1) + (x & 0x400u));
}

// Plane words before the data (begin pad) and after it (end pad).
inline constexpr std::uint32_t BEGIN_PAD_WORDS = 14;
inline constexpr std::uint32_t END_PAD_WORDS = 15;

// One row of the bank table: which slice of which samples, to which bank.
struct PlaneBank {
  std::uint32_t shift;      // slice: 0 low, 4 middle, 8 high
  std::uint32_t half;       // 4 GS/s: 0 = samples 8k..8k+3, 1 = 8k+4..8k+7
  std::int32_t Bank_Odd;
  std::uint32_t Bank_Pair;
};

// How one kind of card lays samples into its memory: the address unit, the
// samples per plane word, and the banks a download writes, in write order.
// The rows of a bank table are always in the packer's plane order: slices
// low, middle, high and, with eight samples per word, the first half before
// the second. A layout with `channel_ignored` writes its one table whatever
// the channel; otherwise channel 1 and 2 have a table each and any other
// channel names no bank.
struct MemoryLayout {
  std::uint32_t address_unit;      // G: samples per address unit
  std::uint32_t samples_per_word;  // S: 4 or 8
  std::uint32_t planes;            // banks one channel's download writes: 3 or 6
  bool channel_ignored;
  std::span<const PlaneBank> channel_1;
  std::span<const PlaneBank> channel_2;
};

namespace layout_rows {
inline constexpr PlaneBank BANKS_2G5_CH1[] = {{0, 0, 0, 1}, {4, 0, 1, 0}, {8, 0, 0, 0}};
inline constexpr PlaneBank BANKS_2G5_CH2[] = {{0, 0, 1, 2}, {4, 0, 0, 2}, {8, 0, 1, 1}};
inline constexpr PlaneBank BANKS_4G[] = {{0, 0, 1, 2}, {4, 0, 1, 1}, {8, 0, 1, 0},
                                         {0, 1, 0, 2}, {4, 1, 0, 1}, {8, 1, 0, 0}};
}  // namespace layout_rows

// The two layouts of the family: 2.5 GS/s (two channels of three banks) and
// 4 GS/s (one channel over all six banks).
inline constexpr MemoryLayout MEMORY_2G5{16, 4, 3, false, layout_rows::BANKS_2G5_CH1,
                                         layout_rows::BANKS_2G5_CH2};
inline constexpr MemoryLayout MEMORY_4G{32, 8, 6, true, layout_rows::BANKS_4G, layout_rows::BANKS_4G};

// The channels a download can tell apart: two on the 2.5 GS/s cards (the
// Orxel's outputs are the bits of each sample), one on a 4 GS/s board (an
// Orx4200's second channel is its second board).
constexpr std::int32_t memory_channels(const MemoryLayout& layout) { return layout.channel_ignored ? 1 : 2; }

// Words sent per bank for a stream of n samples: (n + 1024) / S.
constexpr std::uint64_t plane_word_count(std::uint64_t n, const MemoryLayout& layout) {
  return (n + 1024) / layout.samples_per_word;
}

// Bytes of one bank frame: header, words, two trailing bytes.
constexpr std::uint64_t bank_frame_bytes(std::uint64_t words) { return 4 + 2 * words + 2; }

// The banks a download of `channel` writes, in write order; empty when the
// channel names none.
constexpr std::span<const PlaneBank> bank_table(const MemoryLayout& layout, std::int32_t channel) {
  if (layout.channel_ignored || channel == 1) return layout.channel_1;
  if (channel == 2) return layout.channel_2;
  return {};
}

// Packs one plane of a memory image from a sample stream.
//
// `plane` counts in bank-table order: slice plane % 3 (low, middle, high) and,
// with eight samples per word, half plane / 3. `words` points at the plane's word 0; the
// words are written little-endian at any byte alignment, so the plane may be
// the payload of the frame that goes onto the wire. Every one of the
// `plane_words` words is written: begin pad, data, end pad, then zeros.
//
// A download packs its planes one after the other into one frame, so it
// reads the stream once per plane but holds a single bank frame. Samples
// arrive in runs (add), as many as the stream has; a plane word may straddle
// two runs. With `pair_swap` each sample is remapped before it is packed; a
// run given a `write_back` pointer also receives the remapped values (without
// the remap `write_back` is left alone), and a later plane can then pack them
// from there with add_remapped.
class PlanePacker {
 public:
  PlanePacker(const MemoryLayout& layout, std::uint32_t plane, bool pair_swap, std::uint8_t* words,
              std::size_t plane_words, Sample pad_beg);

  // Appends `n` samples of the stream. `write_back` is null or may equal `samples`.
  void add(const Sample* samples, std::size_t n, Sample* write_back = nullptr);

  // Appends `n` samples that carry the remap already (an earlier plane's
  // write-back); they are packed as they are.
  void add_remapped(const Sample* samples, std::size_t n);

  // Ends the stream: the end pad, then zeros up to plane_words. Samples that do
  // not fill a whole plane word are left out, as the card has no room for them.
  void finish(Sample pad_end);

  std::size_t data_words() const { return word_; }

  // The packing loop of one layout and half, with or without the remap.
  using PackFn = void (*)(const Sample* src, std::size_t words, Sample* write_back,
                          std::uint32_t shift, std::uint8_t* plane, std::size_t at);

 private:
  void append(const Sample* samples, std::size_t n, Sample* write_back, bool swap);
  void pack_words(const Sample* src, std::size_t words, Sample* write_back, bool swap);
  void fill(std::size_t first, std::size_t count, Sample pad);

  MemoryLayout layout_;
  bool swap_;
  std::uint32_t shift_;             // 0, 4 or 8: the slice
  std::uint8_t* words_;
  std::size_t plane_words_;
  PackFn pack_plain_;
  PackFn pack_swap_;
  std::size_t word_ = 0;            // data words packed so far
  std::array<Sample, 8> carry_{};   // samples of a word that straddles runs, remapped
  std::size_t carried_ = 0;
};

}  // namespace orx
