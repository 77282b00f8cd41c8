#include "card/memory_format.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orx {

namespace {

inline void store_u16(std::uint8_t* p, std::uint16_t v) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(p, &v, 2);
  } else {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
  }
}

// Four samples' slice at `shift` as one plane word, first sample lowest.
inline std::uint16_t gather_word(const Sample* s, std::uint32_t shift) {
  return static_cast<std::uint16_t>(((s[0] >> shift) & 0xF) | (((s[1] >> shift) & 0xF) << 4) |
                                    (((s[2] >> shift) & 0xF) << 8) |
                                    (((s[3] >> shift) & 0xF) << 12));
}

// Packs `words` plane words of one plane from `src` (words * S samples) at
// word index `at`; the plane takes the slice at `shift` of the first four
// samples of each word (Half 0) or of the last four (Half 1, 4 GS/s only).
// With Swap every sample of a word is remapped, and stored to `write_back`
// when that is not null. Scalar form: the tail of the vector loop and the
// whole job where SSE2 is missing.
template <bool FourGs, unsigned Half, bool Swap>
void pack_scalar(const Sample* src, std::size_t words, Sample* write_back, std::uint32_t shift,
                 std::uint8_t* plane, std::size_t at) {
  constexpr std::size_t S = FourGs ? 8 : 4;
  Sample buf[8];
  for (std::size_t k = 0; k < words; ++k) {
    const Sample* s = src + k * S;
    if constexpr (Swap) {
      for (std::size_t i = 0; i < S; ++i) buf[i] = Pair_Swap(s[i]);
      if (write_back) std::memcpy(write_back + k * S, buf, S * sizeof(Sample));
      s = buf;
    }
    store_u16(plane + 2 * (at + k), gather_word(s + 4 * Half, shift));
  }
}

#if defined(__SSE2__)
inline __m128i pair_swap_vec(__m128i x) {
  const __m128i a = _mm_slli_epi16(_mm_and_si128(x, _mm_set1_epi16(0x155)), 1);
  const __m128i b = _mm_srli_epi16(_mm_and_si128(x, _mm_set1_epi16(0x2AA)), 1);
  const __m128i c = _mm_and_si128(x, _mm_set1_epi16(0x400));
  return _mm_or_si128(_mm_or_si128(a, b), c);
}

// 32 samples -> 8 plane words of the slice at `shift`: every group of four
// consecutive samples becomes one 16-bit word. The nibbles are isolated per
// lane, pairs joined by a multiply-add (n0 + 16 n1), then narrowed twice so
// that byte pairs line up as little-endian words.
inline __m128i slice_words(__m128i a, __m128i b, __m128i c, __m128i d, __m128i shift) {
  const __m128i nib = _mm_set1_epi16(0xF);
  const __m128i join = _mm_set1_epi32(0x00100001);
  const __m128i ma = _mm_madd_epi16(_mm_and_si128(_mm_srl_epi16(a, shift), nib), join);
  const __m128i mb = _mm_madd_epi16(_mm_and_si128(_mm_srl_epi16(b, shift), nib), join);
  const __m128i mc = _mm_madd_epi16(_mm_and_si128(_mm_srl_epi16(c, shift), nib), join);
  const __m128i md = _mm_madd_epi16(_mm_and_si128(_mm_srl_epi16(d, shift), nib), join);
  return _mm_packus_epi16(_mm_packs_epi32(ma, mb), _mm_packs_epi32(mc, md));
}

// The four samples of one half from two 8-sample words, side by side.
template <unsigned Half>
inline __m128i half_of(__m128i x, __m128i y) {
  if constexpr (Half == 0) return _mm_unpacklo_epi64(x, y);
  else return _mm_unpackhi_epi64(x, y);
}

// Eight plane words per step: 32 samples at 2.5 GS/s, 64 at 4 GS/s (of which
// the step keeps one half; the remap and its write-back cover all of them).
template <bool FourGs, unsigned Half, bool Swap>
void pack_block(const Sample* src, std::size_t words, Sample* write_back, std::uint32_t shift,
                std::uint8_t* plane, std::size_t at) {
  constexpr std::size_t S = FourGs ? 8 : 4;
  constexpr std::size_t kVectors = FourGs ? 8 : 4;
  const __m128i count = _mm_cvtsi32_si128(static_cast<int>(shift));
  std::size_t k = 0;
  for (; k + 8 <= words; k += 8) {
    const Sample* s = src + k * S;
    __m128i v[kVectors];
    for (std::size_t i = 0; i < kVectors; ++i)
      v[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 8 * i));
    if constexpr (Swap) {
      for (std::size_t i = 0; i < kVectors; ++i) v[i] = pair_swap_vec(v[i]);
      if (write_back) {
        Sample* o = write_back + k * S;
        for (std::size_t i = 0; i < kVectors; ++i)
          _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 8 * i), v[i]);
      }
    }
    __m128i w;
    if constexpr (FourGs) {
      w = slice_words(half_of<Half>(v[0], v[1]), half_of<Half>(v[2], v[3]),
                      half_of<Half>(v[4], v[5]), half_of<Half>(v[6], v[7]), count);
    } else {
      w = slice_words(v[0], v[1], v[2], v[3], count);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(plane + 2 * (at + k)), w);
  }
  pack_scalar<FourGs, Half, Swap>(src + k * S, words - k,
                                  write_back ? write_back + k * S : nullptr, shift, plane,
                                  at + k);
}
#else
template <bool FourGs, unsigned Half, bool Swap>
void pack_block(const Sample* src, std::size_t words, Sample* write_back, std::uint32_t shift,
                std::uint8_t* plane, std::size_t at) {
  pack_scalar<FourGs, Half, Swap>(src, words, write_back, shift, plane, at);
}
#endif

template <bool Swap>
PlanePacker::PackFn pack_fn(bool four, unsigned half) {
  if (!four) return &pack_block<false, 0, Swap>;
  return half == 0 ? &pack_block<true, 0, Swap> : &pack_block<true, 1, Swap>;
}

}  // namespace

PlanePacker::PlanePacker(const MemoryLayout& layout, std::uint32_t plane, bool pair_swap,
                         std::uint8_t* words, std::size_t plane_words, Sample pad_beg)
    : layout_(layout),
      swap_(pair_swap),
      shift_(4 * (plane % 3)),
      words_(words),
      plane_words_(plane_words),
      pack_plain_(pack_fn<false>(layout.samples_per_word == 8, plane / 3)),
      pack_swap_(pack_fn<true>(layout.samples_per_word == 8, plane / 3)) {
  if (layout.samples_per_word != 4 && layout.samples_per_word != 8)
    throw std::logic_error("the packer knows four or eight samples per plane word");
  if (plane >= layout_.planes) throw std::logic_error("no such plane in the layout");
  if (plane_words < BEGIN_PAD_WORDS + END_PAD_WORDS)
    throw std::logic_error("plane too short for the pads");
  fill(0, BEGIN_PAD_WORDS, swap_ ? Pair_Swap(pad_beg) : pad_beg);
}

void PlanePacker::fill(std::size_t first, std::size_t count, Sample pad) {
  const auto word = static_cast<std::uint16_t>(((pad >> shift_) & 0xF) * 0x1111u);
  std::uint8_t* out = words_ + 2 * first;
  for (std::size_t i = 0; i < count; ++i) store_u16(out + 2 * i, word);
}

void PlanePacker::pack_words(const Sample* src, std::size_t words, Sample* write_back,
                             bool swap) {
  if (words == 0) return;
  if (BEGIN_PAD_WORDS + word_ + words + END_PAD_WORDS > plane_words_)
    throw std::logic_error("more samples than the plane holds");
  (swap ? pack_swap_ : pack_plain_)(src, words, write_back, shift_, words_,
                                    BEGIN_PAD_WORDS + word_);
  word_ += words;
}

void PlanePacker::add(const Sample* samples, std::size_t n, Sample* write_back) {
  append(samples, n, swap_ ? write_back : nullptr, swap_);
}

void PlanePacker::add_remapped(const Sample* samples, std::size_t n) {
  append(samples, n, nullptr, false);
}

void PlanePacker::append(const Sample* samples, std::size_t n, Sample* write_back, bool swap) {
  const std::size_t S = layout_.samples_per_word;
  if (carried_ > 0) {
    // Complete the word that the previous run began.
    const std::size_t take = std::min(n, S - carried_);
    for (std::size_t i = 0; i < take; ++i) {
      const Sample v = swap ? Pair_Swap(samples[i]) : samples[i];
      if (write_back) write_back[i] = v;
      carry_[carried_ + i] = v;
    }
    carried_ += take;
    samples += take;
    if (write_back) write_back += take;
    n -= take;
    if (carried_ < S) return;
    pack_words(carry_.data(), 1, nullptr, false);  // remapped already
    carried_ = 0;
  }
  const std::size_t words = n / S;
  pack_words(samples, words, write_back, swap);
  const std::size_t rest = n - words * S;
  for (std::size_t i = 0; i < rest; ++i) {
    const Sample v = swap ? Pair_Swap(samples[words * S + i]) : samples[words * S + i];
    if (write_back) write_back[words * S + i] = v;
    carry_[i] = v;
  }
  carried_ = rest;
}

void PlanePacker::finish(Sample pad_end) {
  const std::size_t end = BEGIN_PAD_WORDS + word_;
  fill(end, END_PAD_WORDS, swap_ ? Pair_Swap(pad_end) : pad_end);
  const std::size_t used = end + END_PAD_WORDS;
  std::memset(words_ + 2 * used, 0, 2 * (plane_words_ - used));
  carried_ = 0;
}

}  // namespace orx
