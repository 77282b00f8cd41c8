#include "waveforms/waveform_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <exception>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define ORX_PLAIN_AVX2 1
#endif

#include "common/orx_error.h"
#include "waveforms/line_conversion.h"

namespace orx {

namespace {
std::string_view kept(std::string_view line) { return line.substr(0, LINE_TEXT_KEPT); }
}  // namespace

std::string file_open_message(const std::filesystem::path& file) {
  return "Unable to open file \"" + file.string() + "\"";
}

std::string file_read_message(const std::filesystem::path& file) {
  return "Unable to read file \"" + file.string() + "\"";
}

LineStream::LineStream(std::size_t buffer_bytes, PlainPath path, LongLines long_lines)
    : buf_size_(std::max<std::size_t>(buffer_bytes, 1)),
      vector_(path == PlainPath::Best && vector_path_available()),
      kept_max_(long_lines == LongLines::KeepWhole ? SIZE_MAX : LINE_TEXT_KEPT + 1) {}

LineStream::LineStream(const std::filesystem::path& file, std::size_t buffer_bytes,
                       PlainPath path, LongLines long_lines)
    : LineStream(buffer_bytes, path, long_lines) {
  path_ = file;
  file_ = std::fopen(file.c_str(), "rb");
  if (!file_) throw FileError(file_open_message(file));
  // A small file gets a small buffer: one fill reads it all either way, and a
  // command file of a few lines is not worth a quarter megabyte. (A size of 0
  // may be a file that tells no size, such as those of /proc.)
  struct stat st {};
  if (::fstat(::fileno(file_), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
    buf_size_ = std::min<std::uintmax_t>(buf_size_, static_cast<std::uintmax_t>(st.st_size) + 1);
  buf_ = std::make_unique_for_overwrite<char[]>(buf_size_);
}

LineStream::LineStream(TextInMemory text, std::size_t buffer_bytes, PlainPath path,
                       LongLines long_lines)
    : LineStream(buffer_bytes, path, long_lines) {
  text_ = text.bytes;
  // Never more buffer than the text and its end need: the fills are the same.
  buf_size_ = std::min(buf_size_, text_.size() + 1);
  buf_ = std::make_unique_for_overwrite<char[]>(buf_size_);
}

LineStream::~LineStream() {
  if (file_) std::fclose(file_);
}

std::optional<std::uintmax_t> LineStream::byte_size() const {
  if (!file_) return text_.size();
  std::error_code ec;
  const auto size = std::filesystem::file_size(path_, ec);
  if (ec) return std::nullopt;
  return size;
}

bool LineStream::refill() {
  if (eof_) return false;
  pos_ = 0;
  if (file_) {
    end_ = std::fread(buf_.get(), 1, buf_size_, file_);
    if (end_ < buf_size_ && std::ferror(file_)) throw FileError(file_read_message(path_));
  } else {
    end_ = std::min(buf_size_, text_.size() - text_read_);
    if (end_ > 0) std::memcpy(buf_.get(), text_.data() + text_read_, end_);
    text_read_ += end_;
  }
  if (end_ < buf_size_) eof_ = true;
  return end_ > 0;
}

void LineStream::keep(const char* from, const char* to) {
  const std::size_t room = kept_max_ - std::min(carry_.size(), kept_max_);
  carry_.append(from, std::min<std::size_t>(room, static_cast<std::size_t>(to - from)));
}

bool LineStream::next(std::string_view& line) {
  carry_.clear();
  bool partial = false;  // carry_ holds the start of this line
  for (;;) {
    if (pos_ == end_ && !refill()) {
      if (!partial) return false;
      line = carry_;  // a last line without an ending
      return true;
    }
    if (skip_lf_) {
      skip_lf_ = false;
      if (buf_[pos_] == '\n' && ++pos_ == end_) continue;
    }
    const char* start = buf_.get() + pos_;
    const char* stop = buf_.get() + end_;
    const char* p = start;
    while (p != stop && *p != '\n' && *p != '\r') ++p;
    if (p == stop) {
      keep(start, p);
      partial = true;
      pos_ = end_;
      continue;
    }
    pos_ = static_cast<std::size_t>(p - buf_.get()) + 1;
    if (*p == '\r') {
      if (pos_ < end_) {
        if (buf_[pos_] == '\n') ++pos_;
      } else {
        skip_lf_ = true;  // the LF of a CR LF may start the next fill
      }
    }
    if (partial) {
      keep(start, p);
      line = carry_;
    } else {
      // A line that lies whole in the buffer is cut exactly as one across a fill would be.
      line = std::string_view(start, std::min(static_cast<std::size_t>(p - start), kept_max_));
    }
    return true;
  }
}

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

struct PlainRun {
  std::size_t n = 0;         // values given
  std::size_t last_end = 0;  // the line end of the last of them
};

#if defined(ORX_PLAIN_AVX2)
// The eight bytes at p + i and those at p + j, in one register.
__attribute__((target("avx2"))) inline __m128i eight_and_eight(const char* p, std::int32_t i,
                                                               std::int32_t j) {
  const __m128i lo = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + i));
  return _mm_castpd_si128(_mm_loadh_pd(_mm_castsi128_pd(lo), reinterpret_cast<const double*>(p + j)));
}

// The AVX2 path of next_plain: the same rules, the same stops, eight lines at a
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

}  // namespace

bool LineStream::vector_path_available() {
#if defined(ORX_PLAIN_AVX2)
  static const bool available = __builtin_cpu_supports("avx2") &&
                                __builtin_cpu_supports("bmi") &&
                                __builtin_cpu_supports("popcnt");
  return available;
#else
  return false;
#endif
}

std::size_t LineStream::next_plain(std::uint32_t* values, std::size_t max) {
  if constexpr (std::endian::native != std::endian::little) return 0;
  // A CR LF split by the buffer is next()'s; so are lines in the first eight
  // bytes, which have no eight bytes to be read from.
  if (skip_lf_ || pos_ < 8) return 0;
  const char* const base = buf_.get();
#if defined(ORX_PLAIN_AVX2)
  if (vector_) {
    const PlainRun run = plain_lines_avx2(base, pos_, end_, values, max);
    if (run.n > 0)
      pos_ = run.last_end + 1 + (base[run.last_end] == '\r' && base[run.last_end + 1] == '\n');
    return run.n;
  }
#endif
  std::size_t scan = pos_;  // the next 64 bytes to look for line ends in
  std::uint64_t cr_carry = 0;
  std::size_t last_end = 0;
  std::size_t n = 0;
  // The line ends of 64 bytes at a time come from byte masks. Each line is
  // then read from the eight bytes that end at its line end: its digits are
  // the digit bytes right before the end, and the line is plain when a line
  // end byte (CR or LF) comes right before them. So no line waits for the one
  // before it. Every byte before pos_ belongs to lines already read, and the
  // byte before pos_ (if any) ends a line. A byte is kept after each block for
  // telling a CR from a CR LF.
  while (n < max && scan + 64 < end_) {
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
      if (len == 0 || len == 8) goto done;  // no digits, or perhaps more than fit
      const auto before = static_cast<char>(w >> (56 - 8 * len));
      if (before != '\n' && before != '\r') goto done;
      std::uint64_t v = low & (~0ULL << (64 - 8 * len));  // digits, first lowest, zeros below
      if (len <= 4) {  // the usual sample: the top four bytes are enough
        std::uint32_t u = static_cast<std::uint32_t>(v >> 32);
        u = (u * 10 + (u >> 8)) & 0x00FF00FFu;
        values[n++] = (u * 100 + (u >> 16)) & 0xFFFFu;
      } else {
        v = (v * 10 + (v >> 8)) & 0x00FF00FF00FF00FFULL;
        v = (v * 100 + (v >> 16)) & 0x0000FFFF0000FFFFULL;
        values[n++] = static_cast<std::uint32_t>((v * 10000 + (v >> 32)) & 0xFFFFFFFFULL);
      }
      last_end = e;
      if (n == max) goto done;
    }
    scan += 64;
  }
done:
  if (n > 0) pos_ = last_end + 1 + (base[last_end] == '\r' && base[last_end + 1] == '\n');
  return n;
}

namespace {

// Hands the lines of the file to the reader in order: runs of plain lines as
// their values (`values(const std::uint32_t*, n)`), any other line as its text
// (`text(std::string_view)`). Either returns false to stop reading.
template <class Values, class Text>
void for_each_line(LineStream& lines, Values&& values, Text&& text) {
  std::uint32_t batch[4096];
  std::string_view line;
  for (;;) {
    const std::size_t n = lines.next_plain(batch, std::size(batch));
    if (n > 0) {
      if (!values(static_cast<const std::uint32_t*>(batch), n)) return;
      continue;
    }
    if (!lines.next(line) || !text(line)) return;
  }
}

// Index of the first value above 65535, or n. Plain lines hold no sign, so
// this is the whole range check for them.
std::size_t first_above_16_bits(const std::uint32_t* v, std::size_t n) {
  std::size_t i = 0;
  while (i < n && v[i] <= 0xFFFF) ++i;
  return i;
}

// Stores the low 16 bits of `n` plain values into `out` in one pass and
// returns all the values or-ed, so a caller sees at once whether any is above
// 65535.
std::uint32_t store_low_16_bits(const std::uint32_t* v, std::size_t n, std::uint16_t* out) {
  std::size_t i = 0;
  std::uint32_t any = 0;
#if defined(__SSE2__)
  __m128i acc = _mm_setzero_si128();
  for (; i + 8 <= n; i += 8) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + i + 4));
    acc = _mm_or_si128(acc, _mm_or_si128(a, b));
    // Sign-extended low halves pack without saturating: the low 16 bits.
    const __m128i lo = _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(a, 16), 16),
                                       _mm_srai_epi32(_mm_slli_epi32(b, 16), 16));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), lo);
  }
  acc = _mm_or_si128(acc, _mm_srli_si128(acc, 8));
  acc = _mm_or_si128(acc, _mm_srli_si128(acc, 4));
  any = static_cast<std::uint32_t>(_mm_cvtsi128_si32(acc));
#endif
  for (; i < n; ++i) {
    any |= v[i];
    out[i] = static_cast<std::uint16_t>(v[i]);
  }
  return any;
}

// Stores `n` plain values into `out` when all are samples; else RangeError.
void store_checked(const std::uint32_t* v, std::size_t n, std::uint16_t* out) {
  if (store_low_16_bits(v, n, out) > 0xFFFF) throw RangeError(range_check_message());
}

}  // namespace

std::optional<std::vector<std::uint16_t>> read_load_file_waveform(
    const std::filesystem::path& file) {
  LineStream lines(file);
  return read_load_file_waveform(lines);
}

std::optional<std::vector<std::uint16_t>> read_load_file_waveform(LineStream& lines) {
  std::vector<std::uint16_t> samples;
  if (const auto size = lines.byte_size())
    samples.reserve(std::min<std::uintmax_t>(*size / 2 + 1, LOAD_FILE_MAX_LINES));
  // The count decides first: a file of the wrong length is refused silently
  // even when a line is bad, so the first bad line is held until the end.
  std::exception_ptr first_error;
  std::size_t count = 0;
  bool too_long = false;
  for_each_line(
      lines,
      [&](const std::uint32_t* v, std::size_t n) {
        if (n > LOAD_FILE_MAX_LINES - count) {
          too_long = true;
          return false;
        }
        count += n;
        if (first_error) return true;
        const std::size_t at = samples.size();
        samples.resize(at + n);
        if (store_low_16_bits(v, n, samples.data() + at) > 0xFFFF) {
          samples.resize(at + first_above_16_bits(v, n));
          first_error = std::make_exception_ptr(RangeError(range_check_message()));
        }
        return true;
      },
      [&](std::string_view line) {
        if (++count > LOAD_FILE_MAX_LINES) {
          too_long = true;
          return false;
        }
        if (first_error) return true;
        try {
          samples.push_back(sample_in_range(convert_integer_word(kept(line))));
        } catch (const OrxError&) {
          first_error = std::current_exception();
        }
        return true;
      });
  if (too_long || count < LOAD_FILE_MIN_LINES || count % LOAD_FILE_LINE_MULTIPLE != 0)
    return std::nullopt;
  if (first_error) std::rethrow_exception(first_error);
  return samples;
}

std::size_t read_segment_waveform(const std::filesystem::path& file,
                                  std::span<std::uint16_t> slot) {
  LineStream lines(file);
  return read_segment_waveform(lines, slot);
}

std::size_t read_segment_waveform(LineStream& lines, std::span<std::uint16_t> slot) {
  std::size_t count = 0;
  for_each_line(
      lines,
      [&](const std::uint32_t* v, std::size_t n) {
        if (n > slot.size() - count) throw RangeError(range_check_message());
        store_checked(v, n, slot.data() + count);
        count += n;
        return true;
      },
      [&](std::string_view line) {
        const std::int32_t value = convert_integer_word(kept(line));
        if (count == slot.size()) throw RangeError(range_check_message());
        slot[count++] = sample_in_range(value);
        return true;
      });
  return count;
}

std::vector<std::uint16_t> read_segment_waveform(const std::filesystem::path& file) {
  LineStream lines(file);
  return read_segment_waveform(lines);
}

std::vector<std::uint16_t> read_segment_waveform(LineStream& lines) {
  std::vector<std::uint16_t> samples;
  for_each_line(
      lines,
      [&](const std::uint32_t* v, std::size_t n) {
        if (n > SEGMENT_FILE_MAX_LINES - samples.size()) throw RangeError(range_check_message());
        const std::size_t at = samples.size();
        samples.resize(at + n);
        store_checked(v, n, samples.data() + at);
        return true;
      },
      [&](std::string_view line) {
        const std::int32_t value = convert_integer_word(kept(line));
        if (samples.size() == SEGMENT_FILE_MAX_LINES) throw RangeError(range_check_message());
        samples.push_back(sample_in_range(value));
        return true;
      });
  return samples;
}

std::size_t read_command_waveform(const std::filesystem::path& file,
                                  std::span<std::uint16_t> store, std::size_t max_lines) {
  LineStream lines(file);
  return read_command_waveform(lines, store, max_lines);
}

std::size_t read_command_waveform(LineStream& lines, std::span<std::uint16_t> store,
                                  std::size_t max_lines) {
  std::size_t count = 0;
  if (max_lines == 0) return 0;
  for_each_line(
      lines,
      [&](const std::uint32_t* v, std::size_t n) {
        n = std::min(n, max_lines - count);  // lines past the limit are not taken
        const std::size_t room = store.size() - count;
        store_low_16_bits(v, std::min(n, room), store.data() + count);
        if (n > room) {
          count = store.size();
          throw RangeError(range_check_message());
        }
        count += n;
        return count < max_lines;
      },
      [&](std::string_view line) {
        const std::int32_t value = convert_integer_word(kept(line));
        if (count == store.size()) throw RangeError(range_check_message());
        store[count++] = sample_low_16_bits(value);
        return count < max_lines;
      });
  return count;
}

}  // namespace orx
