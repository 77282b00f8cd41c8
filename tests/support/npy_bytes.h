#pragma once
// .npy files made by hand, as numpy writes them (and wrong in chosen ways):
// the magic, the version, the header's length, the dictionary padded with
// blanks and a line end to a multiple of 64 bytes, the data.
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

namespace orx::test {

// The dictionary numpy writes: {'descr': '<u2', 'fortran_order': False, 'shape': (4,), }
inline std::string npy_dict(const std::string& descr, const std::string& shape, bool fortran = false) {
  return "{'descr': '" + descr + "', 'fortran_order': " + (fortran ? "True" : "False") +
         ", 'shape': " + shape + ", }";
}

// A whole file around `dict` (taken as it is, padded) and `data`. Versions 1.x
// carry a 2-byte header length, later ones 4 bytes.
inline std::string npy_file(const std::string& dict, const std::string& data, int major = 1,
                            int minor = 0) {
  const std::size_t length_bytes = major >= 2 ? 4 : 2;
  std::string header = dict;
  while ((6 + 2 + length_bytes + header.size() + 1) % 64 != 0) header += ' ';
  header += '\n';
  std::string out = "\x93NUMPY";
  out += static_cast<char>(major);
  out += static_cast<char>(minor);
  for (std::size_t i = 0; i < length_bytes; ++i) out += static_cast<char>((header.size() >> (8 * i)) & 0xFF);
  return out + header + data;
}

// The values as elements of their own type, in little- or big-endian order.
template <class T>
std::string npy_data(const std::vector<T>& values, bool big_endian = false) {
  static_assert(std::is_integral_v<T>);
  std::string out;
  for (const T v : values) {
    const auto u = static_cast<std::make_unsigned_t<T>>(v);
    for (std::size_t i = 0; i < sizeof(T); ++i) {
      const std::size_t byte = big_endian ? sizeof(T) - 1 - i : i;
      out += static_cast<char>((static_cast<std::uint64_t>(u) >> (8 * byte)) & 0xFF);
    }
  }
  return out;
}

// The usual file: little-endian uint16 samples, one dimension.
inline std::string npy_u16(const std::vector<std::uint16_t>& samples) {
  return npy_file(npy_dict("<u2", "(" + std::to_string(samples.size()) + ",)"), npy_data(samples));
}

}  // namespace orx::test
