#include "waveforms/plain_lines.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define ORX_PLAIN_AVX2 1
#endif

namespace orx {

namespace {

// Bit i set where q[i] == c, for the 64 bytes at q.
inline std::uint64_t byte_mask64(const char* q, char c) {
#if defined(__SSE2__)
  const __m128i cv = _mm_set1_epi8(c);
  std::uint64_t m = 0;
  for (int i = 0; i < 4; ++i) {
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 16 * i));
    m |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(b, cv)))}
         << (16 * i);
  }
  return m;
#else
  std::uint64_t m = 0;
  for (int i = 0; i < 64; ++i) m |= std::uint64_t{q[i] == c} << i;
  return m;
#endif
}

constexpr std::uint64_t kBytes(std::uint8_t b) { return 0x0101010101010101ULL * b; }

#if defined(ORX_PLAIN_AVX2)
// The eight bytes at p + i and those at p + j, in one register.
__attribute__((target("avx2"))) inline __m128i eight_and_eight(const char* p, std::int32_t i,
                                                               std::int32_t j) {
  const __m128i lo = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + i));
  return _mm_castpd_si128(_mm_loadh_pd(_mm_castsi128_pd(lo), reinterpret_cast<const double*>(p + j)));
}

// The AVX2 form of plain_lines: the same rules, the same stops, eight lines at a
// time. The line ends of up to four 64-byte blocks are listed first; then the
// eight bytes ending at each of four line ends are loaded into one register,
// and the digit check and the conversion are done for the lanes at once.
// Blocks whose byte masks already show every line plain skip the check.
template <bool Check>
__attribute__((target("avx2,bmi,popcnt"))) inline void four_lines_avx2(__m256i w,
                                                                      __m256i& values,
                                                                      unsigned& plain) {
  const __m256i d = _mm256_sub_epi8(w, _mm256_set1_epi8('0'));
  const __m256i digit = _mm256_cmpeq_epi8(_mm256_min_epu8(d, _mm256_set1_epi8(9)), d);
  // In each lane: 0xFF at and below the last byte that is no digit.
  __m256i s = _mm256_andnot_si256(digit, _mm256_set1_epi8(-1));
  s = _mm256_or_si256(s, _mm256_srli_epi64(s, 8));
  s = _mm256_or_si256(s, _mm256_srli_epi64(s, 16));
  s = _mm256_or_si256(s, _mm256_srli_epi64(s, 32));
  if constexpr (!Check) {
    plain = 0xF;
  } else {
  const __m256i line_end = _mm256_or_si256(_mm256_cmpeq_epi8(w, _mm256_set1_epi8('\n')),
                                           _mm256_cmpeq_epi8(w, _mm256_set1_epi8('\r')));
  // Plain: that byte is a line end, it exists (at most 7 digits), and it is
  // not the last byte (at least one digit).
  const __m256i last_other = _mm256_andnot_si256(_mm256_srli_epi64(s, 8), s);
  const __m256i bad = _mm256_or_si256(
      _mm256_or_si256(_mm256_andnot_si256(line_end, last_other),
                      _mm256_and_si256(s, _mm256_set1_epi64x(
                                              static_cast<long long>(0xFF00000000000000ULL)))),
      _mm256_andnot_si256(s, _mm256_set1_epi64x(0xFF)));
  plain = static_cast<unsigned>(_mm256_movemask_pd(
      _mm256_castsi256_pd(_mm256_cmpeq_epi64(bad, _mm256_setzero_si256()))));
  }
  // Digits with zeros below the line, first digit lowest: 8 digits to 4
  // pairs (10 * first + second), to 2 groups of 4 (100 * first + second), to
  // one value (10000 * first + second) in the low half of the lane.
  const __m256i digits = _mm256_andnot_si256(s, d);
  const __m256i v2 = _mm256_maddubs_epi16(digits, _mm256_set1_epi16(0x010A));
  const __m256i v4 = _mm256_madd_epi16(v2, _mm256_set1_epi32(0x00010064));
  values = _mm256_add_epi64(_mm256_mul_epu32(v4, _mm256_set1_epi64x(10000)),
                            _mm256_srli_epi64(v4, 32));
}

__attribute__((target("avx2,bmi,popcnt"))) PlainRun plain_lines_avx2(
    const char* base, std::size_t scan, std::size_t end, std::uint32_t* values, std::size_t max) {
  constexpr std::size_t kBlocks = 4;
  const __m256i lf = _mm256_set1_epi8('\n');
  const __m256i cr = _mm256_set1_epi8('\r');
  const __m256i low_dwords = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
  const __m256i zero_char = _mm256_set1_epi8('0');
  const __m256i nine = _mm256_set1_epi8(9);
  std::uint64_t cr_carry = 0;
  // What the blocks before tell about the lines that end in the next: its
  // first byte follows a line end; the digits before it; whether the bytes
  // since the last line end already make the line not plain. The byte before
  // `scan` ends a line.
  std::uint64_t end_carry = 1;
  std::uint64_t digits_before = 0;
  bool tail_bad = false;
  PlainRun run;
  // Offsets of the line ends from the chunk's start, then eight more that
  // point at the chunk's end, whose eight bytes lie inside it, so a lane past
  // the last line never reads beyond the chunk.
  alignas(32) std::int32_t at[64 * kBlocks + 16];
  while (run.n < max && scan + 64 < end) {
    int count = 0;
    std::int32_t chunk = 0;
    bool clean = true;  // every line ending in the chunk is plain
    for (std::size_t b = 0; b < kBlocks && scan + chunk + 64 < end; ++b, chunk += 64) {
      const char* q = base + scan + chunk;
      const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q));
      const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + 32));
      const std::uint64_t nl =
          static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(x, lf))) |
          std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(y, lf)))}
              << 32;
      const std::uint64_t crs =
          static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(x, cr))) |
          std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(y, cr)))}
              << 32;
      std::uint64_t ends = crs | (nl & ~((crs << 1) | cr_carry));  // the LF of a CR LF ends nothing
      cr_carry = crs >> 63;
      // Which lines are plain, from byte masks: no byte but digits and line
      // ends, no empty line, no eight digits in a row.
      const std::uint64_t digit =
          static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(
              _mm256_min_epu8(_mm256_sub_epi8(x, zero_char), nine), _mm256_sub_epi8(x, zero_char)))) |
          std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(
              _mm256_min_epu8(_mm256_sub_epi8(y, zero_char), nine), _mm256_sub_epi8(y, zero_char))))}
              << 32;
      const std::uint64_t line_end = nl | crs;
      const std::uint64_t other = ~(digit | line_end);
      const std::uint64_t empty = ends & ((line_end << 1) | end_carry);
      unsigned __int128 run8 = (static_cast<unsigned __int128>(digit) << 64) | digits_before;
      run8 &= run8 << 1;
      run8 &= run8 << 2;
      run8 &= run8 << 4;
      const auto long_run = static_cast<std::uint64_t>(run8 >> 64);  // ends of 8 digits in a row
      clean = clean && !tail_bad && (other | empty | long_run) == 0;
      if (line_end != 0) {
        const std::uint64_t last = std::uint64_t{1} << (63 - std::countl_zero(line_end));
        tail_bad = ((other | long_run) & ~((last << 1) - 1)) != 0;
      } else {
        tail_bad = tail_bad || (other | long_run) != 0;
      }
      end_carry = line_end >> 63;
      digits_before = digit;
      const int in_block = std::popcount(ends);
      // Eight at a time whatever the count; the extra slots are overwritten.
      for (int k = 0; k < in_block; k += 8) {
#pragma GCC unroll 8
        for (int j = 0; j < 8; ++j) {
          at[count + k + j] = chunk + static_cast<std::int32_t>(_tzcnt_u64(ends));
          ends = _blsr_u64(ends);
        }
      }
      count += in_block;
    }
    for (int j = 0; j < 8; ++j) at[count + j] = chunk;
    const char* window = base + scan - 8;
    for (int k = 0; k < count; k += 8) {
      // Loads rather than a gather, which is slow on many CPUs.
      const __m256i w0 = _mm256_inserti128_si256(
          _mm256_castsi128_si256(eight_and_eight(window, at[k], at[k + 1])),
          eight_and_eight(window, at[k + 2], at[k + 3]), 1);
      const __m256i w1 = _mm256_inserti128_si256(
          _mm256_castsi128_si256(eight_and_eight(window, at[k + 4], at[k + 5])),
          eight_and_eight(window, at[k + 6], at[k + 7]), 1);
      __m256i v0;
      __m256i v1;
      unsigned p0;
      unsigned p1;
      if (clean) {
        four_lines_avx2<false>(w0, v0, p0);
        four_lines_avx2<false>(w1, v1, p1);
      } else {
        four_lines_avx2<true>(w0, v0, p0);
        four_lines_avx2<true>(w1, v1, p1);
      }
      const __m256i eight = _mm256_inserti128_si256(
          _mm256_castsi128_si256(
              _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(v0, low_dwords))),
          _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(v1, low_dwords)), 1);
      const std::size_t room = max - run.n;
      const std::size_t lanes =
          std::min<std::size_t>({static_cast<std::size_t>(count - k), 8, room});
      const std::size_t take = std::min<std::size_t>(
          lanes, static_cast<std::size_t>(std::countr_one(p0 | (p1 << 4))));
      if (room >= 8) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(values + run.n), eight);
      } else {
        alignas(32) std::uint32_t tmp[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(tmp), eight);
        for (std::size_t j = 0; j < take; ++j) values[run.n + j] = tmp[j];
      }
      run.n += take;
      if (take > 0) run.last_end = scan + static_cast<std::size_t>(at[k + take - 1]);
      if (take < 8 && take < static_cast<std::size_t>(count - k)) return run;
    }
    scan += static_cast<std::size_t>(chunk);
  }
  return run;
}
#endif

// The line ends of 64 bytes at a time come from byte masks. Each line is then
// read from the eight bytes that end at its line end: its digits are the digit
// bytes right before the end, and the line is plain when a line end byte (CR
// or LF) comes right before them. So no line waits for the one before it. A
// byte is kept after each block for telling a CR from a CR LF.
PlainRun plain_lines_portable(const char* base, std::size_t pos, std::size_t end,
                              std::uint32_t* values, std::size_t max) {
  std::size_t scan = pos;  // the next 64 bytes to look for line ends in
  std::uint64_t cr_carry = 0;
  PlainRun run;
  while (run.n < max && scan + 64 < end) {
    const std::uint64_t nl = byte_mask64(base + scan, '\n');
    const std::uint64_t cr = byte_mask64(base + scan, '\r');
    std::uint64_t ends = cr | (nl & ~((cr << 1) | cr_carry));  // the LF of a CR LF ends nothing
    cr_carry = cr >> 63;
    for (; ends != 0; ends &= ends - 1) {
      const std::size_t e = scan + static_cast<std::size_t>(std::countr_zero(ends));
      std::uint64_t w;
      std::memcpy(&w, base + e - 8, 8);
      const std::uint64_t low = w & kBytes(0x0F);
      // Non-zero bytes (high nibble only) where there is no digit: a digit has
      // high nibble 3 and low nibble below 10. Byte-wise, so no carries.
      const std::uint64_t other =
          ((w & kBytes(0xF0)) ^ kBytes(0x30)) | ((low + kBytes(0x06)) & kBytes(0x10));
      const unsigned len = static_cast<unsigned>(std::countl_zero(other)) >> 3;
      if (len == 0 || len == 8) return run;  // no digits, or perhaps more than fit
      const auto before = static_cast<char>(w >> (56 - 8 * len));
      if (before != '\n' && before != '\r') return run;
      std::uint64_t v = low & (~0ULL << (64 - 8 * len));  // digits, first lowest, zeros below
      if (len <= 4) {  // the usual sample: the top four bytes are enough
        std::uint32_t u = static_cast<std::uint32_t>(v >> 32);
        u = (u * 10 + (u >> 8)) & 0x00FF00FFu;
        values[run.n++] = (u * 100 + (u >> 16)) & 0xFFFFu;
      } else {
        v = (v * 10 + (v >> 8)) & 0x00FF00FF00FF00FFULL;
        v = (v * 100 + (v >> 16)) & 0x0000FFFF0000FFFFULL;
        values[run.n++] = static_cast<std::uint32_t>((v * 10000 + (v >> 32)) & 0xFFFFFFFFULL);
      }
      run.last_end = e;
      if (run.n == max) return run;
    }
    scan += 64;
  }
  return run;
}

}  // namespace

bool plain_lines_vector_available() {
#if defined(ORX_PLAIN_AVX2)
  static const bool available = __builtin_cpu_supports("avx2") &&
                                __builtin_cpu_supports("bmi") &&
                                __builtin_cpu_supports("popcnt");
  return available;
#else
  return false;
#endif
}

PlainRun plain_lines(const char* buf, std::size_t pos, std::size_t end, std::uint32_t* values,
                     std::size_t max, bool vector) {
#if defined(ORX_PLAIN_AVX2)
  if (vector) return plain_lines_avx2(buf, pos, end, values, max);
#else
  (void)vector;
#endif
  return plain_lines_portable(buf, pos, end, values, max);
}

}  // namespace orx
