#pragma once
// Board selection and detection: the board list with the saved state of
// boards 1 and 2, the channel buttons of an Orx4200 pair, the model's shape of
// the window, and the card listing, detail, open and close commands of the
// USB_Diag tab. The Debug tab's Reset runs detect_boards (debug_tab.h).
#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <string>

#include "card/card_commands.h"
#include "panel/form_context.h"
#include "usb/ftdi_driver.h"

class QRadioButton;

namespace orx {

class ClockRunControls;

// The lines the card detail command adds for `card` (the "=" is the 14th
// character of the name lines; no DeviceType line unless the type is
// FT_DEVICE_232H).
QStringList card_detail_lines(int card, const FT_Device_Info_Node& detail);

// The maker's support address shown by the calibration-missing label: the
// environment's ORX_SUPPORT_EMAIL, else the setting "support_email" of
// QSettings("Velmar", "orx2500"), else a default.
inline constexpr const char* DEFAULT_SUPPORT_EMAIL = "support@velmar.example";
QString support_email();
QString calibration_missing_text(const QString& email);
// The same notice's words for a card whose factory values are not known yet.
QString calibration_placeholder_text(const CardView& card, const QString& email);
// The status line when a board is selected: its state in a few words.
QString selected_card_text(int card, const CardView& view);

// What the model text adds when the cards are simulated, so nobody believes
// they drive a real instrument.
inline constexpr const char* SIMULATED_MODEL_SUFFIX = " - SIMULATED CARD";

class BoardDetection : public QObject {
  Q_OBJECT

 public:
  // `simulated`: the cards on the bus are the simulator's, which the model
  // text then says.
  BoardDetection(const FormContext& form, ClockRunControls& clock_run, bool simulated, QObject* parent = nullptr);

  // ---- handlers ----
  void Board_Number_ComboBoxChange();
  void CH1_RadioButtonChange();
  void CH_1_RadioButton1Change();
  void CH_1_RadioButtonChange();
  void CH2_RadioButtonChange();
  void CH_2_RadioButton1Change();
  void CH_2_RadioButtonChange();
  void List_Cards_ButtonClick();
  void List_Card_Detail_ButtonClick();
  void Open_Driver_ButtonClick();
  void Close_Driver_ButtonClick();

  // ---- actions ----
  // Start-up's hand-over to the cards: counts them and, when there are any,
  // selects card 1 and detects the boards.
  void detect_at_start();
  // Counts the cards, shapes the window after card 1's model, lists, opens and
  // initializes every card at its starting clock.
  void detect_boards();

  // State of boards 1 and 2 that board selection swaps in and out.
  struct BoardState {
    std::int32_t Running = 0;
    std::int32_t TrigMode = 0;  // 0 external, 1 auto-start, 2 timed
    std::int32_t LoopIndex = 0;
    std::int32_t TrigTimeIndex = 0;
  };
  BoardState Board_State[2];  // boards 1 and 2
  std::uint8_t LastBoard = 0;
  std::string CurrentCardDescription;
  // The card count of the last detection or start-up.
  int NumCards = 0;

 private:
  void connect_controls();
  void configure_for_model(const CardModel& model);
  void show_calibration_notice(const CardView& card);
  void name_board_list();
  void show_channel_of_board(int board);
  void show_serial_of(const FT_Device_Info_Node& detail);
  void select_board(int card);
  // The channel buttons of a pair: the board of the button that ends up checked.
  void select_channel_board(const QRadioButton* own, int own_board);
  void list_cards();
  // The USB_Diag open and close commands: time the call, report success or
  // status; true when the call succeeded.
  bool run_driver_command(const char* name, std::uint32_t (CardCommands::*call)(std::int32_t),
                          const char* success_text);
  // After a successful open: the driver's word on the card's USB chip
  // configuration, when it found something wrong.
  void add_chip_configuration_line(int card);

  FormContext form_;
  ClockRunControls& clock_run_;
  bool simulated_;
};

}  // namespace orx
