#pragma once
// The fast path of waveform line reading: the usual line (1 to 7 decimal
// digits and its line end, nothing else) converted many at a time straight
// from the read buffer. Any other line stops it; the full line conversion
// (line_conversion.h) then takes that line.
#include <cstddef>
#include <cstdint>

namespace orx {

struct PlainRun {
  std::size_t n = 0;         // values given
  std::size_t last_end = 0;  // the line end of the last of them
};

// Converts the plain lines from buf[pos] on, each lying whole in buf[pos, end)
// with its line end, into `values` (at most `max`), stopping at the first line
// that is not plain. Every byte before pos belongs to lines already read and
// the byte before pos ends a line; pos is at least 8, since each line is read
// from the eight bytes that end at its line end. Each value is what
// convert_integer_word gives for that line. With `vector` (only where
// plain_lines_vector_available) the AVX2 form runs; it stops at the same lines.
PlainRun plain_lines(const char* buf, std::size_t pos, std::size_t end, std::uint32_t* values,
                     std::size_t max, bool vector);

// Whether this CPU runs the AVX2 form.
bool plain_lines_vector_available();

}  // namespace orx
