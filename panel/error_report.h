#pragma once
// Where errors reach the user: standard error always, then a non-modal box
// while the window is visible, or a tray message while it is hidden in API
// mode. guard() is the error boundary of one Qt entry point (a handler, a
// timer tick, a poll): what the body throws is reported here and goes no
// further. Handlers never call other handlers, so boundaries do not nest.
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <functional>

#include "panel/error_boundary.h"

class QSystemTrayIcon;
class QWidget;

namespace orx {

class ErrorReport {
 public:
  // `window` is the main window (owner of the boxes); `title` the boxes' caption.
  ErrorReport(QWidget& window, QSystemTrayIcon& tray, QString title);

  // Shows `message`; a box still open from an earlier error goes: the
  // newest error is the one that counts.
  void show_error(const QString& message);
  // The open error box, if any (Esc in the window closes it too).
  QMessageBox* open_box() const { return box_; }
  void close_box();

  template <class Body>
  void guard(Body&& body) {
    if (auto message = catch_errors(std::forward<Body>(body))) show_error(QString::fromStdString(*message));
    entry_done();
  }

  // Runs after every guarded entry point, errors or not, and wherever an
  // entry point without a guard calls entry_done (the command-file poll):
  // the window shows the selected card's state again. Its own errors are
  // reported like any other.
  std::function<void()> after_each_entry;
  void entry_done();

 private:
  QWidget& window_;
  QSystemTrayIcon& tray_;
  QString title_;
  bool in_after_entry_ = false;
  QPointer<QMessageBox> box_;
};

}  // namespace orx
