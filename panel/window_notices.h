#pragma once
// The notices of a run (common/notice.h) as the window shows them: each one as
// a line of Diag_Memo, and the first-use failures (a device node the user may
// not open, a card's USB chip set wrong, a card on default calibration) also
// in the status line below the tabs, with what to do. A user who started the
// program from the desktop menu has no terminal; standard error still gets
// every notice for one who has.
#include <QPointer>
#include <QWidget>
#include <optional>
#include <vector>

#include "common/notice.h"
#include "panel/form_context.h"

namespace orx {

class WindowNotices {
 public:
  // Becomes where notices go. They are kept until a window shows them: the
  // program's start looks for cards before its window exists.
  WindowNotices();
  // Puts back where notices went before.
  ~WindowNotices();
  WindowNotices(const WindowNotices&) = delete;
  WindowNotices& operator=(const WindowNotices&) = delete;

  // From now on `form` shows the notices kept so far and each new one, until
  // its window is gone.
  void show_in(const FormContext& form);

 private:
  void receive(const Notice& notice);
  void show(const Notice& notice);

  std::vector<Notice> pending_;  // sent before a window shows them
  std::optional<FormContext> form_;
  QPointer<QWidget> window_;
  // The kind whose hint the status line shows; none yet.
  std::optional<NoticeKind> status_kind_;
  NoticeSink previous_;
};

}  // namespace orx
