#include "panel/window_notices.h"

#include <QLabel>

#include "ui_main_form.h"

namespace orx {

WindowNotices::WindowNotices()
    : previous_(set_notice_sink([this](const Notice& notice) { receive(notice); })) {}

WindowNotices::~WindowNotices() { set_notice_sink(std::move(previous_)); }

void WindowNotices::show_in(const FormContext& form) {
  form_.emplace(form);
  window_ = &form.window;
  std::vector<Notice> pending;
  pending.swap(pending_);
  for (const Notice& notice : pending) show(notice);
}

void WindowNotices::receive(const Notice& notice) {
  write_notice_to_stderr(notice);
  if (form_ && window_)
    show(notice);
  else
    pending_.push_back(notice);
}

void WindowNotices::show(const Notice& notice) {
  form_->add_memo_line(QString::fromStdString(notice.text));
  if (notice.hint.empty()) return;
  // The weightiest failure keeps the line: a card on default calibration is
  // no news beside a card that cannot be opened at all.
  if (status_kind_ && *status_kind_ >= notice.kind) return;
  status_kind_ = notice.kind;
  form_->show_status(QString::fromStdString(notice.hint));
  // The whole story, for a pointer resting on the line.
  form_->ui.Status_Label->setToolTip(QString::fromStdString(notice.text));
}

}  // namespace orx
