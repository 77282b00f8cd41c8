#pragma once
// A program started by a test or by the emulator's host tool: its own
// arguments, environment and working folder; ended and reaped at the latest
// when the object goes.
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace orx::emulation {

class ChildProcess {
 public:
  struct Options {
    std::vector<std::string> argv;        // argv[0]: the program (searched in PATH without a slash)
    std::vector<std::string> environment; // "NAME=value" entries, the whole environment
    std::string working_dir;              // "" keeps this process's
    std::string stdout_file;              // "" keeps this process's
    std::string stderr_file;              // "" keeps this process's
  };

  // Throws std::runtime_error when the program cannot be started.
  explicit ChildProcess(const Options& options);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  bool running();
  // Its exit status (128 + signal when a signal ended it), or nothing when it
  // still runs after `limit`.
  std::optional<int> wait_for(std::chrono::milliseconds limit);
  // Waits as long as it runs.
  int wait();
  // SIGKILL, then reaps it.
  void kill();
  void signal(int sig);

 private:
  bool reap(bool block);

  pid_t pid_ = -1;
  std::optional<int> status_;
};

}  // namespace orx::emulation
