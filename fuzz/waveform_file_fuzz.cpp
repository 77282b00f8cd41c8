// Waveform text files: the line splitter at tiny buffer sizes (so lines and
// CR LF pairs straddle buffer fills) and the three readers, each against a
// plain reference reading of the same bytes. The file is read from memory
// through the same buffer fills as from disk, so an input costs no system call.
//
// Input: byte 0 picks the line buffer size (its low six bits) and whether the
// readers use it or the full buffer (its top bit), byte 1 the reader's slot
// size, byte 2 the command reader's line limit; the rest is the file.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/orx_error.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_errors.h"
#include "waveforms/line_conversion.h"
#include "waveforms/waveform_file.h"

namespace {

// LF, CR and CR LF end a line; a last line without an ending counts.
std::vector<std::string> reference_lines(std::string_view s) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t j = i;
    while (j < s.size() && s[j] != '\n' && s[j] != '\r') ++j;
    out.emplace_back(s.substr(i, j - i));
    if (j < s.size() && s[j] == '\r' && j + 1 < s.size() && s[j + 1] == '\n') ++j;
    i = j + 1;
  }
  return out;
}

std::string kept(const std::string& line) { return line.substr(0, orx::LINE_TEXT_KEPT); }

// The outcome of one read: the samples, or the error's kind and message.
struct Outcome {
  std::vector<std::uint16_t> samples;
  std::optional<std::size_t> count;  // for the span readers
  bool refused = false;              // Load File's silent refusal
  int error = 0;                     // 0 none, 1 ConvertError, 2 RangeError, 3 FileError
  std::string message;
  bool operator==(const Outcome&) const = default;
};

// The reference's refusals, as the readers' errors carry them (their message as
// far as a C string carries it). The reference throws nothing: an error costs
// more than the rest of an input.
Outcome refusal(int kind, const std::string& message) {
  Outcome o;
  o.error = kind;
  o.message = message.c_str();
  return o;
}
Outcome invalid_integer(const std::string& line) { return refusal(1, orx::invalid_integer_message(kept(line))); }
Outcome out_of_range() { return refusal(2, orx::range_check_message()); }

// Every line as a range-checked sample, as the Load File and array readers store them.
Outcome checked_samples(const std::vector<std::string>& ref) {
  Outcome o;
  for (const auto& l : ref) {
    const auto v = orx::parse_integer_word(kept(l));
    if (!v) return invalid_integer(l);
    if (*v < 0 || *v > 0xFFFF) return out_of_range();
    o.samples.push_back(static_cast<std::uint16_t>(*v));
  }
  return o;
}

template <class F>
Outcome run(F&& f) {
  Outcome o;
  if (const auto e = fuzz_error_of([&] { f(o); })) o = refusal(e->kind, e->message);
  return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::size_t buffer_bytes = 1 + data[0] % 64;
  const std::size_t reader_buffer = (data[0] & 0x80) ? orx::LINE_BUFFER_BYTES : buffer_bytes;
  const std::size_t slot_size = data[1] % 40;
  const std::size_t max_lines = data[2] % 40;
  const std::string_view file(reinterpret_cast<const char*>(data) + 3, size - 3);
  const orx::TextInMemory text{file};
  const std::vector<std::string> ref = reference_lines(file);

  // The splitter: every line, in order. Kept whole when asked, or else a line
  // too long to be valid is kept to exactly the length that proves it invalid,
  // wherever it lies against the buffer fills.
  for (const orx::LongLines mode : {orx::LongLines::KeepStart, orx::LongLines::KeepWhole}) {
    orx::LineStream lines(text, buffer_bytes, orx::PlainPath::Best, mode);
    std::string_view line;
    std::size_t n = 0;
    while (lines.next(line)) {
      FUZZ_CHECK(n < ref.size());
      const std::string& want = ref[n];
      if (mode == orx::LongLines::KeepWhole || want.size() <= orx::LINE_TEXT_KEPT + 1)
        FUZZ_CHECK(line == want);
      else
        FUZZ_CHECK(line == std::string_view(want).substr(0, orx::LINE_TEXT_KEPT + 1));
      ++n;
    }
    FUZZ_CHECK(n == ref.size());
  }

  // Load File: the count decides first, then the first bad line.
  {
    const Outcome got = run([&](Outcome& o) {
      orx::LineStream lines(text, reader_buffer);
      auto r = orx::read_load_file_waveform(lines);
      if (r) o.samples = *r; else o.refused = true;
    });
    const Outcome want = [&] {
      if (ref.size() < orx::LOAD_FILE_MIN_LINES || ref.size() % orx::LOAD_FILE_LINE_MULTIPLE != 0) {
        Outcome o;
        o.refused = true;
        return o;
      }
      return checked_samples(ref);
    }();
    FUZZ_CHECK(got == want);
  }

  // Download Segments into a slot, and into a fresh array.
  {
    std::vector<std::uint16_t> slot(slot_size, 0xABCD);
    const Outcome got = run([&](Outcome& o) {
      orx::LineStream lines(text, reader_buffer);
      o.count = orx::read_segment_waveform(lines, slot);
      o.samples.assign(slot.begin(), slot.begin() + static_cast<std::ptrdiff_t>(*o.count));
    });
    const Outcome want = [&] {
      Outcome o;
      for (const auto& l : ref) {
        const auto v = orx::parse_integer_word(kept(l));
        if (!v) return invalid_integer(l);
        if (o.samples.size() == slot_size || *v < 0 || *v > 0xFFFF) return out_of_range();
        o.samples.push_back(static_cast<std::uint16_t>(*v));
      }
      o.count = o.samples.size();
      return o;
    }();
    FUZZ_CHECK(got == want);
    // Nothing lands beyond the lines read.
    if (!got.error)
      FUZZ_CHECK(std::all_of(slot.begin() + static_cast<std::ptrdiff_t>(*got.count), slot.end(),
                             [](std::uint16_t s) { return s == 0xABCD; }));

    const Outcome got_vec = run([&](Outcome& o) {
      orx::LineStream lines(text, reader_buffer);
      o.samples = orx::read_segment_waveform(lines);
    });
    const Outcome want_vec = checked_samples(ref);
    FUZZ_CHECK(got_vec == want_vec);
  }

  // The interpreter's reader: low 16 bits, at most max_lines lines read.
  {
    std::vector<std::uint16_t> store(slot_size);
    const Outcome got = run([&](Outcome& o) {
      orx::LineStream lines(text, reader_buffer);
      o.count = orx::read_command_waveform(lines, store, max_lines);
      o.samples.assign(store.begin(), store.begin() + static_cast<std::ptrdiff_t>(*o.count));
    });
    const Outcome want = [&] {
      Outcome o;
      for (std::size_t i = 0; i < ref.size() && i < max_lines; ++i) {
        const auto v = orx::parse_integer_word(kept(ref[i]));
        if (!v) return invalid_integer(ref[i]);
        if (o.samples.size() == slot_size) return out_of_range();
        o.samples.push_back(orx::sample_low_16_bits(*v));
      }
      o.count = o.samples.size();
      return o;
    }();
    FUZZ_CHECK(got == want);
  }
  return 0;
}
