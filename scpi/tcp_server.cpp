#include "scpi/tcp_server.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QHostAddress>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTimer>
#include <functional>

#include "common/notice.h"
#include "scpi/qt_session_loop.h"
#include "scpi/scpi_error.h"
#include "scpi/tcp_connection.h"

namespace orx::scpi {

namespace {

// Hands each accepted socket's descriptor on, without a QTcpSocket: the
// connection reads and writes it itself (half-close, exact flow control).
class Listener : public QTcpServer {
 public:
  Listener(std::function<void(int)> take, QObject* parent) : QTcpServer(parent), take_(std::move(take)) {}

 protected:
  void incomingConnection(qintptr fd) override { take_(static_cast<int>(fd)); }

 private:
  std::function<void(int)> take_;
};

// Refused connections that linger to drain what they send; beyond this many
// a refused one is told and closed at once (its line may then be lost to a
// reset, but only if it had already sent something).
constexpr int REFUSING_MAX = 32;
// How long a refused client has to read its line.
constexpr int REFUSAL_LINGER_MS = 2000;
// Refusals closer together than this are one burst (one line on standard error).
constexpr auto BURST_GAP = std::chrono::seconds(10);

}  // namespace

TcpServer::TcpServer(CardCommands& cards, ServerLimits limits, QObject* parent)
    : QObject(parent), own_loop_(std::make_unique<SessionLoop>(cards)), loop_(own_loop_.get()), limits_(limits),
      server_(new Listener([this](int fd) { accept(fd); }, this)) {
  connect(loop_, &SessionLoop::cards_acted, this, &TcpServer::cards_acted);
}

TcpServer::TcpServer(SessionLoop& loop, ServerLimits limits, QObject* parent)
    : QObject(parent), loop_(&loop), limits_(limits), server_(new Listener([this](int fd) { accept(fd); }, this)) {
  connect(loop_, &SessionLoop::cards_acted, this, &TcpServer::cards_acted);
}

TcpServer::~TcpServer() {
  // The connections go first: their sessions refer to the shared state.
  for (QObject* child : children())
    if (auto* c = qobject_cast<TcpConnection*>(child)) delete c;
}

bool TcpServer::listen(const ListenAddress& address, std::string& error) {
  QHostAddress host;
  if (address.host == "localhost") {
    host = QHostAddress::LocalHost;
  } else if (!host.setAddress(QString::fromStdString(address.host))) {
    // Only literal addresses: a name would need a lookup the user did not see.
    error = "'" + address.host + "' is not an IP address";
    return false;
  }
  if (!server_->listen(host, address.port)) {
    error = "cannot listen on " + address.host + ":" + std::to_string(address.port) + ": " +
            server_->errorString().toStdString();
    return false;
  }
  return true;
}

std::uint16_t TcpServer::port() const { return server_->serverPort(); }

std::string TcpServer::address_text() const {
  const QHostAddress a = server_->serverAddress();
  const std::string host = a.toString().toStdString();
  const std::string shown = a.protocol() == QAbstractSocket::IPv6Protocol ? "[" + host + "]" : host;
  return shown + ":" + std::to_string(port());
}

void TcpServer::accept(int fd) {
  if (connections_ >= limits_.max_clients) {
    refuse(fd);
    return;
  }
  ++connections_;
  auto* connection = new TcpConnection(fd, *loop_, limits_.idle_limit_s, this);
  connect(connection, &TcpConnection::finished, this, [this] { --connections_; });
}

void TcpServer::refuse(int fd) {
  const std::string why = std::to_string(limits_.max_clients) +
                          " connections are open, the most this server takes (ORX_SCPI_MAX_CLIENTS)";
  const auto now = std::chrono::steady_clock::now();
  if (last_refusal_ == std::chrono::steady_clock::time_point{} || now - last_refusal_ > BURST_GAP)
    send_notice("SCPI server: a client was refused: " + why);
  last_refusal_ = now;
  // One line, then our end of the stream; the client's bytes are read and
  // dropped until it closes or has had its time, so that the line is not lost
  // to a reset.
  const std::string line = format_error(Error{SYSTEM_ERROR, why + "; try again later"}) + "\n";
  (void)::send(fd, line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  ::shutdown(fd, SHUT_WR);
  if (refusing_ >= REFUSING_MAX) {
    ::close(fd);
    return;
  }
  ++refusing_;
  auto* drain = new QSocketNotifier(fd, QSocketNotifier::Read, this);
  auto done = std::make_shared<bool>(false);
  auto finish = [this, fd, drain, done] {
    if (*done) return;
    *done = true;
    drain->setEnabled(false);
    drain->deleteLater();
    ::close(fd);
    --refusing_;
  };
  connect(drain, &QSocketNotifier::activated, this, [fd, finish] {
    char sink[4096];
    const ssize_t got = ::recv(fd, sink, sizeof sink, MSG_DONTWAIT);
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) finish();
  });
  QTimer::singleShot(REFUSAL_LINGER_MS, drain, finish);
}

}  // namespace orx::scpi
