#include "scpi/tcp_connection.h"

#include <sys/socket.h>

#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <vector>

namespace orx::scpi {

namespace {
// Input read per turn; what the kernel keeps beyond it waits in the socket.
constexpr qint64 READ_CHUNK = 1 << 20;
// Messages run per turn before the other clients and the window get theirs.
constexpr int MESSAGES_PER_TURN = 8;
// Replies not yet taken by the client beyond which its input waits.
constexpr qint64 UNREAD_REPLY_MAX = 4 << 20;
// Inside a large block, wake for no less than this much of it: clients send
// blocks in small pieces (pyvisa-py 4 KiB at a time), and a turn of the event
// loop per piece would cost more than the bytes. The kernel caps the mark at
// half its receive buffer, and an end of stream wakes us whatever the mark.
constexpr int BLOCK_WAKE_BYTES = 256 << 10;

void set_wake_mark(QTcpSocket* socket, std::uint64_t due, int& current) {
  const int mark = static_cast<int>(std::clamp<std::uint64_t>(due, 1, BLOCK_WAKE_BYTES));
  if (mark == current) return;
  const qintptr fd = socket->socketDescriptor();
  if (fd >= 0 && setsockopt(static_cast<int>(fd), SOL_SOCKET, SO_RCVLOWAT, &mark, sizeof mark) == 0) current = mark;
}
}  // namespace

TcpConnection::TcpConnection(QTcpSocket* socket, SharedState& shared, int idle_limit_s, QObject* parent)
    : QObject(parent),
      socket_(socket),
      session_(shared),
      framer_(MESSAGE_TEXT_MAX, [this] { return session_.block_limit(); }, &shared.spare_block_text),
      idle_(new QTimer(this)) {
  socket_->setParent(this);
  // Qt reads no further than this ahead of us: the kernel's window then
  // slows a client that sends faster than its commands run.
  socket_->setReadBufferSize(READ_CHUNK);
  idle_->setSingleShot(true);
  idle_->setInterval(idle_limit_s * 1000);
  connect(idle_, &QTimer::timeout, this, &TcpConnection::close_connection);
  connect(socket_, &QTcpSocket::readyRead, this, &TcpConnection::schedule);
  connect(socket_, &QTcpSocket::bytesWritten, this, &TcpConnection::schedule);
  connect(socket_, &QTcpSocket::disconnected, this, &TcpConnection::peer_gone);
  connect(socket_, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError e) {
    if (e == QAbstractSocket::RemoteHostClosedError) peer_gone();
    else close_connection();
  });
  idle_->start();
  schedule();
}

TcpConnection::~TcpConnection() = default;

void TcpConnection::schedule() {
  if (scheduled_ || closing_) return;
  scheduled_ = true;
  QTimer::singleShot(0, this, [this] {
    scheduled_ = false;
    run_pending();
  });
}

void TcpConnection::take_input() {
  std::vector<FramedMessage> out;
  // Read only while nothing waits to run: pending input stays in the kernel.
  while (pending_.empty() && socket_->bytesAvailable() > 0) {
    if (buffer_.empty()) buffer_.resize(READ_CHUNK);
    const qint64 got = socket_->read(buffer_.data(), static_cast<qint64>(buffer_.size()));
    if (got <= 0) break;
    idle_->start();
    framer_.feed(std::string_view(buffer_.data(), static_cast<std::size_t>(got)), out);
    for (auto& m : out) pending_.push_back(std::move(m));
    out.clear();
  }
  set_wake_mark(socket_, framer_.block_bytes_due() - std::min<std::uint64_t>(framer_.block_bytes_due(),
                                                                              static_cast<std::uint64_t>(socket_->bytesAvailable())),
                wake_mark_);
}

void TcpConnection::run_pending() {
  if (closing_) return;
  for (int n = 0; n < MESSAGES_PER_TURN; ++n) {
    if (socket_->bytesToWrite() > UNREAD_REPLY_MAX) return;  // bytesWritten schedules us again
    if (pending_.empty()) take_input();
    if (pending_.empty()) return;
    FramedMessage message = std::move(pending_.front());
    pending_.pop_front();
    const std::string reply = session_.run(message);
    framer_.recycle(std::move(message.text));
    if (!reply.empty()) socket_->write(reply.data(), static_cast<qint64>(reply.size()));
    if (session_.last_message_acted()) Q_EMIT acted();
  }
  // More may be waiting: another turn, after the others have had theirs.
  schedule();
}

void TcpConnection::peer_gone() {
  if (closing_) return;
  // Whole messages that arrived before the client went away still run (a
  // client may send and close at once); an unfinished one is dropped. No one
  // is left to read the replies.
  for (;;) {
    if (pending_.empty()) take_input();
    if (pending_.empty()) break;
    const FramedMessage message = std::move(pending_.front());
    pending_.pop_front();
    session_.run(message);
    if (session_.last_message_acted()) Q_EMIT acted();
  }
  close_connection();
}

void TcpConnection::close_connection() {
  if (closing_) return;
  closing_ = true;
  idle_->stop();
  // Whatever is unfinished (a line, a block) is dropped: it never ran.
  pending_.clear();
  socket_->abort();
  Q_EMIT finished();
  deleteLater();
}

}  // namespace orx::scpi
