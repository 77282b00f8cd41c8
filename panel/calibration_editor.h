#pragma once
// The calibration offset editor: the hidden switch that reveals the service
// tabs and the editor, the band list that steps the clock, the offset list,
// Update and Save.
#include <QObject>

#include "panel/form_context.h"

namespace orx {

class ClockRunControls;

class CalibrationEditor : public QObject {
  Q_OBJECT

 public:
  CalibrationEditor(const FormContext& form, ClockRunControls& clock_run, QObject* parent = nullptr);

  // ---- handlers ----
  void USB_Diag_PanelClick();
  void Test_ComboBoxChange();
  void Offset_ComboBoxChange();
  void Update_Offset_ButtonClick();
  void Save_Offset_ButtonClick();

 private:
  void connect_controls();
  // Sets the clock of `card` to the selected band (playback paused around it)
  // and shows the band's channel-1 offset from the card's lookup.
  void step_to_band(int card);

  FormContext form_;
  ClockRunControls& clock_run_;
};

}  // namespace orx
