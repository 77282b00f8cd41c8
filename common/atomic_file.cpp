#include "common/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/orx_error.h"

namespace orx {
namespace {

std::string error_text(const std::string& path, const char* what, int err) {
  return std::string("Cannot write file \"") + path + "\": " + what + ": " + std::strerror(err);
}

// The file the caller means: a symbolic link is replaced through its target,
// so the link itself survives the rename.
std::string resolve_target(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    if (char* real = ::realpath(path.c_str(), nullptr)) {
      std::string resolved(real);
      std::free(real);
      return resolved;
    }
  }
  return path;
}

std::string folder_of(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string base_name_of(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

class TempFile {
 public:
  explicit TempFile(const std::string& target) {
    static std::atomic<unsigned> counter{0};
    const std::string stem = folder_of(target) + "/." + base_name_of(target) + ".tmp" +
                             std::to_string(::getpid()) + "_";
    for (int attempt = 0; attempt < 100; ++attempt) {
      path_ = stem + std::to_string(counter.fetch_add(1));
      // 0666 so the umask applies as for any newly created file.
      fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd_ >= 0 || errno != EEXIST) break;
    }
    if (fd_ < 0) throw FileError(error_text(target, "cannot create a temporary file", errno));
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!kept_) ::unlink(path_.c_str());
  }

  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  // Closes the descriptor, reporting the error close may carry (NFS and the like).
  int close() {
    const int rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }
  void keep() { kept_ = true; }

 private:
  std::string path_;
  int fd_ = -1;
  bool kept_ = false;
};

}  // namespace

int (*atomic_file_fsync)(int fd) = ::fsync;

void write_file_atomically(const std::string& path, std::string_view content, bool durable,
                           bool follow_link) {
  if (path.empty()) throw FileError("Cannot write file \"\": empty file name");
  const std::string target = follow_link ? resolve_target(path) : path;
  TempFile temp(target);

  struct stat old {};
  const bool replaces_file = (follow_link ? ::stat(target.c_str(), &old) : ::lstat(target.c_str(), &old)) == 0 &&
                             S_ISREG(old.st_mode);
  if (replaces_file) {
    if (::fchmod(temp.fd(), old.st_mode & 07777) != 0) {
      throw FileError(error_text(path, "cannot copy the permissions", errno));
    }
  }

  const char* data = content.data();
  std::size_t left = content.size();
  while (left > 0) {
    const ssize_t n = ::write(temp.fd(), data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw FileError(error_text(path, "write failed", errno));
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  if (durable && atomic_file_fsync(temp.fd()) != 0) throw FileError(error_text(path, "fsync failed", errno));
  if (temp.close() != 0) throw FileError(error_text(path, "close failed", errno));
  if (!durable && replaces_file) {
    // Renaming over an existing file makes ext4 start writing the new data
    // out at once (its guard against empty files after a crash), work that
    // a file not meant to outlive the program need not cost. Exchanging the
    // two names does not; the old content, now under the temporary name, is
    // then removed. Where exchanging is not possible, a plain rename.
    if (::renameat2(AT_FDCWD, temp.path().c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) {
      return;  // the temporary name now holds the old file, which TempFile removes
    }
  }
  if (::rename(temp.path().c_str(), target.c_str()) != 0) {
    throw FileError(error_text(path, "rename failed", errno));
  }
  temp.keep();
  if (!durable) return;

  // Makes the rename itself durable; the new file is complete either way, so
  // a folder that cannot be synced is not a failure of the write.
  const int dir = ::open(folder_of(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    atomic_file_fsync(dir);
    ::close(dir);
  }
}

}  // namespace orx
