// The calibration offset editor: the hidden switch that reveals the service
// tabs and the editor, the band list that steps the clock, the offset list,
// Update and Save.
#include "panel/calibration_editor.h"

#include <QComboBox>
#include <QEvent>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QMouseEvent>
#include <algorithm>
#include <span>

#include "card/cal_file.h"
#include "card/card_commands.h"
#include "card/usb_link.h"
#include "panel/diagnostics_text.h"
#include "panel/clock_run_controls.h"
#include "panel/error_report.h"
#include "panel/single_segment_column.h"
#include "ui_main_form.h"
#include "waveforms/line_conversion.h"
#include "waveforms/number_text.h"

namespace orx {

namespace {

// Turns a click on a plain panel into a call.
class ClickFilter : public QObject {
 public:
  ClickFilter(std::function<void()> on_click, QObject* parent) : QObject(parent), on_click_(std::move(on_click)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
      on_click_();
      return true;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> on_click_;
};

}  // namespace

CalibrationEditor::CalibrationEditor(const FormContext& form, ClockRunControls& clock_run, QObject* parent)
    : QObject(parent), form_(form), clock_run_(clock_run) {
  connect_controls();
}

void CalibrationEditor::connect_controls() {
  Ui::TMain_Form& ui = form_.ui;
  ui.USB_Diag_Panel->raise();
  ui.USB_Diag_Panel->installEventFilter(new ClickFilter([this] { USB_Diag_PanelClick(); }, ui.USB_Diag_Panel));
  // User choices only: the editor itself selects the offset item after a
  // clock change, which must not write the card again.
  connect(ui.Test_ComboBox, &QComboBox::activated, this, [this] { Test_ComboBoxChange(); });
  connect(ui.Offset_ComboBox, &QComboBox::activated, this, [this] { Offset_ComboBoxChange(); });
  connect(ui.Update_Offset_Button, &QPushButton::clicked, this, &CalibrationEditor::Update_Offset_ButtonClick);
  connect(ui.Save_Offset_Button, &QPushButton::clicked, this, &CalibrationEditor::Save_Offset_ButtonClick);
}

void CalibrationEditor::step_to_band(int card) {
  Ui::TMain_Form& ui = form_.ui;
  clock_run_.with_playback_paused(card, [&] {
    const long n = convert_integer_word(ui.Test_ComboBox->currentText().toStdString());
    if (auto target = cal_band_target_text(n)) ui.Clock_Rate_Target_Edit->setText(QString::fromStdString(*target));
    clock_run_.set_clock_rate(card, true);
    FT_Device_Info_Node detail;
    if (form_.cards.GetCardDetails(card, detail) == 0) {
      const std::string description = device_text(detail.Description, sizeof detail.Description);
      const double freq = number_text::to_double(ui.Clock_Rate_Target_Edit->text().toStdString());
      const std::uint8_t offsets = form_.cards.Lookup_Cal_Offsets(card, description, freq);
      ui.Offset_ComboBox->setCurrentIndex(offsets >> 4);  // the channel 1 value
    }
  });
}

void CalibrationEditor::USB_Diag_PanelClick() {
  form_.errors.guard([this] {
    if (form_.selected_card() == 0) return;
    QTabWidget* pages = form_.ui.PageControl1;
    const int diag = pages->indexOf(form_.ui.USB_Diag_TabSheet);
    const int debug = pages->indexOf(form_.ui.Debug_TabSheet);
    const bool reveal = !pages->isTabVisible(diag);
    pages->setTabVisible(diag, reveal);
    pages->setTabVisible(debug, reveal);
    for (QWidget* w : {static_cast<QWidget*>(form_.ui.Test_ComboBox), static_cast<QWidget*>(form_.ui.MHz_Label),
                       static_cast<QWidget*>(form_.ui.Offset_ComboBox), static_cast<QWidget*>(form_.ui.Offset_Label),
                       static_cast<QWidget*>(form_.ui.Update_Offset_Button),
                       static_cast<QWidget*>(form_.ui.Save_Offset_Button)})
      w->setVisible(reveal);
    arrange_single_segment_column(form_.ui);  // the editor's row above the clock group, or none
    if (!reveal) return;  // the editable table stays active and keeps its contents

    // From the table of the selected card's last lookup; later entries keep what they held.
    form_.cards.open_calibration_editor(form_.selected_card());
    step_to_band(form_.selected_card());
  });
}

void CalibrationEditor::Test_ComboBoxChange() {
  form_.errors.guard([this] {
    const int card = form_.selected_card();
    if (card == 0) return;
    step_to_band(card);
  });
}

void CalibrationEditor::Offset_ComboBoxChange() {
  form_.errors.guard([this] {
    const int card = form_.selected_card();
    if (card == 0) return;
    const int value = form_.ui.Offset_ComboBox->currentIndex();
    if (value < 0) return;
    // Both channels get the same window adjust value: channel 1, then channel 2.
    form_.cards.set_window_adjust(card, 1, value);
    form_.cards.set_window_adjust(card, 2, value);
  });
}

void CalibrationEditor::Update_Offset_ButtonClick() {
  form_.errors.guard([this] {
    if (form_.selected_card() == 0) return;
    const long n = convert_integer_word(form_.ui.Test_ComboBox->currentText().toStdString());
    const std::uint64_t f = static_cast<std::uint64_t>(n) * 100000000ull;
    const auto offsets = static_cast<std::uint8_t>(
        convert_integer_word("$" + form_.ui.Offset_ComboBox->currentText().toStdString()));
    form_.cards.set_edit_cal_offsets(f, offsets);
  });
}

void CalibrationEditor::Save_Offset_ButtonClick() {
  form_.errors.guard([this] {
    const int card = form_.selected_card();
    if (card == 0) return;
    FT_Device_Info_Node detail;
    if (form_.cards.GetCardDetails(card, detail) != 0) return;
    const std::string description = device_text(detail.Description, sizeof detail.Description);
    // The name is checked first (the description is the device's text); an
    // existing file is replaced whole or not at all.
    const std::string written = save_cal_file(description, form_.cards.edit_cal_entries_to_save(card));
    form_.show_status("Calibration saved to " + QFileInfo(QString::fromStdString(written)).absoluteFilePath());
  });
}

}  // namespace orx
