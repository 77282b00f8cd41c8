#include "scpi/qt_session_loop.h"

#include <QTimer>

namespace orx::scpi {

SessionLoop::SessionLoop(CardCommands& cards, QObject* parent)
    : QObject(parent), shared_(cards), pump_(new QTimer(this)) {
  // A zero timer fires once per pass of the event loop, after the events that are due.
  pump_->setInterval(0);
  connect(pump_, &QTimer::timeout, this, &SessionLoop::run_turn);
  scheduler_.on_work = [this] { wake(); };
}

SessionLoop::~SessionLoop() = default;

void SessionLoop::wake() {
  if (!pump_->isActive() && scheduler_.has_work()) pump_->start();
}

void SessionLoop::run_turn() {
  if (scheduler_.turn(Clock::now())) Q_EMIT cards_acted();
  if (!scheduler_.has_work()) pump_->stop();
}

}  // namespace orx::scpi
