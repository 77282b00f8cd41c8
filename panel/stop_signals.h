#pragma once
// SIGTERM (a service stop), SIGINT (Ctrl-C) and SIGHUP (the terminal gone)
// end the program the way "unload_api" does: the handler only wakes the event
// loop, which then closes the window, so the cards are closed, the indicator
// files removed and the dumps written as at any close. A command file being
// run finishes first.
#include <QObject>

class QSocketNotifier;

namespace orx {

class StopSignals : public QObject {
  Q_OBJECT

 public:
  explicit StopSignals(QObject* parent = nullptr);
  ~StopSignals() override;

 Q_SIGNALS:
  // One of the signals arrived; `number` is which.
  void stop_requested(int number);

 private:
  void read_signal();
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace orx
