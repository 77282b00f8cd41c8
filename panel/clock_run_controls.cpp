// The clock, trigger and run controls of the Single Segment tab and the
// output settings of the Debug tab.
#include "panel/clock_run_controls.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QThread>
#include <QTimer>
#include <cctype>
#include <cstdlib>

#include "card/card_model.h"
#include "card/card_open.h"
#include "card/card_query.h"
#include "card/clock_synth.h"
#include "card/playback.h"
#include "common/c_number.h"
#include "panel/file_dialog_folder.h"
#include "panel/font_colour.h"
#include "panel/main_form.h"
#include "panel/waveform_preview.h"
#include "ui_main_form.h"
#include "waveforms/line_conversion.h"
#include "waveforms/number_text.h"
#include "waveforms/test_waveforms.h"

namespace orx {

bool panel_clock_rate_accepted(double hz) { return hz >= PANEL_CLOCK_MIN_HZ && hz <= PANEL_CLOCK_MAX_HZ; }

std::string actual_rate_text(double hz) {
  std::string s = c_number(hz, NumberStyle::Scientific, 9);
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const auto e = s.find('E');
  if (e == std::string::npos || e + 2 > s.size()) return s;  // inf, nan
  // "E+09" -> "E+9", "E+00" -> "E+0"
  std::size_t digits = e + 2;
  while (digits + 1 < s.size() && s[digits] == '0') s.erase(digits, 1);
  return s;
}

}  // namespace orx

namespace {

const QString RUN_TEXT = "RUN";
const QString STOP_TEXT = "STOP";
const QString PWR_DWN_TEXT = "PWR_DWN";
const QString PWR_UP_TEXT = "PWR_UP";

}  // namespace

int TMain_Form::selected_card() const { return ui->Board_Number_ComboBox->currentIndex() + 1; }

QString TMain_Form::run_caption() const { return ui->RUN_BitBtn->text(); }

void TMain_Form::set_preview_clock(double hz) {
  preview_clock_hz_ = hz;
  ui->Waveform_Preview->set_clock_hz(hz);
}

void TMain_Form::Set_Clock_Rate_ButtonClick(QObject* sender) {
  guarded([this, sender] {
    bool was_running = false;
    const int card = selected_card();
    if (card == 0) return;
    if (run_caption() == STOP_TEXT) {
      RUN_BitBtnClick();
      was_running = true;
    }
    QString text;
    if (sender == ui->Set_Clock_Rate_Button) {
      text = ui->Clock_Rate_Target_Edit->text();
      orx::set_font_colour(ui->Preset_Label, orx::TEAL_FONT);
      orx::set_font_colour(ui->Custom_Label, orx::BLUE_FONT);
    } else {
      text = ui->Clock_Rate_ComboBox->currentText();
      ui->Clock_Rate_Target_Edit->setText(text);
      orx::set_font_colour(ui->Preset_Label, orx::BLUE_FONT);
      orx::set_font_colour(ui->Custom_Label, orx::TEAL_FONT);
    }
    orx::set_font_colour(ui->Target_Label, orx::BLUE_FONT);
    orx::set_font_colour(ui->Actual_Label, orx::BLUE_FONT);
    // A text that does not convert ends the handler here; a card stopped
    // above stays stopped, "RUN" showing.
    const double value = orx::number_text::to_double(orx::Strip_Commas(text.toStdString()));
    if (orx::panel_clock_rate_accepted(value)) {
      const double actual = orx::Orx2500_SetClkRate(card, value);
      ui->Clock_Rate_Actual_Edit->setText(QString::fromStdString(orx::actual_rate_text(actual)));
      set_preview_clock(actual);
    }
    if (was_running) RUN_BitBtnClick();
  });
}

void TMain_Form::RUN_BitBtnClick() {
  guarded([this] {
    const int card = selected_card();
    if (card == 0) return;
    orx::Orx2500_SelExtTrig(card, ui->Ext_Trigger_RadioButton->isChecked() ? 1 : 0);
    auto* twin = findChild<QPushButton*>("RUN_BitBtn1");
    const auto show = [&](const QString& caption, const QColor& colour) {
      for (QPushButton* b : {ui->RUN_BitBtn, twin}) {
        if (!b) continue;
        b->setText(caption);
        orx::set_font_colour(b, colour);
      }
    };
    if (run_caption() != RUN_TEXT) {
      show(RUN_TEXT, orx::GREEN_FONT);
      Timer1->stop();
      orx::Orx2500_Stop(card);
      return;
    }
    show(STOP_TEXT, orx::RED_FONT);
    if (ui->Timed_Trigger_RadioButton->isChecked()) {
      orx::Orx2500_Run(card, 0);
      Timer1->start();
    } else if (ui->Auto_Start_RadioButton->isChecked()) {
      orx::Orx2500_Run(card, 1);
      Timer1->stop();
    } else {
      orx::Orx2500_Run(card, 0);
      Timer1->stop();
    }
  });
}

namespace {

enum class TrigMode { External = 0, AutoStart = 1, Timed = 2 };

}  // namespace

// The three trigger-mode handlers run on unchecking too; each applies the
// settings of the button checked now, so the one that lost its check never
// has the last word whatever order the toolkit reports the pair in.
static void apply_trigger_mode_settings(Ui::TMain_Form* ui, const orx::CardModel& model) {
  if (model.boards > 1) return;
  if (ui->Auto_Start_RadioButton->isChecked()) {
    ui->Trig_Time_ComboBox->setEnabled(false);
    ui->Loop_Count_ComboBox->setCurrentIndex(0);
  } else if (ui->Ext_Trigger_RadioButton->isChecked()) {
    ui->Trig_Time_ComboBox->setEnabled(false);
    ui->Loop_Count_ComboBox->setCurrentIndex(1);
  } else if (ui->Timed_Trigger_RadioButton->isChecked()) {
    ui->Trig_Time_ComboBox->setEnabled(true);
    ui->Loop_Count_ComboBox->setCurrentIndex(1);
  }
}

void TMain_Form::Auto_Start_RadioButtonChange() {
  guarded([this] { apply_trigger_mode_settings(ui, window_model()); });
}
void TMain_Form::Ext_Trigger_RadioButtonChange() {
  guarded([this] { apply_trigger_mode_settings(ui, window_model()); });
}
void TMain_Form::Timed_Trigger_RadioButtonChange() {
  guarded([this] { apply_trigger_mode_settings(ui, window_model()); });
}

// The downloads read the selection when they run.
void TMain_Form::Loop_Count_ComboBoxChange() {}

void TMain_Form::Trigger_BitBtnClick() {
  guarded([this] {
    if (ui->Board_Number_ComboBox->currentIndex() < 0) return;
    orx::Orx2500_SoftTrigger(selected_card());
  });
}

void TMain_Form::Timer1Timer() {
  guarded([this] {
    if (ui->Board_Number_ComboBox->currentIndex() < 0) return;
    const std::int32_t ms = orx::convert_integer_word(ui->Trig_Time_ComboBox->currentText().toStdString());
    // On the GUI thread, as the period's definition asks: chosen time plus the tick.
    trigger_sleep(static_cast<std::uint32_t>(ms));
    orx::Orx2500_SoftTrigger(selected_card());
  });
}

void TMain_Form::PWR_DWN_BitBtnClick() {
  guarded([this] {
    const int card = selected_card();
    if (card == 0) return;
    const orx::CardModel& model = window_model();
    const bool pair = model.boards > 1;
    if (ui->PWR_DWN_BitBtn->text() == PWR_DWN_TEXT) {
      ui->PWR_DWN_BitBtn->setText(PWR_UP_TEXT);
      orx::set_font_colour(ui->PWR_DWN_BitBtn, orx::RED_FONT);
      if (pair) {
        orx::Orx2500_PWR_DWN(1);
        orx::Orx2500_PWR_DWN(2);
      } else {
        orx::Orx2500_PWR_DWN(card);
      }
      return;
    }
    ui->PWR_DWN_BitBtn->setText(PWR_DWN_TEXT);
    orx::set_font_colour(ui->PWR_DWN_BitBtn, orx::PURPLE_FONT);
    if (pair) {
      for (int board = 1; board <= 2; ++board) {
        orx::Orx2500_Initialize(board);
        orx::Orx2500_SetClkRate(board, model.fixed_clock_hz);
      }
    } else {
      orx::Orx2500_Initialize(card);
      Set_Clock_Rate_ButtonClick(ui->PWR_DWN_BitBtn);
    }
  });
}

void TMain_Form::Ext_10MHz_Clock_RadioButtonChange() {
  guarded([this] {
    const int card = selected_card();
    if (card == 0) return;
    orx::Orx2500_Ext10MHz(card, ui->Ext_10MHz_Clock_RadioButton->isChecked() ? 1 : 0);
    // The reference change re-initialized the card; the preset rate comes back
    // here (any sender but the "Set Custom" button means the preset source).
    Set_Clock_Rate_ButtonClick(ui->Ext_10MHz_Clock_RadioButton);
  });
}

void TMain_Form::RZ_CheckBoxChange() {
  guarded([this] {
    const int card = selected_card();
    if (card == 0) return;
    orx::set_return_to_zero(card, ui->RZ_CheckBox->isChecked());
  });
}

void TMain_Form::CH1_Win_Adj_ComboBoxChange() {
  guarded([this] {
    const int card = selected_card();
    const int v = ui->CH1_Win_Adj_ComboBox->currentIndex();
    if (card == 0 || v < 0) return;
    orx::set_window_adjust(card, 1, v);
  });
}

void TMain_Form::CH2_Win_Adj_ComboBoxChange() {
  guarded([this] {
    const int card = selected_card();
    const int v = ui->CH2_Win_Adj_ComboBox->currentIndex();
    if (card == 0 || v < 0) return;
    orx::set_window_adjust(card, 2, v);
  });
}

void TMain_Form::Place_MRK2_ComboBoxChange() {
  guarded([this] {
    const int card = selected_card();
    if (card == 0) return;
    orx::Orx2500_Place_MRK2(card, orx::convert_integer_word(ui->Place_MRK2_ComboBox->currentText().toStdString()));
  });
}

void TMain_Form::Debug_MKR2_CheckBoxChange() {
  guarded([this] {
    const int card = selected_card();
    if (card == 0) return;
    orx::Orx2500_Debug(card, ui->Debug_MKR2_CheckBox->isChecked() ? 1 : 0);
  });
}

void TMain_Form::connect_board_and_run_controls() {
  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  Timer1->setInterval(10);
  trigger_sleep = [](std::uint32_t ms) { QThread::msleep(ms); };
  choose_waveform_file = [this] { return show_open_dialog(); };
  OpenDialog1 = new QFileDialog(this);
  OpenDialog1->setObjectName("OpenDialog1");
  OpenDialog1->setNameFilter("*.txt (*.txt)");
  OpenDialog1->setFileMode(QFileDialog::ExistingFile);
  OpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
  orx::stop_watching_folder(*OpenDialog1);

  // Each set of radio buttons is its own exclusive group. Qt's automatic
  // exclusivity spans every radio button below the same parent, nested group
  // boxes included, so checking CH_2 could uncheck a frequency item.
  const auto exclusive = [this](std::initializer_list<QAbstractButton*> buttons) {
    auto* group = new QButtonGroup(this);
    for (QAbstractButton* b : buttons) group->addButton(b);
  };
  exclusive({ui->Freq_WFM_RadioGroup_Item0, ui->Freq_WFM_RadioGroup_Item1, ui->Freq_WFM_RadioGroup_Item2,
             ui->Freq_WFM_RadioGroup_Item3, ui->Freq_WFM_RadioGroup_Item4, ui->Freq_WFM_RadioGroup_Item5});
  exclusive({ui->Type_WFM_RadioGroup_Item0, ui->Type_WFM_RadioGroup_Item1, ui->Type_WFM_RadioGroup_Item2,
             ui->Type_WFM_RadioGroup_Item3});
  exclusive({ui->CH_1_RadioButton1, ui->CH_2_RadioButton1});
  exclusive({ui->CH_1_RadioButton, ui->CH_2_RadioButton});
  exclusive({ui->Auto_Start_RadioButton, ui->Ext_Trigger_RadioButton, ui->Timed_Trigger_RadioButton});
  exclusive({ui->Ext_10MHz_Clock_RadioButton, ui->Int_50MHz_Clock_RadioButton});
  auto* ch1_multi = findChild<QRadioButton*>("CH1_RadioButton");
  auto* ch2_multi = findChild<QRadioButton*>("CH2_RadioButton");
  if (ch1_multi && ch2_multi && !ch1_multi->group() && !ch2_multi->group()) exclusive({ch1_multi, ch2_multi});

  // Start colours of the form.
  orx::set_font_colour(ui->RUN_BitBtn, orx::GREEN_FONT);
  orx::set_font_colour(ui->RZ_CheckBox, orx::GREEN_FONT);
  orx::set_font_colour(ui->PWR_DWN_BitBtn, orx::PURPLE_FONT);
  orx::set_font_colour(ui->Preset_Label, orx::BLUE_FONT);
  orx::set_font_colour(ui->Custom_Label, orx::TEAL_FONT);
  orx::set_font_colour(ui->Target_Label, orx::BLUE_FONT);
  orx::set_font_colour(ui->Actual_Label, orx::BLUE_FONT);
  orx::set_font_colour(ui->Make_WFM_BitBtn, orx::GREEN_FONT);
  orx::set_font_colour(ui->Load_WFM_File_BitBtn, orx::GREEN_FONT);
  orx::set_font_colour(ui->Calibration_Error_Label, orx::RED_FONT);
  set_preview_clock(preview_clock_hz_);

  connect(Timer1, &QTimer::timeout, this, &TMain_Form::Timer1Timer);
  // Lists: only the user's choice is a change; selections made by code are not.
  connect(ui->Clock_Rate_ComboBox, &QComboBox::activated, this,
          [this] { Set_Clock_Rate_ButtonClick(ui->Clock_Rate_ComboBox); });
  connect(ui->Set_Clock_Rate_Button, &QPushButton::clicked, this,
          [this] { Set_Clock_Rate_ButtonClick(ui->Set_Clock_Rate_Button); });
  connect(ui->Loop_Count_ComboBox, &QComboBox::activated, this, &TMain_Form::Loop_Count_ComboBoxChange);
  connect(ui->CH1_Win_Adj_ComboBox, &QComboBox::activated, this, &TMain_Form::CH1_Win_Adj_ComboBoxChange);
  connect(ui->CH2_Win_Adj_ComboBox, &QComboBox::activated, this, &TMain_Form::CH2_Win_Adj_ComboBoxChange);
  connect(ui->Place_MRK2_ComboBox, &QComboBox::activated, this, &TMain_Form::Place_MRK2_ComboBoxChange);
  // Buttons and check boxes: every change, by the user or by code.
  connect(ui->RUN_BitBtn, &QPushButton::clicked, this, &TMain_Form::RUN_BitBtnClick);
  connect(ui->Trigger_BitBtn, &QPushButton::clicked, this, &TMain_Form::Trigger_BitBtnClick);
  connect(ui->PWR_DWN_BitBtn, &QPushButton::clicked, this, &TMain_Form::PWR_DWN_BitBtnClick);
  connect(ui->Auto_Start_RadioButton, &QRadioButton::toggled, this, &TMain_Form::Auto_Start_RadioButtonChange);
  connect(ui->Ext_Trigger_RadioButton, &QRadioButton::toggled, this, &TMain_Form::Ext_Trigger_RadioButtonChange);
  connect(ui->Timed_Trigger_RadioButton, &QRadioButton::toggled, this,
          &TMain_Form::Timed_Trigger_RadioButtonChange);
  connect(ui->Ext_10MHz_Clock_RadioButton, &QRadioButton::toggled, this,
          &TMain_Form::Ext_10MHz_Clock_RadioButtonChange);
  connect(ui->Int_50MHz_Clock_RadioButton, &QRadioButton::toggled, this,
          &TMain_Form::Ext_10MHz_Clock_RadioButtonChange);
  connect(ui->RZ_CheckBox, &QCheckBox::toggled, this, &TMain_Form::RZ_CheckBoxChange);
  connect(ui->Debug_MKR2_CheckBox, &QCheckBox::toggled, this, &TMain_Form::Debug_MKR2_CheckBoxChange);
  connect(ui->Make_WFM_BitBtn, &QPushButton::clicked, this, &TMain_Form::Make_WFM_BitBtnClick);
  connect(ui->Load_WFM_File_BitBtn, &QPushButton::clicked, this, &TMain_Form::Load_WFM_File_BitBtnClick);

  connect_board_controls();
}
