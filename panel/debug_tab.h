#pragma once
// The Debug tab: the two test writes and the test sequence, the printer
// set-up dialog, the board reset and serial-number read-out, and the output
// settings (window adjust of each channel, marker 2's place). Every handler
// of the tab lives here; what they start (detection, the card operations)
// belongs to the roles and the cards that do it.
#include <QObject>
#include <memory>

#include "panel/form_context.h"

class QPageSetupDialog;
class QPrinter;

namespace orx {

class BoardDetection;

class DebugTab : public QObject {
  Q_OBJECT

 public:
  DebugTab(const FormContext& form, BoardDetection& boards, QObject* parent = nullptr);
  ~DebugTab() override;

  // ---- handlers (each one Qt entry point with its own error boundary) ----
  void Write_SegCode_BitBtnClick();
  void Write_QDR_BitBtnClick();
  // The test sequence on card 1, channel 1, whichever card is selected.
  void Test_MSegments_BitBtnClick();
  void Printer_Dialog_Test_ButtonClick();
  // Detection again, as at start-up.
  void Reset_Board_BitBtnClick();
  void Orx_SerNum_ButtonClick();
  void CH1_Win_Adj_ComboBoxChange();
  void CH2_Win_Adj_ComboBoxChange();
  void Place_MRK2_ComboBoxChange();

  QPageSetupDialog* PrinterSetupDialog1 = nullptr;  // made at the first use

 private:
  void connect_controls();
  void set_window_adjust(int channel, int value);

  FormContext form_;
  BoardDetection& boards_;
  std::unique_ptr<QPrinter> printer_;
};

}  // namespace orx
