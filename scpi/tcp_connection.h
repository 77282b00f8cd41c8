#pragma once
// One client's TCP connection, on its socket's descriptor: bytes in as they
// arrive into its SessionRunner, answers out as the socket drains, in the
// program's event loop. Nothing waits on the socket. Input is read only while
// the runner wants it; when the client ends its input (a half-close) the
// answers to everything it sent are still sent, and the connection closes
// after them. The runner's deadline (idle limit, a message too slow) closes it
// too.
#include <QObject>
#include <string>
#include <vector>

#include "scpi/session_runner.h"

class QSocketNotifier;
class QTimer;

namespace orx::scpi {

class SessionLoop;

class TcpConnection : public QObject {
  Q_OBJECT

 public:
  // Takes `fd` (a connected, accepted socket) over.
  TcpConnection(int fd, SessionLoop& loop, int idle_limit_s, QObject* parent = nullptr);
  ~TcpConnection() override;

 Q_SIGNALS:
  void finished();

 private:
  void read_input();
  void send_output();
  void update();
  void peer_gone();
  void close_connection();

  int fd_;
  SessionLoop& loop_;
  SessionRunner runner_;
  QSocketNotifier* readable_;
  QSocketNotifier* writable_;
  QTimer* deadline_;
  std::vector<char> in_;  // one read's bytes
  std::vector<char> out_;  // output taken from the runner and not yet sent
  std::size_t out_sent_ = 0;
  std::size_t out_size_ = 0;
  bool closing_ = false;
};

}  // namespace orx::scpi
