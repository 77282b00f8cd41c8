/*
 * Holds a handler in a polling loop until its readiness test passes, pumping events meanwhile so
 * the window still repaints.
 */
#include "panel/busy_work.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProgressDialog>
#include <QThread>
#include <QWidget>
#include <memory>

namespace orx::busy_detail {

void wait_painting(QWidget& window, const QString& what, const std::function<bool()>& ready) {
  QElapsedTimer since;
  since.start();
  std::unique_ptr<QProgressDialog> progress;
  while (!ready()) {
    if (!progress && since.elapsed() >= BUSY_PROGRESS_AFTER_MS && window.isVisible()) {
      // Equal bounds of 0 show a busy bar without a percentage.
      progress = std::make_unique<QProgressDialog>(what + "...", QString(), 0, 0, &window);
      progress->setObjectName("Busy_ProgressDialog");
      progress->setWindowTitle(window.windowTitle());
      progress->setMinimumDuration(0);
      progress->setCancelButton(nullptr);
      progress->show();
    }
    // Paints and timers, not the person's input: the handler still runs.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 15);
    // Skips the sleep once the work is done; the loop then asks again, so ready must stay true.
    if (!ready()) QThread::msleep(5);
  }
}

}  // namespace orx::busy_detail
