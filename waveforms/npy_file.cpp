#include "waveforms/npy_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "common/orx_error.h"
#include "waveforms/line_stream.h"
#include "waveforms/npy_header.h"
#include "waveforms/opened_file.h"

namespace orx {

namespace {

// Elements converted at a time when they are not read straight into the samples.
constexpr std::size_t CONVERT_BYTES = 1 << 16;

std::uint8_t byteswap(std::uint8_t v) { return v; }
std::uint16_t byteswap(std::uint16_t v) { return __builtin_bswap16(v); }
std::uint32_t byteswap(std::uint32_t v) { return __builtin_bswap32(v); }
std::uint64_t byteswap(std::uint64_t v) { return __builtin_bswap64(v); }

template <class T>
T load(const unsigned char* p, bool swap) {
  using U = std::make_unsigned_t<T>;
  U u;
  std::memcpy(&u, p, sizeof u);
  if (swap) u = byteswap(u);
  return static_cast<T>(u);
}

template <class T>
std::string value_text(T v) {
  if constexpr (std::is_signed_v<T>) return std::to_string(static_cast<long long>(v));
  else return std::to_string(static_cast<unsigned long long>(v));
}

}  // namespace

bool is_npy_file(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  char head[NPY_MAGIC.size()];
  const ssize_t got = ::pread(fd, head, sizeof head, 0);
  ::close(fd);
  return got == static_cast<ssize_t>(sizeof head) && std::string_view(head, sizeof head) == NPY_MAGIC;
}

std::string NpyFile::refusal(const std::string& name, const std::string& reason) {
  return "\"" + name + "\" is not a waveform .npy file: " + reason;
}

NpyFile::NpyFile(const std::filesystem::path& file) : NpyFile(open_regular_file(file), file) {}

NpyFile::NpyFile(int fd, const std::filesystem::path& file) : name_(file.string()), fd_(fd) {
  if (fd_ < 0) throw FileError(file_open_message(file));
  try {
    read_header();
  } catch (...) {
    ::close(fd_);
    throw;
  }
}

NpyFile::NpyFile(NpyInMemory bytes, std::string name) : name_(std::move(name)), bytes_(bytes.bytes) {
  read_header();
}

NpyFile::~NpyFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::size_t NpyFile::take(void* to, std::size_t n) {
  auto* out = static_cast<char*>(to);
  std::size_t got = 0;
  if (fd_ < 0) {
    const std::uint64_t left = bytes_.size() - std::min<std::uint64_t>(at_, bytes_.size());
    got = static_cast<std::size_t>(std::min<std::uint64_t>(n, left));
    if (got > 0) std::memcpy(out, bytes_.data() + at_, got);
  } else {
    while (got < n) {
      // One read() of at most 1 GiB at a time: Linux moves at most about 2 GiB per call.
      const ssize_t r = ::read(fd_, out + got, std::min<std::size_t>(n - got, std::size_t{1} << 30));
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) throw FileError(file_read_message(name_));
      if (r == 0) break;
      got += static_cast<std::size_t>(r);
    }
  }
  at_ += got;
  return got;
}

std::uint64_t NpyFile::data_available() const {
  if (fd_ < 0) return bytes_.size() - std::min<std::uint64_t>(data_offset_, bytes_.size());
  struct stat st {};
  // A file that tells no size (a pipe, a device) shows a short read instead.
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return UINT64_MAX;
  const auto size = static_cast<std::uint64_t>(st.st_size);
  return size - std::min(size, data_offset_);
}

void NpyFile::read_header() {
  // The magic, the version, and the header's length: 2 bytes in version 1.0,
  // 4 from 2.0 on (both little-endian).
  unsigned char lead[12];
  const std::size_t got = take(lead, 10);
  if (got < NPY_MAGIC.size() || std::memcmp(lead, NPY_MAGIC.data(), NPY_MAGIC.size()) != 0)
    throw FileError(refusal(name_, "it does not start with the .npy magic (\\x93NUMPY)"));
  if (got < 10) throw FileError(refusal(name_, "its header is cut short"));
  const unsigned major = lead[6], minor = lead[7];
  if (major < 1 || major > 3 || minor != 0)
    throw FileError(refusal(name_, "it has format version " + std::to_string(major) + "." +
                                       std::to_string(minor) + " (1.0, 2.0 and 3.0 are read)"));
  std::uint64_t header_bytes = lead[8] | (unsigned{lead[9]} << 8);
  if (major >= 2) {
    if (take(lead + 10, 2) < 2) throw FileError(refusal(name_, "its header is cut short"));
    header_bytes |= (std::uint64_t{lead[10]} << 16) | (std::uint64_t{lead[11]} << 24);
  }
  if (header_bytes > NPY_HEADER_MAX)
    throw FileError(refusal(name_, "its header of " + std::to_string(header_bytes) +
                                       " bytes is longer than any waveform's (" +
                                       std::to_string(NPY_HEADER_MAX) + " at most)"));
  std::string text(static_cast<std::size_t>(header_bytes), '\0');
  if (take(text.data(), text.size()) < text.size())
    throw FileError(refusal(name_, "its header is cut short"));
  data_offset_ = at_;

  const NpyLayout layout = npy_layout(parse_npy_header(text));
  if (!layout.problem.empty()) throw FileError(refusal(name_, layout.problem));
  count_ = layout.count;
  item_bytes_ = layout.item_bytes;
  signed_ = layout.is_signed;
  swap_ = layout.swap;
  const std::uint64_t need = std::uint64_t{count_} * item_bytes_;
  const std::uint64_t have = data_available();
  if (have < need)
    throw FileError(refusal(name_, "its header announces " + std::to_string(count_) + " samples of " +
                                       std::to_string(item_bytes_) + " bytes (" + std::to_string(need) +
                                       " bytes), but only " + std::to_string(have) + " bytes follow it"));
}

void NpyFile::refuse_value(std::size_t index, const std::string& value, SampleStore store) const {
  const std::string which = "sample " + std::to_string(index) + " (counted from 0) of \"" + name_ + "\" is " + value;
  if (store == SampleStore::InRange) throw RangeError(range_check_message() + ": " + which + ", outside 0 to 65535");
  throw ConvertError(which + ", beyond the 32-bit integer range");
}

template <class T, SampleStore Store>
void NpyFile::convert(const unsigned char* from, std::size_t n, std::uint16_t* to,
                      std::size_t first) const {
  for (std::size_t i = 0; i < n; ++i) {
    const T v = load<T>(from + i * sizeof(T), swap_);
    const bool kept = Store == SampleStore::InRange ? std::in_range<std::uint16_t>(v)
                                                    : std::in_range<std::int32_t>(v);
    if (!kept) refuse_value(first + i, value_text(v), Store);
    to[i] = static_cast<std::uint16_t>(v);
  }
}

void NpyFile::read(std::span<std::uint16_t> out, SampleStore store) {
  if (read_) throw std::logic_error("NpyFile::read: the data has been read");
  read_ = true;
  if (out.size() > count_) throw RangeError(range_check_message());
  const auto cut_short = [&] {
    return FileError(refusal(name_, "its data ends before the " + std::to_string(count_) +
                                        " samples its header announces"));
  };

  if (item_bytes_ == 2) {
    // Straight into the samples, then put right where needed.
    if (take(out.data(), out.size_bytes()) < out.size_bytes()) throw cut_short();
    if (swap_)
      for (std::uint16_t& s : out) s = byteswap(s);
    if (signed_ && store == SampleStore::InRange) {
      const auto negative = std::find_if(out.begin(), out.end(), [](std::uint16_t s) { return s > 0x7FFF; });
      if (negative != out.end())
        refuse_value(static_cast<std::size_t>(negative - out.begin()),
                     value_text(static_cast<std::int16_t>(*negative)), store);
    }
    return;
  }

  const std::size_t per_chunk = CONVERT_BYTES / item_bytes_;
  const auto chunk = std::make_unique_for_overwrite<unsigned char[]>(per_chunk * item_bytes_);
  for (std::size_t done = 0; done < out.size();) {
    const std::size_t n = std::min(per_chunk, out.size() - done);
    if (take(chunk.get(), n * item_bytes_) < n * item_bytes_) throw cut_short();
    const auto go = [&]<class T>() {
      if (store == SampleStore::InRange)
        convert<T, SampleStore::InRange>(chunk.get(), n, out.data() + done, done);
      else
        convert<T, SampleStore::LowBits>(chunk.get(), n, out.data() + done, done);
    };
    switch (static_cast<int>(item_bytes_) * (signed_ ? -1 : 1)) {
      case 1: go.template operator()<std::uint8_t>(); break;
      case -1: go.template operator()<std::int8_t>(); break;
      case 4: go.template operator()<std::uint32_t>(); break;
      case -4: go.template operator()<std::int32_t>(); break;
      case 8: go.template operator()<std::uint64_t>(); break;
      default: go.template operator()<std::int64_t>(); break;
    }
    done += n;
  }
}

}  // namespace orx
