#pragma once
// The SCPI server on a TCP port, in the program's event loop: it accepts
// clients (at most MAX_CONNECTIONS at a time) and gives each a connection of
// its own (tcp_connection.h). Everything runs on the thread of the event
// loop, the one that also runs the window and the command file, so no second
// thread ever touches a card.
#include <QObject>
#include <memory>
#include <string>

#include "card/card_commands.h"
#include "scpi/listen_address.h"
#include "scpi/session.h"

class QTcpServer;

namespace orx::scpi {

inline constexpr int MAX_CONNECTIONS = 8;

class TcpServer : public QObject {
  Q_OBJECT

 public:
  TcpServer(CardCommands& cards, int idle_limit_s = DEFAULT_IDLE_LIMIT_S, QObject* parent = nullptr);
  ~TcpServer() override;

  // Starts listening; false with `error` set when the address is not a
  // literal address or the port cannot be had.
  bool listen(const ListenAddress& address, std::string& error);
  // The port listened on (the one picked when 0 was asked).
  std::uint16_t port() const;
  // "127.0.0.1:5025", "[::1]:5025".
  std::string address_text() const;
  int connections() const { return connections_; }

 Q_SIGNALS:
  // A client's message acted on a card: a window shows the cards' state again.
  void cards_acted();

 private:
  void accept_pending();

  SharedState shared_;
  int spare_holder_ = 0;  // shared_.spare_block_text, counted and released with the sample pool
  int idle_limit_s_;
  QTcpServer* server_;
  int connections_ = 0;
};

}  // namespace orx::scpi
