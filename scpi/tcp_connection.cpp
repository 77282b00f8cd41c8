/*
 * Moves bytes between a non-blocking socket and a SessionRunner, driven by two notifiers, a timer
 * and the runner's on_step. read_input() feeds the runner and wakes the loop whose scheduler gives
 * it turns; send_output() takes its answers piece by piece into out_ and sends them. Both end in
 * update(), which closes the connection when all is done, or else sets the notifiers and the timer
 * to match the runner's state. After closing_ is set, these methods return at once.
 */
#include "scpi/tcp_connection.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cerrno>

#include "scpi/qt_session_loop.h"

namespace orx::scpi {

namespace {
// Input read per wake before the others get their turn.
constexpr std::size_t READ_PER_WAKE = 1 << 20;
// Output handed to the kernel per send.
constexpr std::size_t SEND_PIECE = 256 << 10;
}  // namespace

TcpConnection::TcpConnection(int fd, SessionLoop& loop, int idle_limit_s, QObject* parent)
    : QObject(parent),
      fd_(fd),
      loop_(loop),
      runner_(loop.shared(), idle_limit_s, Clock::now()),
      readable_(new QSocketNotifier(fd, QSocketNotifier::Read, this)),
      writable_(new QSocketNotifier(fd, QSocketNotifier::Write, this)),
      deadline_(new QTimer(this)) {
  ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
  writable_->setEnabled(false);
  deadline_->setSingleShot(true);
  connect(readable_, &QSocketNotifier::activated, this, &TcpConnection::read_input);
  connect(writable_, &QSocketNotifier::activated, this, &TcpConnection::send_output);
  connect(deadline_, &QTimer::timeout, this, [this] {
    // The timer can fire before the deadline, which may have moved or lie beyond the timer's
    // one-day cap, so it is checked again and the timer restarted if time is left.
    if (Clock::now() >= runner_.deadline()) close_connection();
    else update();
  });
  runner_.on_step = [this] { send_output(); };
  loop_.scheduler().add(&runner_);
  update();
}

TcpConnection::~TcpConnection() {
  // close_connection() has already removed the runner and closed the descriptor when closing_ is
  // set; a second close could hit a reused number.
  if (!closing_) {
    loop_.scheduler().remove(&runner_);
    ::close(fd_);
  }
}

void TcpConnection::read_input() {
  if (closing_) return;
  std::size_t taken = 0;
  while (taken < READ_PER_WAKE && runner_.wants_input()) {
    const std::size_t room = runner_.input_room();
    if (in_.size() < room) in_.resize(room);
    const ssize_t got = ::recv(fd_, in_.data(), room, 0);
    if (got > 0) {
      runner_.feed(std::string_view(in_.data(), static_cast<std::size_t>(got)), Clock::now());
      taken += static_cast<std::size_t>(got);
      continue;
    }
    if (got == 0) {
      runner_.end_input();  // a half-close: the answers still go out
    } else if (errno == EINTR) {
      continue;
    } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
      peer_gone();
    }
    break;
  }
  loop_.wake();
  update();
}

void TcpConnection::send_output() {
  if (closing_) return;
  for (;;) {
    // A new piece is taken only when the last one is fully sent, so a partial send resumes at
    // out_sent_ and keeps the byte order.
    if (out_sent_ == out_size_) {
      if (out_.size() < SEND_PIECE) out_.resize(SEND_PIECE);
      out_size_ = runner_.output().take(out_.data(), out_.size());
      out_sent_ = 0;
      if (out_size_ == 0) break;
      runner_.output_taken(Clock::now());
    }
    const ssize_t sent = ::send(fd_, out_.data() + out_sent_, out_size_ - out_sent_, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0) {
      out_sent_ += static_cast<std::size_t>(sent);
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    peer_gone();
    break;
  }
  // With room for answers again, the runner may run and read again.
  loop_.wake();
  update();
}

void TcpConnection::peer_gone() {
  // No one reads the answers any more; the whole messages received still run.
  runner_.end_input();
  runner_.discard_output();
  out_sent_ = out_size_ = 0;
}

void TcpConnection::update() {
  if (closing_) return;
  // The piece in out_ has already left the runner's queue, so it must be sent too before the
  // connection closes.
  if (runner_.done() && out_sent_ == out_size_) {
    close_connection();
    return;
  }
  readable_->setEnabled(runner_.wants_input());
  // An idle socket is nearly always writable, so leaving this notifier on without output would
  // wake the event loop continuously.
  writable_->setEnabled(out_sent_ < out_size_ || !runner_.output().empty());
  const Clock::time_point at = runner_.deadline();
  if (at == Clock::time_point::max()) {
    deadline_->stop();
    return;
  }
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(at - Clock::now()).count();
  // The cast drops part milliseconds, so one is added to avoid firing early: 1.7 ms left starts 2
  // ms. A deadline already past is clamped to 0 and fires at the next pass of the event loop.
  deadline_->start(static_cast<int>(std::clamp<long long>(ms + 1, 0, 24LL * 3600 * 1000)));
}

void TcpConnection::close_connection() {
  if (closing_) return;
  closing_ = true;
  deadline_->stop();
  // Possibly inside their own signal: disabled now, deleted with the connection.
  readable_->setEnabled(false);
  writable_->setEnabled(false);
  // The object lives on until deleteLater() takes effect, and the runner must get no turn in that
  // time.
  loop_.scheduler().remove(&runner_);
  ::close(fd_);
  Q_EMIT finished();
  deleteLater();
}

}  // namespace orx::scpi
