// Board detection and model configuration, the board selector with the saved
// state of boards 1 and 2, the channel buttons of an Orx4200 pair, and the
// card listing, detail, open and close commands.
#include "panel/board_detection.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QButtonGroup>
#include <QSettings>
#include <QSignalBlocker>
#include <utility>

#include "card/calibration.h"
#include "card/card_model.h"
#include "card/card_open.h"
#include "card/usb_link.h"
#include "panel/clock_run_controls.h"
#include "panel/error_report.h"
#include "panel/font_colour.h"
#include "panel/model_window_facts.h"
#include "panel/single_segment_column.h"
#include "panel/tick_count.h"
#include "panel/waveform_preview.h"
#include "ui_main_form.h"

namespace orx {

QStringList card_detail_lines(int card, const FT_Device_Info_Node& d) {
  QStringList lines;
  lines << "Orx2500 #" + QString::number(card);
  lines << QString(19, '-');
  lines << "Flags        = " + QString::number(d.Flags);
  lines << ((d.Flags & FT_FLAGS_OPENED) ? "  USB Port   = OPEN" : "  USB Port   = CLOSED");
  lines << ((d.Flags & FT_FLAGS_HISPEED) ? "  USB Speed  = HIGH" : "  USB Speed  = FULL");
  // Only the card's own chip, the FT232H, is named.
  if (d.Type == FT_DEVICE_232H) lines << "DeviceType   = FT232";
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

QString selected_card_text(int card, const CardView& view) {
  QString t = "Card #" + QString::number(card) + " selected: ";
  if (!view.open) return t + "not open.";
  if (!view.powered) return t + "powered down.";
  if (view.clock_unknown) return t + "its clock is unknown until the next clock set.";
  if (view.clock_hz > 0) return t + "runs at " + QString::fromStdString(rate_text(view.clock_hz)) + ".";
  return t + "no clock set yet.";
}

QString calibration_placeholder_text(const CardView& card, const QString& email) {
  // One line of the label with the default address: the card by its serial
  // number (its description where it has none), which the status line above names too.
  const QString who = card.serial ? "SN" + QString::number(*card.serial) : QString::fromStdString(card.description);
  return "Default calibration on " + who + ": contact Velmar at \"" + email + "\" for its factory values.";
}

}  // namespace orx


namespace orx {

namespace {

const QString NO_SN_TEXT = "No SN Available";

void fill_board_list(QComboBox* list, const QString& model) {
  // Texts are replaced in place, so the selection stays where it is.
  for (int i = 0; i < list->count(); ++i) list->setItemText(i, model + " # " + QString::number(i + 1));
}

QString card_name(int card) { return "Orx2500 #" + QString::number(card); }

}  // namespace

BoardDetection::BoardDetection(const FormContext& form, ClockRunControls& clock_run, bool simulated,
                               QObject* parent)
    : QObject(parent), form_(form), clock_run_(clock_run), simulated_(simulated) {
  connect_controls();
}

// ---- actions ------------------------------------------------------------------------

void BoardDetection::detect_at_start() {
  NumCards = form_.cards.GetNumCards();
  if (NumCards <= 0) return;
  form_.ui.Board_Number_ComboBox->setEnabled(true);
  form_.ui.Board_Number_ComboBox->setCurrentIndex(0);
  detect_boards();
}

void BoardDetection::detect_boards() {
  Ui::TMain_Form& ui = form_.ui;
  form_.clear_memo_if_asked();
  NumCards = form_.cards.GetNumCards();
  if (NumCards == 0) {
    ui.Board_Number_ComboBox->setEnabled(false);
    ui.Board_Number_ComboBox->setCurrentIndex(0);
    ui.SN_Detail_Label->setText(NO_SN_TEXT);
    form_.add_memo_line("");
    form_.add_memo_line("NO Orx2500 cards found.");
  } else {
    ui.Board_Number_ComboBox->setEnabled(true);
    ui.Board_Number_ComboBox->setCurrentIndex(0);
    list_cards();
    // Card 1: the window takes the shape of its model.
    if (run_driver_command("Orx2500_Open", &CardCommands::Open, " Opened Successfully    mSec = "))
      add_chip_configuration_line(form_.selected_card());
    configure_for_model(form_.window_model());
  }

  if (form_.selected_card() == 0) return;
  form_.add_memo_line("");
  for (int card = 1; card <= NumCards; ++card) {
    // Card 1 is open already (its open fails here, not looked at).
    if (form_.cards.Open(card) == 0) add_chip_configuration_line(card);
    const std::uint32_t status = form_.cards.Initialize(card);
    if (status != 0) {
      form_.add_memo_line(card_name(card) + " Failed to initialize. Status = " + QString::number(status));
      return;
    }
    clock_run_.set_starting_clock(card);
    form_.add_memo_line(card_name(card) + " Initialized Successfully.");
    form_.cards.Debug(card, ui.Debug_MKR2_CheckBox->isChecked() ? 1 : 0);
  }
  name_board_list();
  show_calibration_notice(form_.cards.view(form_.selected_card()));
  clock_run_.show_run_state(form_.selected_card());
}

void BoardDetection::name_board_list() {
  // Each attached card under its own model's list name (an Orx4200's boards
  // under the Orx4100 name, as the model table gives it); the rest under card 1's.
  QComboBox* list = form_.ui.Board_Number_ComboBox;
  const QString first = QString::fromUtf8(window_facts(form_.window_model()).board_list_name);
  for (int i = 0; i < list->count(); ++i) {
    const CardView view = form_.cards.view(i + 1);
    const QString name = i < NumCards && !view.description.empty()
                             ? QString::fromUtf8(window_facts(*view.model).board_list_name)
                             : first;
    list->setItemText(i, name + " # " + QString::number(i + 1));
  }
}

void BoardDetection::configure_for_model(const CardModel& model) {
  Ui::TMain_Form& ui = form_.ui;
  const ModelWindowFacts& w = window_facts(model);
  QString model_text = QString::fromUtf8(w.model_text);
  if (simulated_) model_text += SIMULATED_MODEL_SUFFIX;
  ui.Orx2500_Label->setText(model_text);
  ui.Set_D2A_Clock_GroupBox->setTitle(QString::fromUtf8(w.clock_caption));
  arrange_single_segment_column(ui);  // a long caption takes a second line
  // Only a model that asks for it turns the caption blue; none turns it back.
  if (w.clock_caption_blue) set_font_colour(ui.Set_D2A_Clock_GroupBox, BLUE_FONT);
  // The boards of a pair are picked by the channel buttons; the list stays
  // usable when more cards than the pair are attached, or those could not be reached.
  if (model.boards > 1 && NumCards <= model.boards) ui.Board_Number_ComboBox->setEnabled(false);
  QComboBox* presets = ui.Clock_Rate_ComboBox;
  // The test keeps a second detection from inserting again.
  if (!w.extra_presets.empty() && presets->itemText(0) != QString::fromUtf8(w.extra_presets.front())) {
    for (std::size_t i = 0; i < w.extra_presets.size(); ++i)
      presets->insertItem(static_cast<int>(i), QString::fromUtf8(w.extra_presets[i]));
  }
  fill_board_list(ui.Board_Number_ComboBox, QString::fromUtf8(w.board_list_name));
  ui.CH_2_RadioButton->setEnabled(w.channel2_single_segment);
  ui.CH_2_RadioButton1->setEnabled(w.channel2_single_segment);
  if (w.channel2_multi_segment) ui.CH2_RadioButton->setEnabled(*w.channel2_multi_segment);
  const std::int32_t serial = SerialNumber_From_Description(CurrentCardDescription);
  ui.PWR_DWN_BitBtn->setEnabled(serial >= w.power_down_min_serial);
  if (!w.starting_clock_text.empty()) {
    ui.Clock_Rate_Target_Edit->setText(QString::fromUtf8(w.starting_clock_text));
    ui.Clock_Rate_Actual_Edit->setText(QString::fromUtf8(w.starting_clock_text));
  }
}

void BoardDetection::show_calibration_notice(const CardView& card) {
  QLabel* label = form_.ui.Calibration_Error_Label;
  // The notice speaks of the selected card, whichever was opened last.
  if (card.calibration == CalibrationKind::Missing && !card.description.empty()) {
    label->setText(calibration_missing_text(support_email()));
    label->show();
  } else if (card.calibration == CalibrationKind::Placeholder) {
    label->setText(calibration_placeholder_text(card, support_email()));
    label->show();
  } else {
    label->hide();
  }
}

void BoardDetection::show_serial_of(const FT_Device_Info_Node& d) {
  form_.ui.SN_Detail_Label->setText(
      "Velmar S/N = " + QString::fromStdString(device_text(d.Description, sizeof d.Description)) +
      ", USB S/N = " + QString::fromStdString(device_text(d.SerialNumber, sizeof d.SerialNumber)));
}

void BoardDetection::select_board(int card) {
  Ui::TMain_Form& ui = form_.ui;
  FT_Device_Info_Node detail{};
  if (form_.cards.GetCardDetails(card, detail) != 0) {
    ui.SN_Detail_Label->setText("No Board Found.");
    return;
  }
  CurrentCardDescription = device_text(detail.Description, sizeof detail.Description);
  // The serial numbers, the calibration notice and the status line speak of
  // the card now selected.
  show_serial_of(detail);
  const CardView view = form_.cards.view(card);
  show_calibration_notice(view);
  form_.show_status(selected_card_text(card, view));
  if ((card == 1 || card == 2) && LastBoard != card) {
    // The state shown belongs to the other board of the pair; it is stored
    // there and the newly selected board's state is shown.
    const int other = card == 2 ? 1 : 2;
    BoardState& shown = Board_State[other - 1];
    const BoardState& wanted = Board_State[card - 1];
    LastBoard = static_cast<std::uint8_t>(card);

    // All of the shown board's state is saved before anything is restored:
    // restoring the trigger mode runs its handler, which changes the loop
    // count, and that change must not be saved as the board's own choice.
    shown.Running = clock_run_.card_running(other) ? 1 : 0;
    if (ui.Ext_Trigger_RadioButton->isChecked()) shown.TrigMode = 0;
    if (ui.Auto_Start_RadioButton->isChecked()) shown.TrigMode = 1;
    if (ui.Timed_Trigger_RadioButton->isChecked()) shown.TrigMode = 2;
    shown.LoopIndex = ui.Loop_Count_ComboBox->currentIndex();
    shown.TrigTimeIndex = ui.Trig_Time_ComboBox->currentIndex();

    // The loop count is restored after the trigger mode, whose handler changes it.
    switch (wanted.TrigMode) {
      case 0: ui.Ext_Trigger_RadioButton->setChecked(true); break;
      case 1: ui.Auto_Start_RadioButton->setChecked(true); break;
      case 2: ui.Timed_Trigger_RadioButton->setChecked(true); break;
      default: break;
    }
    ui.Loop_Count_ComboBox->setCurrentIndex(wanted.LoopIndex);
    ui.Trig_Time_ComboBox->setCurrentIndex(wanted.TrigTimeIndex);
  }
  // RUN / STOP says what the selected card does, whichever card it is.
  clock_run_.show_run_state(card);
}

// A click changes both buttons of a channel pair, in an order the toolkit
// chooses. Each handler therefore names the board of the button that ends up
// checked: its own when its button is checked now, else the other one.
void BoardDetection::select_channel_board(const QRadioButton* own, int own_board) {
  if (form_.window_model().boards < 2) return;
  const int board = own->isChecked() ? own_board : 3 - own_board;
  // Every channel pair of the window shows the board now selected, so a
  // button reading CH_1 never writes board 2 (the channel groups pick the
  // pair's board, which is the channel every download goes to).
  show_channel_of_board(board);
  form_.ui.Board_Number_ComboBox->setCurrentIndex(board - 1);
  select_board(board);
}

void BoardDetection::show_channel_of_board(int board) {
  if (form_.window_model().boards < 2 || (board != 1 && board != 2)) return;
  Ui::TMain_Form& ui = form_.ui;
  const std::pair<QRadioButton*, QRadioButton*> pairs[] = {{ui.CH_1_RadioButton1, ui.CH_2_RadioButton1},
                                                           {ui.CH_1_RadioButton, ui.CH_2_RadioButton},
                                                           {ui.CH1_RadioButton, ui.CH2_RadioButton}};
  for (const auto& [one, two] : pairs) {
    const QSignalBlocker block_one(one), block_two(two);
    (board == 1 ? one : two)->setChecked(true);
  }
}

void BoardDetection::list_cards() {
  Ui::TMain_Form& ui = form_.ui;
  form_.clear_memo_if_asked();
  const std::uint32_t t0 = tick_count_ms();
  const int n = form_.cards.GetNumCards();
  const std::uint32_t elapsed = tick_count_ms() - t0;
  form_.add_memo_line("");
  if (n == 0) {
    form_.add_memo_line("NO Orx2500 CARDS FOUND.");
    return;
  }
  if (ui.Board_Number_ComboBox->currentIndex() < 0) {
    ui.Board_Number_ComboBox->setCurrentIndex(0);
    ui.Board_Number_ComboBox->setEnabled(true);
  }
  for (int card = 1; card <= n; ++card) {
    FT_Device_Info_Node d{};
    if (form_.cards.GetCardDetails(card, d) != 0) continue;
    const QString serial = QString::fromStdString(device_text(d.SerialNumber, sizeof d.SerialNumber));
    const std::string desc = device_text(d.Description, sizeof d.Description);
    const QString description = QString::fromStdString(desc);
    form_.add_memo_line(card_name(card) + " Detected, S/N = " + serial + ", Desc = " + description +
                        "   mSec = " + QString::number(elapsed));
    if (card == 1) show_serial_of(d);
    CurrentCardDescription = desc;
  }
}

bool BoardDetection::run_driver_command(const char* name, std::uint32_t (CardCommands::*call)(std::int32_t),
                                        const char* success_text) {
  form_.clear_memo_if_asked();
  const int card = form_.selected_card();
  if (card == 0) return false;
  form_.add_memo_line("");
  const std::uint32_t t0 = tick_count_ms();
  const std::uint32_t status = (form_.cards.*call)(card);
  const QString ms = QString::number(tick_count_ms() - t0);
  if (status == 0)
    form_.add_memo_line(card_name(card) + success_text + ms);
  else
    form_.add_memo_line(card_name(card) + " " + name + " failed. Status = " + QString::number(status) +
                        "  mSec = " + ms);
  return status == 0;
}

void BoardDetection::add_chip_configuration_line(int card) {
  if (card < 1) return;
  const std::string problem = form_.cards.chip_configuration_problem(card);
  if (!problem.empty()) form_.add_memo_line(card_name(card) + " " + QString::fromStdString(problem));
}

// ---- handlers -----------------------------------------------------------------------

void BoardDetection::Board_Number_ComboBoxChange() {
  form_.errors.guard([&] {
    const int card = form_.selected_card();
    if (card == 0) return;
    // A pair's board chosen in the list: the channel buttons say which.
    show_channel_of_board(card);
    select_board(card);
  });
}

void BoardDetection::CH1_RadioButtonChange() {
  form_.errors.guard([&] { select_channel_board(form_.ui.CH1_RadioButton, 1); });
}
void BoardDetection::CH2_RadioButtonChange() {
  form_.errors.guard([&] { select_channel_board(form_.ui.CH2_RadioButton, 2); });
}
void BoardDetection::CH_1_RadioButton1Change() {
  form_.errors.guard([&] { select_channel_board(form_.ui.CH_1_RadioButton1, 1); });
}
void BoardDetection::CH_2_RadioButton1Change() {
  form_.errors.guard([&] { select_channel_board(form_.ui.CH_2_RadioButton1, 2); });
}
void BoardDetection::CH_1_RadioButtonChange() {
  form_.errors.guard([&] { select_channel_board(form_.ui.CH_1_RadioButton, 1); });
}
void BoardDetection::CH_2_RadioButtonChange() {
  form_.errors.guard([&] { select_channel_board(form_.ui.CH_2_RadioButton, 2); });
}

void BoardDetection::List_Cards_ButtonClick() {
  form_.errors.guard([&] { list_cards(); });
}

void BoardDetection::List_Card_Detail_ButtonClick() {
  form_.errors.guard([&] {
    Ui::TMain_Form& ui = form_.ui;
    form_.clear_memo_if_asked();
    const int n = form_.cards.GetNumCards();
    form_.add_memo_line("");
    if (n == 0) {
      form_.add_memo_line("NO Orx2500 CARDS FOUND.");
      return;
    }
    if (ui.Board_Number_ComboBox->currentIndex() < 0) {
      ui.Board_Number_ComboBox->setCurrentIndex(0);
      ui.Board_Number_ComboBox->setEnabled(true);
    }
    const int card = form_.selected_card();
    FT_Device_Info_Node d{};
    if (form_.cards.GetCardDetails(card, d) != 0) {
      form_.add_memo_line(card_name(card) + " FAILED to GetCardDetails. Device Not Found.");
      return;
    }
    for (const QString& line : card_detail_lines(card, d)) form_.add_memo_line(line);
  });
}

void BoardDetection::Open_Driver_ButtonClick() {
  form_.errors.guard([&] {
    if (run_driver_command("Orx2500_Open", &CardCommands::Open, " Opened Successfully    mSec = "))
      add_chip_configuration_line(form_.selected_card());
  });
}

void BoardDetection::Close_Driver_ButtonClick() {
  form_.errors.guard(
      [&] { run_driver_command("Orx2500_Close", &CardCommands::Close, " Closed Successfully  mSec = "); });
}

void BoardDetection::connect_controls() {
  Ui::TMain_Form& ui = form_.ui;
  ui.Calibration_Error_Label->setText(calibration_missing_text(support_email()));
  ui.Calibration_Error_Label->hide();
  set_font_colour(ui.Calibration_Error_Label, RED_FONT);

  // The channel pairs are exclusive sets of their own.
  make_exclusive(this, {ui.CH_1_RadioButton1, ui.CH_2_RadioButton1});
  make_exclusive(this, {ui.CH_1_RadioButton, ui.CH_2_RadioButton});
  make_exclusive(this, {ui.CH1_RadioButton, ui.CH2_RadioButton});

  using B = BoardDetection;
  connect(ui.Board_Number_ComboBox, &QComboBox::activated, this, &B::Board_Number_ComboBoxChange);
  connect(ui.List_Cards_Button, &QPushButton::clicked, this, &B::List_Cards_ButtonClick);
  connect(ui.List_Card_Detail_Button, &QPushButton::clicked, this, &B::List_Card_Detail_ButtonClick);
  connect(ui.Open_Driver_Button, &QPushButton::clicked, this, &B::Open_Driver_ButtonClick);
  connect(ui.Close_Driver_Button, &QPushButton::clicked, this, &B::Close_Driver_ButtonClick);
  connect(ui.CH_1_RadioButton1, &QRadioButton::toggled, this, &B::CH_1_RadioButton1Change);
  connect(ui.CH_2_RadioButton1, &QRadioButton::toggled, this, &B::CH_2_RadioButton1Change);
  connect(ui.CH_1_RadioButton, &QRadioButton::toggled, this, &B::CH_1_RadioButtonChange);
  connect(ui.CH_2_RadioButton, &QRadioButton::toggled, this, &B::CH_2_RadioButtonChange);
  connect(ui.CH1_RadioButton, &QRadioButton::toggled, this, &B::CH1_RadioButtonChange);
  connect(ui.CH2_RadioButton, &QRadioButton::toggled, this, &B::CH2_RadioButtonChange);
}

}  // namespace orx
