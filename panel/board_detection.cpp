// Board detection and model configuration, the board selector with the saved
// state of boards 1 and 2, the channel buttons of an Orx4200 pair, and the
// card listing, detail, open, close and serial-number commands.
#include "panel/board_detection.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <cstdlib>

#include "card/calibration.h"
#include "card/card_open.h"
#include "card/card_model.h"
#include "card/card_query.h"
#include "card/clock_synth.h"
#include "card/playback.h"
#include "card/usb_link.h"
#include "panel/font_colour.h"
#include "panel/main_form.h"
#include "panel/tick_count.h"
#include "ui_main_form.h"

namespace orx {

QStringList card_detail_lines(int card, const FT_Device_Info_Node& d) {
  QStringList lines;
  lines << "Orx2500 #" + QString::number(card);
  lines << QString(19, '-');
  lines << "Flags        = " + QString::number(d.Flags);
  lines << ((d.Flags & 1) ? "  USB Port   = OPEN" : "  USB Port   = CLOSED");
  lines << ((d.Flags & 2) ? "  USB Speed  = HIGH" : "  USB Speed  = FULL");
  if (d.Type == 8) lines << "DeviceType   = FT232";
  lines << "ID           = " + QString::number(d.ID);
  lines << "LocID        = " + QString::number(d.LocId);
  lines << "SerialNumber = " + QString::fromStdString(device_text(d.SerialNumber, sizeof d.SerialNumber));
  lines << "Description  = " + QString::fromStdString(device_text(d.Description, sizeof d.Description));
  const auto low32 = static_cast<std::uint32_t>(d.ftHandle & 0xFFFFFFFFu);
  lines << "DeviceHandle = $" + QString::number(low32, 16).toUpper().rightJustified(4, '0');
  return lines;
}

QString support_email() {
  const QString env = qEnvironmentVariable("ORX_SUPPORT_EMAIL").trimmed();
  if (!env.isEmpty()) return env;
  const QString setting =
      QSettings("Velmar", "orx2500").value("support_email").toString().trimmed();
  if (!setting.isEmpty()) return setting;
  return DEFAULT_SUPPORT_EMAIL;
}

QString calibration_missing_text(const QString& email) {
  return "Calibration Missing. Download latest code or contact Velmar at \"" + email + "\".";
}

QString calibration_placeholder_text(const QString& description, const QString& email) {
  return "Factory calibration of " + description +
         " not on file: default window adjust values in use. Contact Velmar at \"" + email + "\".";
}

}  // namespace orx

namespace {

const QString NO_SN_TEXT = "No SN Available";

void fill_board_list(QComboBox* list, const QString& model) {
  // Texts are replaced in place, so the selection stays where it is.
  for (int i = 0; i < list->count(); ++i) list->setItemText(i, model + " # " + QString::number(i + 1));
}

}  // namespace

void TMain_Form::Reset_Board_BitBtnClick() {
  guarded([this] {
    if (ui->Clear_Before_Command_CheckBox->isChecked()) ui->Diag_Memo->clear();
    NumCards = orx::Orx2500_GetNumCards();
    if (NumCards == 0) {
      ui->Board_Number_ComboBox->setEnabled(false);
      ui->Board_Number_ComboBox->setCurrentIndex(0);
      ui->SN_Detail_Label->setText(NO_SN_TEXT);
      add_memo_line("");
      add_memo_line("NO Orx2500 cards found.");
    } else {
      ui->Board_Number_ComboBox->setEnabled(true);
      ui->Board_Number_ComboBox->setCurrentIndex(0);
      List_Cards_ButtonClick();
      Open_Driver_ButtonClick();  // card 1: the window takes the shape of its model
      configure_for_model(window_model());
    }

    if (selected_card() == 0) return;
    add_memo_line("");
    for (int card = 1; card <= NumCards; ++card) {
      // Card 1 is open already (its open fails here, not looked at).
      if (orx::Orx2500_Open(card) == 0) add_chip_configuration_line(card);
      const std::uint32_t status = orx::Orx2500_Initialize(card);
      if (status != 0) {
        add_memo_line("Orx2500 #" + QString::number(card) + " Failed to initialize. Status = " +
                      QString::number(status));
        return;
      }
      // Each card starts at its own model's clock, as its open found it.
      const orx::CardModel& model = orx::card_model_of(card);
      // Selected by code: the clock handler does not run, the card's clock is set here.
      ui->Clock_Rate_ComboBox->setCurrentIndex(1);
      double produced = orx::Orx2500_SetClkRate(card, model.window.starting_clock_hz);
      if (model.clock == orx::ClockSource::Fixed) {
        const QString fixed = QString::fromUtf8(model.window.fixed_clock_text);
        ui->Clock_Rate_ComboBox->setCurrentIndex(0);
        ui->Clock_Rate_ComboBox->setEnabled(false);
        ui->Clock_Rate_Target_Edit->setEnabled(false);
        ui->Clock_Rate_Target_Edit->setText(fixed);
        ui->Clock_Rate_Actual_Edit->setEnabled(false);
        ui->Clock_Rate_Actual_Edit->setText(fixed);
        ui->Set_Clock_Rate_Button->setEnabled(false);
        produced = orx::Orx2500_SetClkRate(card, model.fixed_clock_hz);
      }
      if (card == selected_card() && produced > 0) set_preview_clock(produced);
      show_calibration_notice(orx::card_view(card));
      add_memo_line("Orx2500 #" + QString::number(card) + " Initialized Successfully.");
      orx::Orx2500_Debug(card, ui->Debug_MKR2_CheckBox->isChecked() ? 1 : 0);
    }
  });
}

void TMain_Form::configure_for_model(const orx::CardModel& model) {
  const orx::ModelWindowFacts& w = model.window;
  ui->Orx2500_Label->setText(QString::fromUtf8(w.model_text));
  ui->Set_D2A_Clock_GroupBox->setTitle(QString::fromUtf8(w.clock_caption));
  // Only a model that asks for it turns the caption blue; none turns it back.
  if (w.clock_caption_blue) orx::set_font_colour(ui->Set_D2A_Clock_GroupBox, orx::BLUE_FONT);
  // The boards of a pair are picked by the channel buttons, not the list.
  if (model.boards > 1) ui->Board_Number_ComboBox->setEnabled(false);
  QComboBox* presets = ui->Clock_Rate_ComboBox;
  // The test keeps a second detection from inserting again.
  if (!w.extra_presets.empty() && presets->itemText(0) != QString::fromUtf8(w.extra_presets.front())) {
    for (std::size_t i = 0; i < w.extra_presets.size(); ++i)
      presets->insertItem(static_cast<int>(i), QString::fromUtf8(w.extra_presets[i]));
  }
  fill_board_list(ui->Board_Number_ComboBox, QString::fromUtf8(w.board_list_name));
  ui->CH_2_RadioButton->setEnabled(w.channel2_single_segment);
  ui->CH_2_RadioButton1->setEnabled(w.channel2_single_segment);
  if (w.channel2_multi_segment)
    if (auto* ch2_multi = findChild<QRadioButton*>("CH2_RadioButton")) ch2_multi->setEnabled(*w.channel2_multi_segment);
  const std::int32_t serial = orx::SerialNumber_From_Description(CurrentCardDescription);
  ui->PWR_DWN_BitBtn->setEnabled(serial >= w.power_down_min_serial);
  if (!w.starting_clock_text.empty()) {
    ui->Clock_Rate_Target_Edit->setText(QString::fromUtf8(w.starting_clock_text));
    ui->Clock_Rate_Actual_Edit->setText(QString::fromUtf8(w.starting_clock_text));
  }
}

void TMain_Form::show_calibration_notice(const orx::CardView& card) {
  QLabel* label = ui->Calibration_Error_Label;
  const QString missing = orx::calibration_missing_text(orx::support_email());
  // A missing row outweighs a placeholder; once shown, the notice stays.
  if (card.calibration == orx::CalibrationKind::Missing && !card.description.empty()) {
    label->setText(missing);
    label->show();
  } else if (card.calibration == orx::CalibrationKind::Placeholder &&
             (label->isHidden() || label->text() != missing)) {
    label->setText(orx::calibration_placeholder_text(QString::fromStdString(card.description), orx::support_email()));
    label->show();
  }
}

const orx::CardModel& TMain_Form::window_model() const { return orx::card_model_of(1); }

void TMain_Form::Board_Number_ComboBoxChange() {
  guarded([this] {
    const int card = selected_card();
    if (card == 0) return;
    orx::FT_Device_Info_Node detail{};
    if (orx::Orx2500_GetCardDetails(card, detail) != 0) {
      ui->SN_Detail_Label->setText("No Board Found.");
      return;
    }
    CurrentCardDescription = orx::device_text(detail.Description, sizeof detail.Description);
    if ((card != 1 && card != 2) || LastBoard == card) return;

    // The state shown belongs to the other board of the pair; it is stored
    // there and the newly selected board's state is shown.
    BoardState& shown = Board_State[card == 2 ? 0 : 1];
    const BoardState& wanted = Board_State[card - 1];
    LastBoard = static_cast<std::uint8_t>(card);

    // All of the shown board's state is saved before anything is restored:
    // restoring the trigger mode runs its handler, which changes the loop
    // count, and that change must not be saved as the board's own choice.
    if (run_caption() == "RUN") shown.Running = 0;
    else if (run_caption() == "STOP") shown.Running = 1;
    if (ui->Ext_Trigger_RadioButton->isChecked()) shown.TrigMode = 0;
    if (ui->Auto_Start_RadioButton->isChecked()) shown.TrigMode = 1;
    if (ui->Timed_Trigger_RadioButton->isChecked()) shown.TrigMode = 2;
    shown.LoopIndex = ui->Loop_Count_ComboBox->currentIndex();
    shown.TrigTimeIndex = ui->Trig_Time_ComboBox->currentIndex();

    auto* twin = findChild<QPushButton*>("RUN_BitBtn1");
    for (QPushButton* b : {ui->RUN_BitBtn, twin}) {
      if (!b) continue;
      b->setText(wanted.Running ? "STOP" : "RUN");
      orx::set_font_colour(b, wanted.Running ? orx::RED_FONT : orx::GREEN_FONT);
    }
    // The loop count is restored after the trigger mode, whose handler changes it.
    switch (wanted.TrigMode) {
      case 0: ui->Ext_Trigger_RadioButton->setChecked(true); break;
      case 1: ui->Auto_Start_RadioButton->setChecked(true); break;
      case 2: ui->Timed_Trigger_RadioButton->setChecked(true); break;
      default: break;
    }
    ui->Loop_Count_ComboBox->setCurrentIndex(wanted.LoopIndex);
    ui->Trig_Time_ComboBox->setCurrentIndex(wanted.TrigTimeIndex);
  });
}

// A click changes both buttons of a channel pair, in an order the toolkit
// chooses. Each handler therefore names the board of the button that ends up
// checked: its own when its button is checked now, else the other one.
#define ORX_CHANNEL_HANDLER(name, own_button, own_board)                  \
  void TMain_Form::name() {                                                \
    guarded([this] {                                                       \
      if (window_model().boards < 2) return;                              \
      const QRadioButton* own = own_button;                                \
      const int board = (own && own->isChecked()) ? own_board : 3 - own_board; \
      ui->Board_Number_ComboBox->setCurrentIndex(board - 1);               \
      Board_Number_ComboBoxChange();                                       \
    });                                                                    \
  }

ORX_CHANNEL_HANDLER(CH1_RadioButtonChange, findChild<QRadioButton*>("CH1_RadioButton"), 1)
ORX_CHANNEL_HANDLER(CH2_RadioButtonChange, findChild<QRadioButton*>("CH2_RadioButton"), 2)
ORX_CHANNEL_HANDLER(CH_1_RadioButton1Change, ui->CH_1_RadioButton1, 1)
ORX_CHANNEL_HANDLER(CH_2_RadioButton1Change, ui->CH_2_RadioButton1, 2)
ORX_CHANNEL_HANDLER(CH_1_RadioButtonChange, ui->CH_1_RadioButton, 1)
ORX_CHANNEL_HANDLER(CH_2_RadioButtonChange, ui->CH_2_RadioButton, 2)
#undef ORX_CHANNEL_HANDLER

void TMain_Form::List_Cards_ButtonClick() {
  guarded([this] {
    if (ui->Clear_Before_Command_CheckBox->isChecked()) ui->Diag_Memo->clear();
    const std::uint32_t t0 = orx::tick_count_ms();
    const int n = orx::Orx2500_GetNumCards();
    const std::uint32_t elapsed = orx::tick_count_ms() - t0;
    add_memo_line("");
    if (n == 0) {
      add_memo_line("NO Orx2500 CARDS FOUND.");
      return;
    }
    if (ui->Board_Number_ComboBox->currentIndex() < 0) {
      ui->Board_Number_ComboBox->setCurrentIndex(0);
      ui->Board_Number_ComboBox->setEnabled(true);
    }
    for (int card = 1; card <= n; ++card) {
      orx::FT_Device_Info_Node d{};
      if (orx::Orx2500_GetCardDetails(card, d) != 0) continue;
      const QString serial = QString::fromStdString(orx::device_text(d.SerialNumber, sizeof d.SerialNumber));
      const std::string desc = orx::device_text(d.Description, sizeof d.Description);
      const QString description = QString::fromStdString(desc);
      add_memo_line("Orx2500 #" + QString::number(card) + " Detected, S/N = " + serial + ", Desc = " +
                    description + "   mSec = " + QString::number(elapsed));
      if (card == 1) ui->SN_Detail_Label->setText("Velmar S/N = " + description + ", USB S/N = " + serial);
      CurrentCardDescription = desc;
    }
  });
}

void TMain_Form::List_Card_Detail_ButtonClick() {
  guarded([this] {
    if (ui->Clear_Before_Command_CheckBox->isChecked()) ui->Diag_Memo->clear();
    const int n = orx::Orx2500_GetNumCards();
    add_memo_line("");
    if (n == 0) {
      add_memo_line("NO Orx2500 CARDS FOUND.");
      return;
    }
    if (ui->Board_Number_ComboBox->currentIndex() < 0) {
      ui->Board_Number_ComboBox->setCurrentIndex(0);
      ui->Board_Number_ComboBox->setEnabled(true);
    }
    const int card = selected_card();
    orx::FT_Device_Info_Node d{};
    if (orx::Orx2500_GetCardDetails(card, d) != 0) {
      add_memo_line("Orx2500 #" + QString::number(card) + " FAILED to GetCardDetails. Device Not Found.");
      return;
    }
    for (const QString& line : orx::card_detail_lines(card, d)) add_memo_line(line);
  });
}

void TMain_Form::Open_Driver_ButtonClick() {
  if (run_driver_command("Orx2500_Open", orx::Orx2500_Open, " Opened Successfully    mSec = "))
    add_chip_configuration_line(selected_card());
}

void TMain_Form::add_chip_configuration_line(int card) {
  guarded([&] {
    if (card < 1) return;
    const std::string problem = orx::chip_configuration_problem(card);
    if (!problem.empty()) add_memo_line("Orx2500 #" + QString::number(card) + " " + QString::fromStdString(problem));
  });
}

void TMain_Form::Close_Driver_ButtonClick() {
  run_driver_command("Orx2500_Close", orx::Orx2500_Close, " Closed Successfully  mSec = ");
}

bool TMain_Form::run_driver_command(const char* name, std::uint32_t (*call)(std::int32_t),
                                    const char* success_text) {
  bool succeeded = false;
  guarded([&] {
    if (ui->Clear_Before_Command_CheckBox->isChecked()) ui->Diag_Memo->clear();
    const int card = selected_card();
    if (card == 0) return;
    add_memo_line("");
    const std::uint32_t t0 = orx::tick_count_ms();
    const std::uint32_t status = call(card);
    succeeded = status == 0;
    const QString ms = QString::number(orx::tick_count_ms() - t0);
    const QString who = "Orx2500 #" + QString::number(card);
    if (status == 0)
      add_memo_line(who + success_text + ms);
    else
      add_memo_line(who + " " + name + " failed. Status = " + QString::number(status) + "  mSec = " + ms);
  });
  return succeeded;
}

void TMain_Form::Orx_SerNum_ButtonClick() {
  guarded([this] {
    const int card = selected_card();
    if (card == 0) return;
    ui->Orx_SerNum_Label->setText(QString::number(orx::Orx2500_GetSerialNumber(card)));
  });
}

void TMain_Form::connect_board_controls() {
  ui->Calibration_Error_Label->setText(orx::calibration_missing_text(orx::support_email()));
  ui->Calibration_Error_Label->hide();

  connect(ui->Board_Number_ComboBox, &QComboBox::activated, this, &TMain_Form::Board_Number_ComboBoxChange);
  connect(ui->Reset_Board_BitBtn, &QPushButton::clicked, this, &TMain_Form::Reset_Board_BitBtnClick);
  connect(ui->List_Cards_Button, &QPushButton::clicked, this, &TMain_Form::List_Cards_ButtonClick);
  connect(ui->List_Card_Detail_Button, &QPushButton::clicked, this, &TMain_Form::List_Card_Detail_ButtonClick);
  connect(ui->Open_Driver_Button, &QPushButton::clicked, this, &TMain_Form::Open_Driver_ButtonClick);
  connect(ui->Close_Driver_Button, &QPushButton::clicked, this, &TMain_Form::Close_Driver_ButtonClick);
  connect(ui->Orx_SerNum_Button, &QPushButton::clicked, this, &TMain_Form::Orx_SerNum_ButtonClick);
  connect(ui->CH_1_RadioButton1, &QRadioButton::toggled, this, &TMain_Form::CH_1_RadioButton1Change);
  connect(ui->CH_2_RadioButton1, &QRadioButton::toggled, this, &TMain_Form::CH_2_RadioButton1Change);
  connect(ui->CH_1_RadioButton, &QRadioButton::toggled, this, &TMain_Form::CH_1_RadioButtonChange);
  connect(ui->CH_2_RadioButton, &QRadioButton::toggled, this, &TMain_Form::CH_2_RadioButtonChange);
  // Controls of the Multi-Segment tab that run handlers of this block.
  if (auto* b = findChild<QRadioButton*>("CH1_RadioButton"))
    connect(b, &QRadioButton::toggled, this, &TMain_Form::CH1_RadioButtonChange, Qt::UniqueConnection);
  if (auto* b = findChild<QRadioButton*>("CH2_RadioButton"))
    connect(b, &QRadioButton::toggled, this, &TMain_Form::CH2_RadioButtonChange, Qt::UniqueConnection);
  if (auto* b = findChild<QPushButton*>("RUN_BitBtn1")) {
    connect(b, &QPushButton::clicked, this, &TMain_Form::RUN_BitBtnClick, Qt::UniqueConnection);
    orx::set_font_colour(b, orx::GREEN_FONT);
  }
  if (auto* b = findChild<QPushButton*>("Trigger_BitBtn1"))
    connect(b, &QPushButton::clicked, this, &TMain_Form::Trigger_BitBtnClick, Qt::UniqueConnection);
}
