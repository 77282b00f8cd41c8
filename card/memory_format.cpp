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

constexpr PlaneBank kBanks25Ch1[] = {{0, 0, 0, 1}, {4, 0, 1, 0}, {8, 0, 0, 0}};
constexpr PlaneBank kBanks25Ch2[] = {{0, 0, 1, 2}, {4, 0, 0, 2}, {8, 0, 1, 1}};
constexpr PlaneBank kBanks40[] = {{0, 0, 1, 2}, {4, 0, 1, 1}, {8, 0, 1, 0},
                                  {0, 1, 0, 2}, {4, 1, 0, 1}, {8, 1, 0, 0}};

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

// Packs `words` plane words per plane from `src` (words * S samples) into the
// planes at word index `at`. Scalar form: the tail of the vector loop, the
// straddling words, and the whole job where SSE2 is missing.
template <bool FourGs, bool Swap>
void pack_scalar(const Sample* src, std::size_t words, Sample* write_back,
                 std::uint8_t* const* planes, std::size_t at) {
  constexpr std::size_t S = FourGs ? 8 : 4;
  Sample buf[8];
  for (std::size_t k = 0; k < words; ++k) {
    const Sample* s = src + k * S;
    if constexpr (Swap) {
      for (std::size_t i = 0; i < S; ++i) buf[i] = Pair_Swap(s[i]);
      if (write_back) std::memcpy(write_back + k * S, buf, S * sizeof(Sample));
      s = buf;
    }
    const std::size_t off = 2 * (at + k);
    for (std::uint32_t slice = 0; slice < 3; ++slice) {
      store_u16(planes[slice] + off, gather_word(s, 4 * slice));
      if constexpr (FourGs) store_u16(planes[3 + slice] + off, gather_word(s + 4, 4 * slice));
    }
  }
}

#if defined(__SSE2__)
inline __m128i pair_swap_vec(__m128i x) {
  const __m128i a = _mm_slli_epi16(_mm_and_si128(x, _mm_set1_epi16(0x155)), 1);
  const __m128i b = _mm_srli_epi16(_mm_and_si128(x, _mm_set1_epi16(0x2AA)), 1);
  const __m128i c = _mm_and_si128(x, _mm_set1_epi16(0x400));
  return _mm_or_si128(_mm_or_si128(a, b), c);
}

// 32 samples -> 8 bytes-pairs per slice. For one slice, every group of four
// consecutive samples becomes one 16-bit word: the nibbles are isolated per
// lane, pairs joined by a multiply-add (n0 + 16 n1), then narrowed twice so
// that byte pairs line up as little-endian words.
template <int Shift>
inline __m128i slice_words(__m128i a, __m128i b, __m128i c, __m128i d) {
  const __m128i nib = _mm_set1_epi16(0xF);
  const __m128i join = _mm_set1_epi32(0x00100001);
  const __m128i ma = _mm_madd_epi16(_mm_and_si128(_mm_srli_epi16(a, Shift), nib), join);
  const __m128i mb = _mm_madd_epi16(_mm_and_si128(_mm_srli_epi16(b, Shift), nib), join);
  const __m128i mc = _mm_madd_epi16(_mm_and_si128(_mm_srli_epi16(c, Shift), nib), join);
  const __m128i md = _mm_madd_epi16(_mm_and_si128(_mm_srli_epi16(d, Shift), nib), join);
  return _mm_packus_epi16(_mm_packs_epi32(ma, mb), _mm_packs_epi32(mc, md));
}

template <int Shift, bool FourGs>
inline void store_slice(__m128i w, std::uint8_t* const* planes, std::size_t off) {
  constexpr int slice = Shift / 4;
  if constexpr (!FourGs) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(planes[slice] + off), w);
  } else {
    // Words alternate first half, second half: split them to the two planes.
    w = _mm_shufflelo_epi16(w, _MM_SHUFFLE(3, 1, 2, 0));
    w = _mm_shufflehi_epi16(w, _MM_SHUFFLE(3, 1, 2, 0));
    w = _mm_shuffle_epi32(w, _MM_SHUFFLE(3, 1, 2, 0));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(planes[slice] + off), w);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(planes[3 + slice] + off),
                     _mm_unpackhi_epi64(w, w));
  }
}

template <bool FourGs, bool Swap>
void pack_block(const Sample* src, std::size_t words, Sample* write_back,
                std::uint8_t* const* planes, std::size_t at) {
  constexpr std::size_t S = FourGs ? 8 : 4;
  constexpr std::size_t kWordsPerStep = 32 / S;  // 8 or 4
  std::size_t k = 0;
  for (; k + kWordsPerStep <= words; k += kWordsPerStep) {
    const Sample* s = src + k * S;
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 8));
    __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16));
    __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 24));
    if constexpr (Swap) {
      a = pair_swap_vec(a);
      b = pair_swap_vec(b);
      c = pair_swap_vec(c);
      d = pair_swap_vec(d);
      if (write_back) {
        Sample* o = write_back + k * S;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), a);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 8), b);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 16), c);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 24), d);
      }
    }
    const std::size_t off = 2 * (at + k);
    store_slice<0, FourGs>(slice_words<0>(a, b, c, d), planes, off);
    store_slice<4, FourGs>(slice_words<4>(a, b, c, d), planes, off);
    store_slice<8, FourGs>(slice_words<8>(a, b, c, d), planes, off);
  }
  pack_scalar<FourGs, Swap>(src + k * S, words - k, write_back ? write_back + k * S : nullptr,
                            planes, at + k);
}
#else
template <bool FourGs, bool Swap>
void pack_block(const Sample* src, std::size_t words, Sample* write_back,
                std::uint8_t* const* planes, std::size_t at) {
  pack_scalar<FourGs, Swap>(src, words, write_back, planes, at);
}
#endif

}  // namespace

std::span<const PlaneBank> bank_table(bool board_orx41, std::int32_t channel) {
  if (board_orx41) return kBanks40;
  if (channel == 1) return kBanks25Ch1;
  if (channel == 2) return kBanks25Ch2;
  return {};
}

PlanePacker::PlanePacker(bool board_orx41, bool pair_swap, std::span<std::uint8_t* const> planes,
                         std::size_t plane_words, Sample pad_beg)
    : geo_(memory_geometry(board_orx41)), swap_(pair_swap), plane_words_(plane_words) {
  if (planes.size() != geo_.planes) throw std::logic_error("plane count does not fit the layout");
  if (plane_words < BEGIN_PAD_WORDS + END_PAD_WORDS)
    throw std::logic_error("planes too short for the pads");
  std::copy(planes.begin(), planes.end(), planes_.begin());
  fill(0, BEGIN_PAD_WORDS, swap_ ? Pair_Swap(pad_beg) : pad_beg);
}

void PlanePacker::fill(std::size_t first, std::size_t count, Sample pad) {
  for (std::uint32_t p = 0; p < geo_.planes; ++p) {
    const std::uint32_t shift = 4 * (p % 3);
    const auto word = static_cast<std::uint16_t>(((pad >> shift) & 0xF) * 0x1111u);
    std::uint8_t* out = planes_[p] + 2 * first;
    for (std::size_t i = 0; i < count; ++i) store_u16(out + 2 * i, word);
  }
}

void PlanePacker::pack_words(const Sample* src, std::size_t words, Sample* write_back,
                             bool swap) {
  if (words == 0) return;
  if (BEGIN_PAD_WORDS + word_ + words + END_PAD_WORDS > plane_words_)
    throw std::logic_error("more samples than the planes hold");
  const std::size_t at = BEGIN_PAD_WORDS + word_;
  const bool four = geo_.planes == 6;
  if (four) {
    if (swap) pack_block<true, true>(src, words, write_back, planes_.data(), at);
    else pack_block<true, false>(src, words, write_back, planes_.data(), at);
  } else {
    if (swap) pack_block<false, true>(src, words, write_back, planes_.data(), at);
    else pack_block<false, false>(src, words, write_back, planes_.data(), at);
  }
  word_ += words;
}

void PlanePacker::add(const Sample* samples, std::size_t n, Sample* write_back) {
  const std::size_t S = geo_.samples_per_word;
  if (!swap_) write_back = nullptr;  // nothing to give back without a remap
  if (carried_ > 0) {
    // Complete the word that the previous run began.
    const std::size_t take = std::min(n, S - carried_);
    for (std::size_t i = 0; i < take; ++i) {
      const Sample v = swap_ ? Pair_Swap(samples[i]) : samples[i];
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
  pack_words(samples, words, write_back, swap_);
  const std::size_t rest = n - words * S;
  for (std::size_t i = 0; i < rest; ++i) {
    const Sample v = swap_ ? Pair_Swap(samples[words * S + i]) : samples[words * S + i];
    if (write_back) write_back[words * S + i] = v;
    carry_[i] = v;
  }
  carried_ = rest;
}

void PlanePacker::finish(Sample pad_end) {
  const std::size_t end = BEGIN_PAD_WORDS + word_;
  fill(end, END_PAD_WORDS, swap_ ? Pair_Swap(pad_end) : pad_end);
  const std::size_t used = end + END_PAD_WORDS;
  for (std::uint32_t p = 0; p < geo_.planes; ++p)
    std::memset(planes_[p] + 2 * used, 0, 2 * (plane_words_ - used));
  carried_ = 0;
}

}  // namespace orx
