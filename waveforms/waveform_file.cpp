#include "waveforms/waveform_file.h"

#include <algorithm>
#include <exception>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/orx_error.h"
#include "common/sample_buffers.h"
#include "waveforms/line_conversion.h"
#include "waveforms/npy_file.h"
#include "waveforms/opened_file.h"

namespace orx {

namespace {
std::string_view kept(std::string_view line) { return line.substr(0, LINE_TEXT_KEPT); }
}  // namespace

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

// Reads a waveform file of either kind with `read`, which takes the file's
// LineStream or NpyFile.
// LineStream or NpyFile, from the file opened once.
template <class Read>
auto read_waveform_file(const std::filesystem::path& file, Read&& read) {
  WaveformSource source(file);
  return source.read(read);
}

// An array with more samples than a reader takes is refused before any is read.
void check_count(const NpyFile& npy, std::size_t wanted, std::size_t most) {
  if (wanted > most)
    throw RangeError(range_check_message() + ": \"" + npy.name() + "\": " + std::to_string(wanted) +
                     " samples, more than the " + std::to_string(most) + " taken here");
}

// Stores `n` plain values into `out` when all are samples; else RangeError.
void store_checked(const std::uint32_t* v, std::size_t n, std::uint16_t* out) {
  if (store_low_16_bits(v, n, out) > 0xFFFF) throw RangeError(range_check_message());
}

}  // namespace

std::optional<std::vector<std::uint16_t>> read_load_file_waveform(
    const std::filesystem::path& file) {
  return read_waveform_file(file, [](auto& source) { return read_load_file_waveform(source); });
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
  return read_waveform_file(file, [&](auto& source) { return read_segment_waveform(source, slot); });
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
  return read_waveform_file(file, [](auto& source) { return read_segment_waveform(source); });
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
  return read_waveform_file(
      file, [&](auto& source) { return read_command_waveform(source, store, max_lines); });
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

// ---- .npy files: the same limits, the values as they are ------------------------------

std::optional<std::vector<std::uint16_t>> read_load_file_waveform(NpyFile& npy) {
  const std::size_t n = npy.count();
  if (n < LOAD_FILE_MIN_LINES || n > LOAD_FILE_MAX_LINES || n % LOAD_FILE_LINE_MULTIPLE != 0)
    return std::nullopt;
  // From the sample pool: a kept array is already mapped (no page faults), and the
  // read writes every sample. The window hands it to the card's record, which gives it back.
  std::vector<std::uint16_t> samples = SampleBuffers::shared().take(n);
  npy.read(samples, SampleStore::InRange);
  return samples;
}

std::size_t read_segment_waveform(NpyFile& npy, std::span<std::uint16_t> slot) {
  check_count(npy, npy.count(), slot.size());
  npy.read(slot.first(npy.count()), SampleStore::InRange);
  return npy.count();
}

std::vector<std::uint16_t> read_segment_waveform(NpyFile& npy) {
  check_count(npy, npy.count(), SEGMENT_FILE_MAX_LINES);
  std::vector<std::uint16_t> samples(npy.count());
  npy.read(samples, SampleStore::InRange);
  return samples;
}

std::size_t read_command_waveform(NpyFile& npy, std::span<std::uint16_t> store,
                                  std::size_t max_lines) {
  const std::size_t n = std::min(npy.count(), max_lines);
  check_count(npy, n, store.size());
  npy.read(store.first(n), SampleStore::LowBits);
  return n;
}

std::size_t count_waveform_samples(const std::filesystem::path& file) {
  return read_waveform_file(file, [](auto& source) { return count_waveform_samples(source); });
}

std::size_t count_waveform_samples(NpyFile& npy) { return npy.count(); }

std::size_t count_waveform_samples(LineStream& lines) {
  std::size_t count = 0;
  std::string_view line;
  while (lines.next(line)) ++count;
  return count;
}

}  // namespace orx
