#include "scpi/qt_session_loop.h"

#include <QTimer>

#include "common/sample_buffers.h"

namespace orx::scpi {

SessionLoop::SessionLoop(CardCommands& cards, QObject* parent)
    : QObject(parent), shared_(cards), pump_(new QTimer(this)) {
  // A zero timer fires once per pass of the event loop, after the events that are due.
  pump_->setInterval(0);
  connect(pump_, &QTimer::timeout, this, &SessionLoop::run_turn);
  scheduler_.on_work = [this] { wake(); };
  // A block's storage kept between messages is the same kind of memory as
  // the sample pool's: one bound, and freed when the program is idle.
  spare_holder_ = SampleBuffers::shared().add_holder(
      {[this] { return shared_.spare_block_text.capacity(); }, [this] { std::string().swap(shared_.spare_block_text); }});
}

SessionLoop::~SessionLoop() { SampleBuffers::shared().remove_holder(spare_holder_); }

void SessionLoop::wake() {
  if (!pump_->isActive() && scheduler_.has_work()) pump_->start();
}

void SessionLoop::run_turn() {
  if (scheduler_.turn(Clock::now())) Q_EMIT cards_acted();
  if (!scheduler_.has_work()) pump_->stop();
}

}  // namespace orx::scpi
