#pragma once
// NumPy's .npy files as waveform files: how users who compute their waveforms
// in numpy, MATLAB or C hand them over without a text conversion on either
// side. Format versions 1.0 to 3.0; one-dimensional arrays, or two-dimensional
// ones with one row or one column (C or Fortran order, which lay such an array
// out alike); integers of 1, 2, 4 or 8 bytes, signed or unsigned, in either
// byte order. The header is read as the plain dictionary numpy writes, never
// evaluated: floats, complex numbers, strings, objects (which would need
// unpickling) and structured types are refused, as is every other array shape.
//
// Errors: a file that is no such array (a bad magic, version or header, a
// refused type or shape, data shorter than the header announces) throws
// FileError naming the file and the reason, before a sample is read; a value
// the reader refuses throws RangeError or ConvertError naming its index.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace orx {

// The first bytes of every .npy file.
inline constexpr std::string_view NPY_MAGIC{"\x93NUMPY", 6};

// Longest header read; numpy writes 118 bytes for the arrays accepted here.
inline constexpr std::size_t NPY_HEADER_MAX = 65536;

// Whether the file starts with the .npy magic. Looks without reading through
// the file (pread), so anything that cannot be looked at so (no such file, a
// folder, a pipe) is "no" and left to the text reader, which reports it.
bool is_npy_file(const std::filesystem::path& file);

// A .npy file's bytes held in memory (the caller keeps them alive), read as
// the file would be: tests and fuzzing reach every check without the file system.
struct NpyInMemory {
  std::string_view bytes;
};

// How an element's value becomes a 16-bit sample: the two ways the text
// readers store a line's value.
enum class SampleStore {
  InRange,  // the value, 0 to 65535; another one is a RangeError
  LowBits,  // the low 16 bits of a signed 32-bit value; a value beyond that
            // range is a ConvertError, as its line would be in a text file
};

class NpyFile {
 public:
  // Opens the file and reads and checks its header and the length of its data.
  explicit NpyFile(const std::filesystem::path& file);
  // The same from a descriptor opened for reading (open_regular_file), at its
  // start, which it takes over (closed also when this throws).
  NpyFile(int fd, const std::filesystem::path& file);
  // The same checks on bytes in memory; `name` stands for the file in messages.
  NpyFile(NpyInMemory bytes, std::string name);
  ~NpyFile();
  NpyFile(const NpyFile&) = delete;
  NpyFile& operator=(const NpyFile&) = delete;

  // The file's name as messages give it.
  const std::string& name() const { return name_; }
  // Samples the array holds.
  std::size_t count() const { return count_; }
  // Bytes of one element.
  unsigned item_bytes() const { return item_bytes_; }

  // Reads the first `out.size()` samples (at most count(), else RangeError)
  // into `out`, the way `store` says, straight from the file: 2-byte elements
  // land in `out` as they are read, other sizes pass through a small buffer.
  // Call once; the first value refused ends it (what came before stays in
  // `out`).
  void read(std::span<std::uint16_t> out, SampleStore store);

 private:
  // "\"<name>\" is not a waveform .npy file: <reason>"
  static std::string refusal(const std::string& name, const std::string& reason);

  void read_header();
  // Bytes from the source, in order; fewer than `n` only at its end.
  std::size_t take(void* to, std::size_t n);
  std::uint64_t data_available() const;
  [[noreturn]] void refuse_value(std::size_t index, const std::string& value, SampleStore store) const;
  template <class T, SampleStore Store>
  void convert(const unsigned char* from, std::size_t n, std::uint16_t* to, std::size_t first) const;

  std::string name_;
  int fd_ = -1;                 // the file, or -1 for bytes in memory
  std::string_view bytes_;      // bytes in memory
  std::uint64_t at_ = 0;        // bytes of the source taken so far
  std::uint64_t data_offset_ = 0;
  std::size_t count_ = 0;
  unsigned item_bytes_ = 0;
  bool signed_ = false;
  bool swap_ = false;           // the file's byte order is not this machine's
  bool read_ = false;
};

}  // namespace orx
