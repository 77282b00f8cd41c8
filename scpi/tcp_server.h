#pragma once
// The SCPI server on a TCP port, in the program's event loop: it accepts
// clients (at most max_clients at a time) and gives each a connection of its
// own (tcp_connection.h), whose session takes turns with every other in the
// SessionLoop (qt_session_loop.h). Everything runs on the thread of the event
// loop, the one that also runs the window and the command file, so no second
// thread ever touches a card.
//
// A client over the cap is told why in one line (a SCPI error string) before
// its connection closes; standard error says so once per burst of refusals.
#include <QObject>
#include <chrono>
#include <memory>
#include <string>

#include "card/card_commands.h"
#include "scpi/listen_address.h"
#include "scpi/session.h"

class QTcpServer;

namespace orx::scpi {

class SessionLoop;

struct ServerLimits {
  int idle_limit_s = DEFAULT_IDLE_LIMIT_S;
  int max_clients = DEFAULT_MAX_CLIENTS;
};

class TcpServer : public QObject {
  Q_OBJECT

 public:
  // On a loop of its own.
  TcpServer(CardCommands& cards, ServerLimits limits = {}, QObject* parent = nullptr);
  // On `loop`, shared with other transports.
  TcpServer(SessionLoop& loop, ServerLimits limits, QObject* parent = nullptr);
  ~TcpServer() override;

  // Starts listening; false with `error` set when the address is not a
  // literal address or the port cannot be had.
  bool listen(const ListenAddress& address, std::string& error);
  // The port listened on (the one picked when 0 was asked).
  std::uint16_t port() const;
  // "127.0.0.1:5025", "[::1]:5025".
  std::string address_text() const;
  int connections() const { return connections_; }
  SessionLoop& loop() { return *loop_; }

 Q_SIGNALS:
  // A client's command acted on a card: a window shows the cards' state again.
  void cards_acted();

 private:
  void accept(int fd);
  void refuse(int fd);

  std::unique_ptr<SessionLoop> own_loop_;
  SessionLoop* loop_;
  ServerLimits limits_;
  QTcpServer* server_;
  int connections_ = 0;
  int refusing_ = 0;  // refused connections still being told
  std::chrono::steady_clock::time_point last_refusal_{};
};

}  // namespace orx::scpi
