#include "waveforms/opened_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/orx_error.h"

namespace orx {

namespace {

const char* kind_text(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

}  // namespace

int open_regular_file(const std::filesystem::path& file) {
  // Non-blocking for the open only: a FIFO without a writer must not hang it.
  const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    if (err == ENOENT || err == ENOTDIR) return -1;
    throw FileError(file_open_message(file) + ": " + std::strerror(err));
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const mode_t mode = st.st_mode;
    ::close(fd);
    throw FileError(file_open_message(file) + ": it is " + kind_text(mode) + ", not a regular file");
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

WaveformSource::WaveformSource(const std::filesystem::path& file) : WaveformSource(open_regular_file(file), file) {}

WaveformSource::WaveformSource(int fd, const std::filesystem::path& file) {
  if (fd < 0) throw FileError(file_open_message(file));
  char head[NPY_MAGIC.size()];
  ssize_t got;
  do got = ::pread(fd, head, sizeof head, 0);
  while (got < 0 && errno == EINTR);
  if (got < 0) {
    const int err = errno;
    ::close(fd);
    throw FileError(file_read_message(file) + ": " + std::strerror(err));
  }
  // Both take the descriptor over, also when they throw.
  if (got == static_cast<ssize_t>(sizeof head) && std::string_view(head, sizeof head) == NPY_MAGIC)
    npy_ = std::make_unique<NpyFile>(fd, file);
  else
    lines_ = std::make_unique<LineStream>(fd, file);
}

std::optional<WaveformSource> WaveformSource::open_if_present(const std::filesystem::path& file) {
  const int fd = open_regular_file(file);
  if (fd < 0) return std::nullopt;
  return WaveformSource(fd, file);
}

}  // namespace orx
