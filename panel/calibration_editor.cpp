// The calibration offset editor: the hidden switch that reveals the service
// tabs and the editor, the band list that steps the clock, the offset list,
// Update and Save.
#include <QEvent>
#include <QMouseEvent>
#include <algorithm>
#include <span>

#include "card/cal_file.h"
#include "card/calibration.h"
#include "card/clock_synth.h"
#include "card/usb_link.h"
#include "panel/diagnostics_text.h"
#include "panel/main_form.h"
#include "ui_main_form.h"
#include "waveforms/line_conversion.h"
#include "waveforms/number_text.h"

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

void TMain_Form::bind_calibration_editor_controls() {
  ui->USB_Diag_Panel->raise();
  ui->USB_Diag_Panel->installEventFilter(new ClickFilter([this] { USB_Diag_PanelClick(); }, ui->USB_Diag_Panel));
  // User choices only: the editor itself selects the offset item after a
  // clock change, which must not write the card again.
  connect(ui->Test_ComboBox, &QComboBox::activated, this, [this] { Test_ComboBoxChange(); });
  connect(ui->Offset_ComboBox, &QComboBox::activated, this, [this] { Offset_ComboBoxChange(); });
  connect(ui->Update_Offset_Button, &QPushButton::clicked, this, &TMain_Form::Update_Offset_ButtonClick);
  connect(ui->Save_Offset_Button, &QPushButton::clicked, this, &TMain_Form::Save_Offset_ButtonClick);
}

void TMain_Form::USB_Diag_PanelClick() {
  guarded([this] {
    if (selected_card() == 0) return;
    QTabWidget* pages = ui->PageControl1;
    const int diag = pages->indexOf(ui->USB_Diag_TabSheet);
    const int debug = pages->indexOf(ui->Debug_TabSheet);
    const bool reveal = !pages->isTabVisible(diag);
    pages->setTabVisible(diag, reveal);
    pages->setTabVisible(debug, reveal);
    for (QWidget* w : {static_cast<QWidget*>(ui->Test_ComboBox), static_cast<QWidget*>(ui->MHz_Label),
                       static_cast<QWidget*>(ui->Offset_ComboBox), static_cast<QWidget*>(ui->Offset_Label),
                       static_cast<QWidget*>(ui->Update_Offset_Button),
                       static_cast<QWidget*>(ui->Save_Offset_Button)})
      w->setVisible(reveal);
    if (!reveal) return;  // the editable table stays active and keeps its contents

    // From the table of the selected card's last lookup; later entries keep what they held.
    orx::open_calibration_editor(selected_card());
    Test_ComboBoxChange();
  });
}

void TMain_Form::Test_ComboBoxChange() {
  guarded([this] {
    const int card = selected_card();
    if (card == 0) return;
    bool restart = false;
    if (run_caption() == "STOP") {
      RUN_BitBtnClick();
      restart = true;
    }
    const long n = orx::convert_integer_word(ui->Test_ComboBox->currentText().toStdString());
    if (auto target = orx::cal_band_target_text(n)) ui->Clock_Rate_Target_Edit->setText(QString::fromStdString(*target));
    Set_Clock_Rate_ButtonClick(ui->Set_Clock_Rate_Button);
    orx::FT_Device_Info_Node detail;
    if (orx::Orx2500_GetCardDetails(card, detail) == 0) {
      const std::string description = orx::device_text(detail.Description, sizeof detail.Description);
      const double freq = orx::number_text::to_double(ui->Clock_Rate_Target_Edit->text().toStdString());
      const std::uint8_t offsets = orx::Lookup_Cal_Offsets(card, description, freq);
      ui->Offset_ComboBox->setCurrentIndex(offsets >> 4);  // the channel 1 value
    }
    if (restart) RUN_BitBtnClick();
  });
}

void TMain_Form::Offset_ComboBoxChange() {
  guarded([this] {
    const int card = selected_card();
    if (card == 0) return;
    const int value = ui->Offset_ComboBox->currentIndex();
    if (value < 0) return;
    // Both channels get the same window adjust value: channel 1, then channel 2.
    orx::set_window_adjust(card, 1, value);
    orx::set_window_adjust(card, 2, value);
  });
}

void TMain_Form::Update_Offset_ButtonClick() {
  guarded([this] {
    if (selected_card() == 0) return;
    const long n = orx::convert_integer_word(ui->Test_ComboBox->currentText().toStdString());
    const std::uint64_t f = static_cast<std::uint64_t>(n) * 100000000ull;
    const auto offsets = static_cast<std::uint8_t>(
        orx::convert_integer_word("$" + ui->Offset_ComboBox->currentText().toStdString()));
    orx::set_edit_cal_offsets(f, offsets);
  });
}

void TMain_Form::Save_Offset_ButtonClick() {
  guarded([this] {
    const int card = selected_card();
    if (card == 0) return;
    orx::FT_Device_Info_Node detail;
    if (orx::Orx2500_GetCardDetails(card, detail) != 0) return;
    const std::string description = orx::device_text(detail.Description, sizeof detail.Description);
    // The name is checked first (the description is the device's text); an
    // existing file is replaced whole or not at all.
    orx::save_cal_file(description, orx::edit_cal_entries_to_save(card));
  });
}
