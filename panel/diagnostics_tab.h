#pragma once
// The diagnostics tab (reset, register write and read-out, queue status,
// clear, the memo itself) and the Debug tab's two test writes and printer
// set-up dialog.
#include <QFont>
#include <QObject>
#include <memory>

#include "panel/form_context.h"

class QPageSetupDialog;
class QPrinter;

namespace orx {

// The memo's font: fixed width asked for, so the register read-out's columns line up.
QFont memo_font();

class DiagnosticsTab : public QObject {
  Q_OBJECT

 public:
  explicit DiagnosticsTab(const FormContext& form, QObject* parent = nullptr);
  ~DiagnosticsTab() override;

  // ---- handlers ----
  void Reset_FPGA_ButtonClick();
  void WR_ButtonClick();
  void Read_Regs_ButtonClick();
  void FIFO_Status_ButtonClick();
  void Clear_Screen_ButtonClick();
  void Write_SegCode_BitBtnClick();
  void Write_QDR_BitBtnClick();
  void Printer_Dialog_Test_ButtonClick();

  QPageSetupDialog* PrinterSetupDialog1 = nullptr;  // made at the first use

  // Gives the memo its fixed-width font: for a window on screen (a font is
  // looked up, and the memo laid out again, at once).
  void dress_memo();

 private:
  void connect_controls();

  FormContext form_;
  std::unique_ptr<QPrinter> printer_;
};

}  // namespace orx
