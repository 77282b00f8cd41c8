#pragma once
// Makes every file write beyond `bytes` fail with EFBIG while alive, as a full
// disk would part-way through a save. SIGXFSZ is ignored for that time so the
// failure reaches the writer as an error instead of ending the test program.
//
// The limit also holds for standard error when it is a regular file (a test
// run logged to a file) that has grown past `bytes`: what the code under test
// reports meanwhile fails to arrive, and std::cerr and C's stderr keep their
// failed state for the rest of the run, silencing every later test that reads
// what was reported. Both are put back as they were when the limit goes.
#include <signal.h>
#include <sys/resource.h>

#include <cstddef>
#include <cstdio>
#include <iostream>

namespace orx::test {

class FileSizeLimit {
 public:
  explicit FileSizeLimit(std::size_t bytes)
      : cerr_state_(std::cerr.rdstate()), clog_state_(std::clog.rdstate()), stderr_failed_(std::ferror(stderr) != 0) {
    ok_ = ::getrlimit(RLIMIT_FSIZE, &saved_) == 0;
    old_handler_ = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved_;
    small.rlim_cur = bytes;
    ok_ = ok_ && ::setrlimit(RLIMIT_FSIZE, &small) == 0;
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::signal(SIGXFSZ, old_handler_);
    std::cerr.clear(cerr_state_);
    std::clog.clear(clog_state_);
    if (!stderr_failed_) std::clearerr(stderr);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  // False when the limit could not be set (the test cannot simulate the failure).
  bool active() const { return ok_; }

 private:
  struct rlimit saved_ {};
  void (*old_handler_)(int) = nullptr;
  bool ok_ = false;
  std::ios::iostate cerr_state_;
  std::ios::iostate clog_state_;
  bool stderr_failed_;
};

}  // namespace orx::test
