#include "automation/protocol_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "waveforms/line_stream.h"

namespace orx {

namespace {

std::string refused_kind(const std::string& path, mode_t mode) {
  return "\"" + path + "\" is " + entry_kind_text(mode) +
         ", not a regular file; refused, nothing run (the server opens no link, FIFO or device "
         "under the protocol's names)";
}

// A read lease is granted only while no process has the file open for
// writing: the one question that tells a finished file from one still being
// written in place. EAGAIN: a writer has it; other failures (not the file's
// owner, a file system without leases) leave the question open.
enum class Writers { None, Some, Unknown };
Writers writers_of(int fd) {
  if (::fcntl(fd, F_SETLEASE, F_RDLCK) == 0) {
    ::fcntl(fd, F_SETLEASE, F_UNLCK);
    return Writers::None;
  }
  return errno == EAGAIN ? Writers::Some : Writers::Unknown;
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

const char* entry_kind_text(mode_t mode) {
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISREG(mode)) return "a regular file";
  return "not a file";
}

ProtocolFile read_protocol_file(int dir_fd, const std::string& path, std::size_t limit,
                                const std::string& shown_as) {
  const std::string& name = shown_as.empty() ? path : shown_as;
  ProtocolFile f;
  struct stat st {};
  // Looked at before any open: opening a device can itself act (a tape rewinds).
  if (::fstatat(dir_fd, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return f;
    f.state = ProtocolFileState::Unreadable;
    f.message = file_open_message(name) + ": " + std::strerror(errno);
    return f;
  }
  if (!S_ISREG(st.st_mode)) {
    f.state = ProtocolFileState::Refused;
    f.message = refused_kind(name, st.st_mode);
    return f;
  }
  const Fd fd(::openat(dir_fd, path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) {
    const int err = errno;
    if (err == ENOENT) return f;
    if (err == ELOOP) {  // replaced by a link since the look above
      f.state = ProtocolFileState::Refused;
      f.message = refused_kind(name, S_IFLNK);
      return f;
    }
    f.state = ProtocolFileState::Unreadable;
    f.message = file_open_message(name) + ": " + std::strerror(err);
    return f;
  }
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    f.state = ProtocolFileState::Refused;
    f.message = refused_kind(name, st.st_mode);
    return f;
  }
  f.device = st.st_dev;
  f.inode = st.st_ino;
  f.size = st.st_size;
  f.modified = st.st_mtim;
  const Writers writers = writers_of(fd.get());
  f.writers_known = writers != Writers::Unknown;
  if (writers == Writers::Some) {
    f.state = ProtocolFileState::Busy;
    return f;
  }
  const auto too_large = [&](const std::string& size) {
    f.state = ProtocolFileState::Refused;
    f.message = "\"" + name + "\" has " + size + " bytes, more than the " + std::to_string(limit) +
                " a command file may have; refused, nothing run";
    return f;
  };
  if (static_cast<std::size_t>(st.st_size) > limit) return too_large(std::to_string(st.st_size));
  try {
    f.bytes.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[65536];
    for (;;) {
      const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
      if (got < 0) {
        if (errno == EINTR) continue;
        f.state = ProtocolFileState::Unreadable;
        f.message = file_read_message(name) + ": " + std::strerror(errno);
        f.bytes.clear();
        return f;
      }
      if (got == 0) break;
      // A file that grows while it is read is held to the same limit.
      if (f.bytes.size() + static_cast<std::size_t>(got) > limit) {
        f.bytes = std::string();
        return too_large("more than " + std::to_string(limit));
      }
      f.bytes.append(buffer, static_cast<std::size_t>(got));
    }
  } catch (const std::bad_alloc&) {
    f.state = ProtocolFileState::Unreadable;
    f.message = file_read_message(name) + ": out of memory";
    f.bytes = std::string();
    return f;
  }
  f.state = ProtocolFileState::Ready;
  return f;
}

bool remove_refused_entry(int dir_fd, const std::string& path) {
  struct stat st {};
  if (::fstatat(dir_fd, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
  return ::unlinkat(dir_fd, path.c_str(), S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0) == 0 || errno == ENOENT;
}

}  // namespace orx
