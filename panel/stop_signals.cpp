#include "panel/stop_signals.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>

namespace orx {

namespace {

// The write end of the pair: a signal handler may only write a byte.
int signal_fds[2] = {-1, -1};

void on_stop_signal(int number) {
  const int saved = errno;
  const char byte = static_cast<char>(number);
  [[maybe_unused]] const ssize_t ignored = ::write(signal_fds[1], &byte, 1);
  errno = saved;
}

}  // namespace

StopSignals::StopSignals(QObject* parent) : QObject(parent) {
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, signal_fds) != 0) return;
  notifier_ = new QSocketNotifier(signal_fds[0], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &StopSignals::read_signal);
  struct sigaction sa {};
  sa.sa_handler = on_stop_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int number : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(number, &sa, nullptr);
}

StopSignals::~StopSignals() {
  for (int number : {SIGTERM, SIGINT, SIGHUP}) std::signal(number, SIG_DFL);
  if (signal_fds[0] >= 0) {
    ::close(signal_fds[0]);
    ::close(signal_fds[1]);
    signal_fds[0] = signal_fds[1] = -1;
  }
}

void StopSignals::read_signal() {
  char byte = 0;
  int last = 0;
  while (::read(signal_fds[0], &byte, 1) == 1) last = static_cast<unsigned char>(byte);
  if (last) Q_EMIT stop_requested(last);
}

}  // namespace orx
