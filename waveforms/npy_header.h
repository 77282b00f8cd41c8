#pragma once
// The header of a .npy file and what it says about the array: read as the
// plain dictionary numpy writes ({'descr': '<u2', 'fortran_order': False,
// 'shape': (4096,), } padded with blanks), never evaluated. Pure: no file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orx {

struct NpyHeader {
  std::string descr;                 // the type string, e.g. "<u2"
  bool fortran_order = false;
  std::vector<std::uint64_t> shape;  // () for a single value
  std::string problem;               // why the text is no such dictionary; empty when it is
};

// The dictionary: exactly the keys 'descr' (a string), 'fortran_order' (True
// or False) and 'shape' (a tuple of non-negative integers), in any order,
// keys and strings in single or double quotes, blanks and line ends around
// every token, a comma after the last entry or not. A list as 'descr' (a
// structured type) is named as such in the problem.
NpyHeader parse_npy_header(std::string_view text);

// What a waveform reader needs of a header.
struct NpyLayout {
  std::size_t count = 0;    // elements
  unsigned item_bytes = 0;  // 1, 2, 4 or 8
  bool is_signed = false;
  bool swap = false;        // stored in the byte order this machine does not use
  std::string problem;      // why the array is no waveform; empty when it is one
};

// A waveform is one-dimensional, or two-dimensional with one row or one
// column, of integers of 1, 2, 4 or 8 bytes: "<", ">", "|", "=" or no byte
// order mark, "i" or "u", the size.
NpyLayout npy_layout(const NpyHeader& header);

// "(4096,)", "(2, 3)", "()": a shape as numpy writes it.
std::string npy_shape_text(const std::vector<std::uint64_t>& shape);

}  // namespace orx
