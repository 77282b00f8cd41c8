#pragma once
// Text files read line by line through a fixed buffer: lines end in LF, CR or
// CR LF, a last line without an ending counts, a final line end adds no empty
// line. The waveform readers and the command and list files read through it;
// a file of any size costs one buffer, never the whole file in memory.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orx {

// Text kept of one line, for the error message; a longer line is invalid
// anyway (more than 255 characters) and is named by its first characters.
inline constexpr std::size_t LINE_TEXT_KEPT = 4096;

std::string file_open_message(const std::filesystem::path& file);
std::string file_read_message(const std::filesystem::path& file);

// How next_plain converts: with the vector unit's widest path this CPU has
// (chosen at run time), or with the portable one (for tests comparing them).
enum class PlainPath { Best, Portable };

// What a line longer than LINE_TEXT_KEPT + 1 characters comes back as. A
// waveform line that long is invalid whatever it holds, and its error names
// only its start, so the waveform readers keep the start (and never hold a
// huge line in memory); text lines (command and list files) are kept whole.
// Either way a line comes back the same wherever it stands in the file.
enum class LongLines { KeepStart, KeepWhole };

inline constexpr std::size_t LINE_BUFFER_BYTES = 1 << 18;

// Bytes held in memory that a LineStream reads as it would read a file.
struct TextInMemory {
  std::string_view bytes;
};

// Reads a text file line by line through a fixed buffer.
class LineStream {
 public:
  // FileError when the file cannot be opened. The buffer size and the path are
  // for tests.
  explicit LineStream(const std::filesystem::path& file, std::size_t buffer_bytes = LINE_BUFFER_BYTES,
                      PlainPath path = PlainPath::Best, LongLines long_lines = LongLines::KeepStart);
  // The same lines from bytes in memory (the caller keeps them alive), read
  // through the same buffer fills, so that tests and fuzzing reach every path
  // of the file reading without the file system.
  // The same from a descriptor opened for reading (open_regular_file), which
  // it takes over (closed also when this throws); `file` names it in messages.
  LineStream(int fd, const std::filesystem::path& file, std::size_t buffer_bytes = LINE_BUFFER_BYTES,
             PlainPath path = PlainPath::Best, LongLines long_lines = LongLines::KeepStart);
  explicit LineStream(TextInMemory text, std::size_t buffer_bytes = LINE_BUFFER_BYTES,
                      PlainPath path = PlainPath::Best, LongLines long_lines = LongLines::KeepStart);
  ~LineStream();
  LineStream(const LineStream&) = delete;
  LineStream& operator=(const LineStream&) = delete;

  // The next line without its ending, valid until the next call; false at the
  // end of the file. A line longer than LINE_TEXT_KEPT + 1 characters comes
  // back whole or cut to that length, as `long_lines` says, wherever it lies
  // against the buffer's fills. FileError when reading fails.
  bool next(std::string_view& line);

  // The fast path for the usual line: converts the lines ahead that hold 1 to
  // 7 decimal digits and nothing else, as long as each lies whole in the
  // buffer with its line end, into `values` (at most `max`), and returns how
  // many. Each value is what convert_integer_word gives for that line. 0 means
  // the next line needs next(); mixing the two calls keeps the file order.
  std::size_t next_plain(std::uint32_t* values, std::size_t max);

  // Whether PlainPath::Best has a faster path than the portable one here.
  static bool vector_path_available();

  // Bytes of the whole source when known (the open file's size at the time of asking).
  std::optional<std::uintmax_t> byte_size() const;

 private:
  LineStream(std::size_t buffer_bytes, PlainPath path, LongLines long_lines);
  void adopt(int fd);
  bool refill();
  // Appends [from, to) to the carried start of a line, up to kept_max_ characters.
  void keep(const char* from, const char* to);

  std::filesystem::path path_;
  std::FILE* file_ = nullptr;
  std::string_view text_;       // the source in memory, when there is no file
  std::size_t text_read_ = 0;   // bytes of text_ taken into the buffer so far
  std::unique_ptr<char[]> buf_;  // filled before it is read: no need to clear it
  std::size_t buf_size_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  bool eof_ = false;
  bool vector_ = false;   // next_plain takes the run-time chosen vector path
  std::size_t kept_max_;  // characters of a line kept at most
  bool skip_lf_ = false;  // the last line ended in CR at a buffer's end
  std::string carry_;     // a line that spans two buffer fills
};

}  // namespace orx
