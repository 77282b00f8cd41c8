#include "waveforms/line_stream.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstring>

#include "common/orx_error.h"
#include "waveforms/opened_file.h"
#include "waveforms/plain_lines.h"

namespace orx {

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
    : LineStream(open_regular_file(file), file, buffer_bytes, path, long_lines) {}

LineStream::LineStream(int fd, const std::filesystem::path& file, std::size_t buffer_bytes, PlainPath path,
                       LongLines long_lines)
    : LineStream(buffer_bytes, path, long_lines) {
  path_ = file;
  adopt(fd);
}

void LineStream::adopt(int fd) {
  if (fd < 0) throw FileError(file_open_message(path_));
  file_ = ::fdopen(fd, "rb");
  if (!file_) {
    ::close(fd);
    throw FileError(file_open_message(path_));
  }
  // A small file gets a small buffer: one fill reads it all either way, and a
  // command file of a few lines is not worth a quarter megabyte. (A size of 0
  // may be a file that tells no size, such as those of /proc.)
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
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
  struct stat st {};
  if (::fstat(::fileno(file_), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return static_cast<std::uintmax_t>(st.st_size);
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

bool LineStream::vector_path_available() { return plain_lines_vector_available(); }

std::size_t LineStream::next_plain(std::uint32_t* values, std::size_t max) {
  if constexpr (std::endian::native != std::endian::little) return 0;
  // A CR LF split by the buffer is next()'s; so are lines in the first eight
  // bytes, which have no eight bytes to be read from.
  if (skip_lf_ || pos_ < 8) return 0;
  const PlainRun run = plain_lines(buf_.get(), pos_, end_, values, max, vector_);
  if (run.n > 0)
    pos_ = run.last_end + 1 + (buf_[run.last_end] == '\r' && buf_[run.last_end + 1] == '\n');
  return run.n;
}

}  // namespace orx
