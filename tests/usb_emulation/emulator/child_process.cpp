/*
 * Forks and executes a program, then tracks its end through one cached exit status. The
 * constructor prepares arguments, environment and paths before it forks; running, waiting and
 * killing then go through reap, which stores the result in status_. While status_ is empty the pid
 * still belongs to this child; once it is set, no signal is sent, since the system may have given
 * the pid to another process.
 */
#include "tests/usb_emulation/emulator/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace orx::emulation {

namespace {

// The result points into texts, so texts must outlive it unchanged. The exec call needs the
// closing null pointer.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> p;
  for (std::string& t : texts) p.push_back(t.data());
  p.push_back(nullptr);
  return p;
}

}  // namespace

ChildProcess::ChildProcess(const Options& options) {
  if (options.argv.empty()) throw std::runtime_error("no program to start");
  // Everything the child needs is prepared before fork: after it, in a
  // process with threads, only async-signal-safe calls are allowed.
  std::vector<std::string> args = options.argv, env = options.environment;
  std::vector<char*> argv = pointers(args), envp = pointers(env);
  const char* dir = options.working_dir.empty() ? nullptr : options.working_dir.c_str();
  const char* out = options.stdout_file.empty() ? nullptr : options.stdout_file.c_str();
  const char* err = options.stderr_file.empty() ? nullptr : options.stderr_file.c_str();

  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error(std::string("fork failed: ") + std::strerror(errno));
  if (pid_ == 0) {
    // 126 tells that the set-up in the child failed, 127 that exec did; the parent learns of both
    // only as exit statuses.
    if (dir && ::chdir(dir) != 0) _exit(126);
    const auto redirect = [](const char* file, int fd) {
      if (!file) return true;
      const int f = ::open(file, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      return f >= 0 && ::dup2(f, fd) >= 0;
    };
    if (!redirect(out, STDOUT_FILENO) || !redirect(err, STDERR_FILENO)) _exit(126);
    ::execvpe(argv[0], argv.data(), envp.data());
    _exit(127);
  }
}

ChildProcess::~ChildProcess() {
  if (!status_) kill();
}

bool ChildProcess::reap(bool block) {
  if (status_) return true;
  int st = 0;
  pid_t r;
  do {
    r = ::waitpid(pid_, &st, block ? 0 : WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r == pid_) {
    // A child ended by SIGKILL (9) gives 128 + 9 = 137.
    status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + (WIFSIGNALED(st) ? WTERMSIG(st) : 0);
    return true;
  }
  if (r < 0) status_ = -1;  // not our child any more
  return static_cast<bool>(status_);
}

bool ChildProcess::running() { return !reap(false); }

std::optional<int> ChildProcess::wait_for(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // Reaping comes before the deadline test, so a limit of 0 still finds a program that has ended.
  while (!reap(false)) {
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return status_;
}

int ChildProcess::wait() {
  reap(true);
  return *status_;
}

void ChildProcess::signal(int sig) {
  if (!status_) ::kill(pid_, sig);
}

void ChildProcess::kill() {
  if (status_) return;
  ::kill(pid_, SIGKILL);
  reap(true);
}

}  // namespace orx::emulation
