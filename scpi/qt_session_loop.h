#pragma once
// The sessions of every SCPI transport in the program's event loop: what they
// share (the cards, the lock) and the scheduler that takes turns between
// them. A transport (the TCP server; VXI-11 alike) makes a SessionRunner per
// client on shared(), add()s it to scheduler(), feeds it input, sends its
// output from its on_step and calls wake() whenever it fed input or took
// output. The loop runs one turn per pass of the event loop while there is
// work, so the window and the command file run between any two card operations.
#include <QObject>

#include "card/card_commands.h"
#include "scpi/session.h"
#include "scpi/session_scheduler.h"

class QTimer;

namespace orx::scpi {

class SessionLoop : public QObject {
  Q_OBJECT

 public:
  explicit SessionLoop(CardCommands& cards, QObject* parent = nullptr);
  ~SessionLoop() override;

  SharedState& shared() { return shared_; }
  SessionScheduler& scheduler() { return scheduler_; }
  void wake();

 Q_SIGNALS:
  // A unit acted on a card: a window shows the cards' state again.
  void cards_acted();

 private:
  void run_turn();

  SharedState shared_;
  int spare_holder_ = 0;  // shared_.spare_block_text, counted and released with the sample pool
  SessionScheduler scheduler_;
  QTimer* pump_;
};

}  // namespace orx::scpi
