#include "panel/error_report.h"

#include <QMessageBox>
#include <QSystemTrayIcon>
#include <QWidget>
#include <iostream>

#include "common/notice.h"

namespace orx {

ErrorReport::ErrorReport(QWidget& window, QSystemTrayIcon& tray, QString title)
    : window_(window), tray_(tray), title_(std::move(title)) {}

void ErrorReport::entry_done() {
  // A refresh that opens a dialog could re-enter through a nested event loop.
  if (!after_each_entry || in_after_entry_) return;
  in_after_entry_ = true;
  if (auto message = catch_errors(after_each_entry)) show_error(QString::fromStdString(*message));
  in_after_entry_ = false;
}

void ErrorReport::close_box() {
  if (!box_) return;
  QMessageBox* old = box_;
  box_ = nullptr;
  // Gone from the window at once; deleted when the event loop next runs.
  old->hide();
  old->setParent(nullptr);
  old->deleteLater();
}

void ErrorReport::show_error(const QString& message) {
  std::cerr << error_line(message.toStdString()) << std::endl;
  if (window_.isVisible()) {
    close_box();
    auto* box = new QMessageBox(QMessageBox::Critical, title_, message, QMessageBox::Ok, &window_);
    box->setObjectName("Error_MessageBox");
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->show();
    box_ = box;
  } else if (tray_.isVisible() && QSystemTrayIcon::isSystemTrayAvailable()) {
    tray_.showMessage("orx2500", message, QSystemTrayIcon::Critical);
  }
}

}  // namespace orx
