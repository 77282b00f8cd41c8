#include "waveforms/waveform_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>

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

LineStream::LineStream(const std::filesystem::path& file, std::size_t buffer_bytes)
    : path_(file), buf_(std::max<std::size_t>(buffer_bytes, 1)) {
  file_ = std::fopen(file.c_str(), "rb");
  if (!file_) throw FileError(file_open_message(file));
}

LineStream::~LineStream() {
  if (file_) std::fclose(file_);
}

bool LineStream::refill() {
  if (eof_) return false;
  pos_ = 0;
  end_ = std::fread(buf_.data(), 1, buf_.size(), file_);
  if (end_ < buf_.size()) {
    if (std::ferror(file_)) throw FileError(file_read_message(path_));
    eof_ = true;
  }
  return end_ > 0;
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
    const char* start = buf_.data() + pos_;
    const char* stop = buf_.data() + end_;
    const char* p = start;
    while (p != stop && *p != '\n' && *p != '\r') ++p;
    if (p == stop) {
      const std::size_t room = LINE_TEXT_KEPT + 1 - std::min(carry_.size(), LINE_TEXT_KEPT + 1);
      carry_.append(start, std::min<std::size_t>(room, static_cast<std::size_t>(p - start)));
      partial = true;
      pos_ = end_;
      continue;
    }
    pos_ = static_cast<std::size_t>(p - buf_.data()) + 1;
    if (*p == '\r') {
      if (pos_ < end_) {
        if (buf_[pos_] == '\n') ++pos_;
      } else {
        skip_lf_ = true;  // the LF of a CR LF may start the next fill
      }
    }
    if (partial) {
      const std::size_t room = LINE_TEXT_KEPT + 1 - std::min(carry_.size(), LINE_TEXT_KEPT + 1);
      carry_.append(start, std::min<std::size_t>(room, static_cast<std::size_t>(p - start)));
      line = carry_;
    } else {
      line = std::string_view(start, static_cast<std::size_t>(p - start));
    }
    return true;
  }
}

std::optional<std::vector<std::uint16_t>> read_load_file_waveform(
    const std::filesystem::path& file) {
  LineStream lines(file);
  std::vector<std::uint16_t> samples;
  std::error_code ec;
  const auto size = std::filesystem::file_size(file, ec);
  if (!ec) samples.reserve(std::min<std::uintmax_t>(size / 2 + 1, LOAD_FILE_MAX_LINES));
  // The count decides first: a file of the wrong length is refused silently
  // even when a line is bad, so the first bad line is held until the end.
  std::exception_ptr first_error;
  std::size_t count = 0;
  std::string_view line;
  while (lines.next(line)) {
    if (++count > LOAD_FILE_MAX_LINES) return std::nullopt;
    if (first_error) continue;
    try {
      samples.push_back(sample_in_range(convert_integer_word(kept(line))));
    } catch (const OrxError&) {
      first_error = std::current_exception();
    }
  }
  if (count < LOAD_FILE_MIN_LINES || count % LOAD_FILE_LINE_MULTIPLE != 0) return std::nullopt;
  if (first_error) std::rethrow_exception(first_error);
  return samples;
}

std::size_t read_segment_waveform(const std::filesystem::path& file,
                                  std::span<std::uint16_t> slot) {
  LineStream lines(file);
  std::size_t count = 0;
  std::string_view line;
  while (lines.next(line)) {
    const std::int32_t value = convert_integer_word(kept(line));
    if (count == slot.size()) throw RangeError(range_check_message());
    slot[count++] = sample_in_range(value);
  }
  return count;
}

std::vector<std::uint16_t> read_segment_waveform(const std::filesystem::path& file) {
  LineStream lines(file);
  std::vector<std::uint16_t> samples;
  std::string_view line;
  while (lines.next(line)) {
    const std::int32_t value = convert_integer_word(kept(line));
    if (samples.size() == SEGMENT_FILE_MAX_LINES) throw RangeError(range_check_message());
    samples.push_back(sample_in_range(value));
  }
  return samples;
}

std::size_t read_command_waveform(const std::filesystem::path& file,
                                  std::span<std::uint16_t> store, std::size_t max_lines) {
  LineStream lines(file);
  std::size_t count = 0;
  std::string_view line;
  while (count < max_lines && lines.next(line)) {
    const std::int32_t value = convert_integer_word(kept(line));
    if (count == store.size()) throw RangeError(range_check_message());
    store[count++] = sample_low_16_bits(value);
  }
  return count;
}

}  // namespace orx
