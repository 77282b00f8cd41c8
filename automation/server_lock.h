#pragma once
// One automation server per working directory. Two servers in one folder
// would race for every command file; the running-indicator file cannot tell,
// since it outlives a server that crashed. The server holds an advisory lock
// on "orx_cmd.lock" instead, which ends with the process however it ends.
#include <optional>
#include <string>

namespace orx {

inline constexpr const char* SERVER_LOCK_FILE = "orx_cmd.lock";

class ServerLock {
 public:
  // Locks SERVER_LOCK_FILE in the working directory and writes this process's
  // id into it. On failure `holder()` says who holds it (a process id, or
  // nullopt when that cannot be read) and `error()` says why.
  ServerLock();
  ~ServerLock();
  ServerLock(const ServerLock&) = delete;
  ServerLock& operator=(const ServerLock&) = delete;

  bool held() const { return fd_ >= 0; }
  std::optional<long> holder() const { return holder_; }
  // The message for standard error when the lock is not held.
  const std::string& error() const { return error_; }

 private:
  int fd_ = -1;
  std::optional<long> holder_;
  std::string error_;
};

}  // namespace orx
