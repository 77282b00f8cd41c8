#include "simulator/memory_image.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace orx::sim {

namespace {

// Banks holding the low, middle and high slice of one run of four samples.
struct SliceBanks {
  int low, mid, high;
};

std::uint16_t word_at(const std::vector<std::uint16_t>& bank, std::size_t w) {
  return w < bank.size() ? bank[w] : 0;
}

// The four nibbles of a plane word, each moved to the bottom of its own 16-bit
// lane of a 64-bit word (lane j = the j-th sample).
constexpr std::uint64_t spread_nibbles(std::uint64_t x) {
  return (x & 0xF) | ((x & 0xF0) << 12) | ((x & 0xF00) << 24) | ((x & 0xF000) << 36);
}

// Four samples, one per 16-bit lane, from the three slice words that carry them.
// Whole lanes at once keep the decode near memory speed; the channel images of
// a full card are over 30 million samples each.
constexpr std::uint64_t four_samples(std::uint16_t lo, std::uint16_t mid, std::uint16_t hi,
                                     bool pattern_generator) {
  std::uint64_t v = spread_nibbles(lo) | (spread_nibbles(mid) << 4) | (spread_nibbles(hi) << 8);
  if (pattern_generator)
    v = ((v & 0x0155015501550155ull) << 1) + ((v & 0x02AA02AA02AA02AAull) >> 1) +
        (v & 0x0400040004000400ull);
  return v;
}

void store_four(std::uint16_t* out, std::uint64_t v) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(out, &v, sizeof v);  // lane j lands on sample j
  } else {
    for (int j = 0; j < 4; ++j) out[j] = static_cast<std::uint16_t>(v >> (16 * j));
  }
}

// Fills `out` (4 samples per plane word, `stride` samples apart from one word
// to the next) from plane words `first` to `first + words - 1` of the slice banks.
template <bool PatternGenerator>
void decode_run(const BankArray& banks, SliceBanks sb, std::size_t first, std::size_t words,
                std::size_t stride, std::uint16_t* out) {
  const std::vector<std::uint16_t>& lo = banks[sb.low];
  const std::vector<std::uint16_t>& mid = banks[sb.mid];
  const std::vector<std::uint16_t>& hi = banks[sb.high];
  // Words every slice bank holds; beyond them a shorter bank's slice reads as 0.
  const std::size_t held = std::min({lo.size(), mid.size(), hi.size()});
  const std::size_t whole = held > first ? std::min(words, held - first) : 0;
  // No pointer past an empty bank's (null) data: only words it holds are read.
  const std::uint16_t* l = whole ? lo.data() + first : nullptr;
  const std::uint16_t* m = whole ? mid.data() + first : nullptr;
  const std::uint16_t* h = whole ? hi.data() + first : nullptr;
  std::size_t w = 0;
#if defined(__SSE2__)
  if constexpr (std::endian::native == std::endian::little) {
    // Eight plane words of each slice bank, 32 samples, per step.
    const __m128i nibble = _mm_set1_epi16(0xF);
    for (; w + 8 <= whole; w += 8) {
      const __m128i vl = _mm_loadu_si128(reinterpret_cast<const __m128i*>(l + w));
      const __m128i vm = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m + w));
      const __m128i vh = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + w));
      __m128i s[4];  // s[j] lane i: sample 4(w + i) + j
      for (int j = 0; j < 4; ++j) {
        const int shift = 4 * j;
        const __m128i a = _mm_and_si128(_mm_srli_epi16(vl, shift), nibble);
        const __m128i b = _mm_slli_epi16(_mm_and_si128(_mm_srli_epi16(vm, shift), nibble), 4);
        const __m128i c = _mm_slli_epi16(_mm_and_si128(_mm_srli_epi16(vh, shift), nibble), 8);
        __m128i v = _mm_or_si128(a, _mm_or_si128(b, c));
        if constexpr (PatternGenerator) {
          const __m128i up = _mm_slli_epi16(_mm_and_si128(v, _mm_set1_epi16(0x155)), 1);
          const __m128i down = _mm_srli_epi16(_mm_and_si128(v, _mm_set1_epi16(0x2AA)), 1);
          v = _mm_or_si128(_mm_or_si128(up, down), _mm_and_si128(v, _mm_set1_epi16(0x400)));
        }
        s[j] = v;
      }
      // Transpose: the four samples of each plane word side by side.
      const __m128i s01_lo = _mm_unpacklo_epi16(s[0], s[1]);
      const __m128i s01_hi = _mm_unpackhi_epi16(s[0], s[1]);
      const __m128i s23_lo = _mm_unpacklo_epi16(s[2], s[3]);
      const __m128i s23_hi = _mm_unpackhi_epi16(s[2], s[3]);
      const __m128i q[4] = {_mm_unpacklo_epi32(s01_lo, s23_lo), _mm_unpackhi_epi32(s01_lo, s23_lo),
                            _mm_unpacklo_epi32(s01_hi, s23_hi), _mm_unpackhi_epi32(s01_hi, s23_hi)};
      // q[k] holds plane words w + 2k and w + 2k + 1.
      for (int k = 0; k < 4; ++k) {
        if (stride == 4) {
          _mm_storeu_si128(reinterpret_cast<__m128i*>(out + (w + 2 * k) * 4), q[k]);
        } else {
          _mm_storel_epi64(reinterpret_cast<__m128i*>(out + (w + 2 * k) * stride), q[k]);
          _mm_storel_epi64(reinterpret_cast<__m128i*>(out + (w + 2 * k + 1) * stride),
                           _mm_unpackhi_epi64(q[k], q[k]));
        }
      }
    }
  }
#endif
  for (; w < whole; ++w)
    store_four(out + w * stride, four_samples(l[w], m[w], h[w], PatternGenerator));
  for (; w < words; ++w)
    store_four(out + w * stride,
               four_samples(word_at(lo, first + w), word_at(mid, first + w),
                            word_at(hi, first + w), PatternGenerator));
}

void decode_into(const BankArray& banks, SliceBanks sb, std::size_t first, std::size_t words,
                 std::size_t stride, bool pattern_generator, std::uint16_t* out) {
  if (pattern_generator)
    decode_run<true>(banks, sb, first, words, stride, out);
  else
    decode_run<false>(banks, sb, first, words, stride, out);
}

// A full channel is 64 MiB of fresh memory, and on Linux faulting it in 4 KiB
// pages costs more than decoding into it: the reserved block is offered to the
// kernel for 2 MiB pages (a few dozen faults instead of 16,384). Only advice:
// where it is refused the pages come as before.
void advise_huge_pages(const std::uint16_t* data, std::size_t samples) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t HUGE_PAGE = std::uintptr_t{2} << 20;
  const auto from = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t begin = (from + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
  const std::uintptr_t end = (from + 2 * samples) & ~(HUGE_PAGE - 1);
  if (end > begin) (void)madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)data;
  (void)samples;
#endif
}

// A channel from one or two bank triples (two interleave on 4 GS/s boards).
// It is decoded through a small buffer that stays in cache and appended from
// there: a full channel is 64 MiB, and zero-filling it first would cost as
// much again as the decode.
// Plane words of a channel: as many as its longest bank holds.
std::size_t channel_words(const BankArray& banks, const std::vector<SliceBanks>& triples) {
  std::size_t words = 0;
  for (const SliceBanks& sb : triples)
    words = std::max({words, banks[sb.low].size(), banks[sb.mid].size(), banks[sb.high].size()});
  return words;
}

// The bank triples of each channel: on 4 GS/s boards one channel, whose address
// unit interleaves two runs of four samples from two triples.
std::vector<std::vector<SliceBanks>> channel_triples(bool four_gs) {
  using Triples = std::vector<SliceBanks>;
  if (four_gs) return {Triples{SliceBanks{5, 3, 1}, SliceBanks{4, 2, 0}}};
  return {Triples{SliceBanks{2, 1, 0}}, Triples{SliceBanks{5, 4, 3}}};
}

std::vector<std::uint16_t> decode_channel(const BankArray& banks, const std::vector<SliceBanks>& triples,
                                          bool pattern_generator) {
  const std::size_t words = channel_words(banks, triples);
  const std::size_t stride = 4 * triples.size();
  constexpr std::size_t CHUNK_WORDS = 1024;
  std::array<std::uint16_t, CHUNK_WORDS * 8> chunk;
  std::vector<std::uint16_t> ch;
  ch.reserve(words * stride);
  advise_huge_pages(ch.data(), ch.capacity());
  for (std::size_t first = 0; first < words; first += CHUNK_WORDS) {
    const std::size_t n = std::min(CHUNK_WORDS, words - first);
    std::size_t offset = 0;
    for (const SliceBanks& sb : triples) {
      decode_into(banks, sb, first, n, stride, pattern_generator, chunk.data() + offset);
      offset += 4;
    }
    ch.insert(ch.end(), chunk.data(), chunk.data() + n * stride);
  }
  return ch;
}

}  // namespace

std::uint16_t pair_swap(std::uint16_t x) {
  return static_cast<std::uint16_t>(((x & 0x155) << 1) + ((x & 0x2AA) >> 1) + (x & 0x400));
}

std::vector<std::vector<std::uint16_t>> decode_channels(const BankArray& banks, bool four_gs,
                                                        bool pattern_generator) {
  std::vector<std::vector<std::uint16_t>> channels;
  for (const auto& triples : channel_triples(four_gs))
    channels.push_back(decode_channel(banks, triples, pattern_generator));
  return channels;
}

std::vector<std::size_t> channel_sample_counts(const BankArray& banks, bool four_gs) {
  std::vector<std::size_t> counts;
  for (const auto& triples : channel_triples(four_gs))
    counts.push_back(channel_words(banks, triples) * 4 * triples.size());
  return counts;
}

}  // namespace orx::sim
