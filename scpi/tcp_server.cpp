#include "scpi/tcp_server.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include "common/sample_buffers.h"
#include "scpi/tcp_connection.h"

namespace orx::scpi {

TcpServer::TcpServer(CardCommands& cards, int idle_limit_s, QObject* parent)
    : QObject(parent), shared_(cards), idle_limit_s_(idle_limit_s), server_(new QTcpServer(this)) {
  connect(server_, &QTcpServer::newConnection, this, &TcpServer::accept_pending);
  // A block's storage kept between messages is the same kind of memory as
  // the sample pool's: one bound, and freed when the program is idle.
  spare_holder_ = SampleBuffers::shared().add_holder(
      {[this] { return shared_.spare_block_text.capacity(); }, [this] { std::string().swap(shared_.spare_block_text); }});
}

TcpServer::~TcpServer() {
  SampleBuffers::shared().remove_holder(spare_holder_);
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

void TcpServer::accept_pending() {
  while (QTcpSocket* socket = server_->nextPendingConnection()) {
    if (connections_ >= MAX_CONNECTIONS) {
      socket->abort();
      socket->deleteLater();
      continue;
    }
    ++connections_;
    auto* connection = new TcpConnection(socket, shared_, idle_limit_s_, this);
    connect(connection, &TcpConnection::finished, this, [this] { --connections_; });
    connect(connection, &TcpConnection::acted, this, &TcpServer::cards_acted);
  }
}

}  // namespace orx::scpi
