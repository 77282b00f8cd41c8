#pragma once
// The USB_Diag tab's diagnostics commands (reset, register write and
// read-out, queue status, clear, the memo itself); the tab's card listing,
// detail, open and close are board detection's (board_detection.h).
#include <QFont>
#include <QObject>

#include "panel/form_context.h"

namespace orx {

// The memo's font: fixed width asked for, so the register read-out's columns line up.
QFont memo_font();

class DiagnosticsTab : public QObject {
  Q_OBJECT

 public:
  explicit DiagnosticsTab(const FormContext& form, QObject* parent = nullptr);

  // ---- handlers ----
  void Reset_FPGA_ButtonClick();
  void WR_ButtonClick();
  void Read_Regs_ButtonClick();
  void FIFO_Status_ButtonClick();
  void Clear_Screen_ButtonClick();

  // Gives the memo its fixed-width font: for a window on screen (a font is
  // looked up, and the memo laid out again, at once).
  void dress_memo();

 private:
  void connect_controls();

  FormContext form_;
};

}  // namespace orx
