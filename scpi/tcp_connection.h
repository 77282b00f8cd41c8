#pragma once
// One client's connection: bytes in, messages framed, run one at a time
// through its session, replies out. The socket is never waited on: input is
// taken as it arrives and unfinished messages are kept here, so a slow or
// silent client holds up no one. A few messages run per turn of the event
// loop, so whole commands of several clients interleave; input is not read
// while the client leaves its replies unread.
#include <QObject>
#include <deque>
#include <vector>

#include "scpi/message_framer.h"
#include "scpi/session.h"

class QTcpSocket;
class QTimer;

namespace orx::scpi {

class TcpConnection : public QObject {
  Q_OBJECT

 public:
  // Takes `socket` over (it becomes a child).
  TcpConnection(QTcpSocket* socket, SharedState& shared, int idle_limit_s, QObject* parent = nullptr);
  ~TcpConnection() override;

 Q_SIGNALS:
  void finished();
  // A message acted on a card.
  void acted();

 private:
  void take_input();
  void run_pending();
  void schedule();
  void peer_gone();
  void close_connection();

  QTcpSocket* socket_;
  Session session_;
  MessageFramer framer_;
  std::deque<FramedMessage> pending_;
  std::vector<char> buffer_;  // one read's bytes, kept between reads
  QTimer* idle_;
  int wake_mark_ = 1;  // SO_RCVLOWAT of the socket
  bool scheduled_ = false;
  bool closing_ = false;
};

}  // namespace orx::scpi
