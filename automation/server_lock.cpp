#include "automation/server_lock.h"

#include "automation/protocol_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace orx {

namespace {

// An open-file-description lock: it conflicts with any other open of the
// file, also in the same process, and goes when the descriptor is closed.
bool lock_whole_file(int fd) {
  struct flock lk {};
  lk.l_type = F_WRLCK;
  lk.l_whence = SEEK_SET;
  return ::fcntl(fd, F_OFD_SETLK, &lk) == 0;
}

std::optional<long> pid_in(int fd) {
  char buf[32] = {};
  const ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
  if (n <= 0) return std::nullopt;
  char* end = nullptr;
  const long pid = std::strtol(buf, &end, 10);
  if (end == buf || pid <= 0) return std::nullopt;
  return pid;
}

bool same_file(int fd, const char* path) {
  struct stat a {}, b {};
  return ::fstat(fd, &a) == 0 && ::lstat(path, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

ServerLock::ServerLock() {
  for (int attempt = 0; attempt < 100; ++attempt) {
    // No link is followed and nothing but a regular file is used: a link
    // planted under the name must not get some other file truncated.
    const int fd = ::open(SERVER_LOCK_FILE, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
    if (fd < 0) {
      const int err = errno;
      error_ = std::string("cannot open the lock file \"") + SERVER_LOCK_FILE + "\": " +
               (err == ELOOP ? "it is a symbolic link, which the server does not follow" : std::strerror(err));
      return;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      error_ = std::string("cannot open the lock file \"") + SERVER_LOCK_FILE + "\": it is " +
               entry_kind_text(st.st_mode) + ", not a regular file";
      return;
    }
    if (!lock_whole_file(fd)) {
      const int err = errno;
      if (err != EAGAIN && err != EACCES) {
        ::close(fd);
        error_ = std::string("cannot lock \"") + SERVER_LOCK_FILE + "\": " + std::strerror(err);
        return;
      }
      // The holder writes its id right after locking: give it a moment.
      for (int i = 0; i < 50 && !(holder_ = pid_in(fd)); ++i) ::usleep(1000);
      ::close(fd);
      error_ = "another automation server " +
               (holder_ ? "(process " + std::to_string(*holder_) + ") " : std::string()) +
               "already serves this folder (it holds the lock on \"" + SERVER_LOCK_FILE +
               "\"); this one ends";
      return;
    }
    // The file may have been removed by a server that ended after we opened
    // it: then the lock is on a file nobody else will open. Try again.
    if (!same_file(fd, SERVER_LOCK_FILE)) {
      ::close(fd);
      continue;
    }
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.data(), pid.size(), 0) < 0) {
      // The lock holds all the same; only the id for the next one is missing.
    }
    fd_ = fd;
    return;
  }
  error_ = std::string("cannot lock \"") + SERVER_LOCK_FILE + "\": it keeps being replaced";
}

ServerLock::~ServerLock() {
  if (fd_ < 0) return;
  // Removed while still locked, so no other server can have it yet.
  if (same_file(fd_, SERVER_LOCK_FILE)) ::unlink(SERVER_LOCK_FILE);
  ::close(fd_);
}

}  // namespace orx
