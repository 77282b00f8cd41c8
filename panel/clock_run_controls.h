#pragma once
// The clock, trigger and run strip of the Single Segment tab (with the RUN
// and Soft Trigger twins of the Multi-Segment tab), with the tab's reference
// clock, power and output settings (RZ, marker 2's debug output); the Debug
// tab's output settings are debug_tab.h's. Whether a card plays is read from
// the card library's record of the card (card_view), never from a button's
// caption: the RUN captions only show it.
#include <QObject>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <type_traits>

#include <QString>

#include "panel/form_context.h"

class QTimer;

namespace orx {

struct CardModel;
struct CardView;

// The clock handler sends rates from 25 MHz to 5 GHz, limits included, for every model.
inline constexpr double PANEL_CLOCK_MIN_HZ = 25000000.0;
inline constexpr double PANEL_CLOCK_MAX_HZ = 5000000000.0;
bool panel_clock_rate_accepted(double hz);

// The actual rate as the clock group shows it: ten significant digits in
// scientific notation, exponent with its sign and without leading zeros
// (2.0e9 -> "2.000000000E+9").
std::string actual_rate_text(double hz);

// Status-line texts of the clock handler (the Target's own refusals are
// clock_target.h's): a rate outside what the handler sends, and what came of
// a rate that was sent (with a word when it is outside the model's rated range).
QString rate_refused_text(const QString& text);
QString rate_set_text(int card, const CardModel& model, double asked_hz, double actual_hz);

class ClockRunControls : public QObject {
  Q_OBJECT

 public:
  explicit ClockRunControls(const FormContext& form, QObject* parent = nullptr);

  // ---- handlers (each one Qt entry point with its own error boundary) ----
  // `sender` Set_Clock_Rate_Button takes the custom target; any other sender
  // takes the preset list's text.
  void Set_Clock_Rate_ButtonClick(QObject* sender);
  // Stops the selected card when it plays, starts it when it does not.
  void RUN_BitBtnClick();
  void Auto_Start_RadioButtonChange();
  void Ext_Trigger_RadioButtonChange();
  void Timed_Trigger_RadioButtonChange();
  void Loop_Count_ComboBoxChange();
  void Trigger_BitBtnClick();
  void Timer1Timer();
  void PWR_DWN_BitBtnClick();
  void Ext_10MHz_Clock_RadioButtonChange();
  void RZ_CheckBoxChange();
  void Debug_MKR2_CheckBoxChange();

  // ---- actions the other parts of the window use (they throw; the caller's
  // boundary reports) ----
  // Sets the D/A clock of `card` from the custom target (custom true) or the
  // preset list, as Set Custom and the preset list do.
  void set_clock_rate(int card, bool custom);
  // Starts playback in the trigger mode the radio buttons show; stops it.
  void start_playback(int card);
  void stop_playback(int card);
  // RUN / STOP on both RUN buttons, from the card's own state. Timer1 goes
  // with the selection: the timed trigger of a card that is no longer
  // selected goes on in a timer of its own, and a card selected again takes
  // its timer back. A timed trigger left running for a card that does not
  // play is stopped here.
  void show_run_state(int card);
  // The cards whose timed trigger runs while another card is selected.
  std::set<int> background_trigger_cards() const;
  // The clock group (preset, target, which of them is in use) for `card`:
  // each card keeps the choice made for it; a choice the card's rate no
  // longer matches (a command file set another) gives way to the card's rate.
  void show_clock_choice(int card, const CardView& view);
  // Runs `body` with `card` stopped when it played, and starts it again
  // afterwards. When `body` throws, or returns false, a card stopped here
  // stays stopped.
  template <class Body>
  void with_playback_paused(int card, Body&& body) {
    const bool was_running = card_running(card);
    if (was_running) stop_playback(card);
    bool restart = was_running;
    if constexpr (std::is_same_v<decltype(body()), bool>)
      restart = body() && restart;
    else
      body();
    if (restart) start_playback(card);
  }
  bool card_running(int card) const;
  // A detected card's starting clock: the model's starting rate, or its fixed
  // rate with the clock controls locked.
  void set_starting_clock(int card);

  // The timed trigger: idle at 10 ms; while it runs its interval is the
  // chosen trigger time plus those 10 ms, the spacing of a tick that sleeps
  // the trigger time, without blocking the window.
  QTimer* Timer1;
  static constexpr int TIMER1_BASE_MS = 10;

 Q_SIGNALS:
  // The D/A rate of the selected card changed (the preview's time axis).
  void clock_rate_changed(double hz);

 private:
  void connect_controls();
  void apply_trigger_mode_settings();
  void set_clock_from_text(int card, const QString& text);
  int trigger_interval_ms() const;
  // Hands Timer1's card to a timer of its own when `card` is not that card,
  // and takes `card`'s own timer back into Timer1.
  void follow_selection(int card);
  void stop_background_trigger(int card);

  void show_clock_source(bool custom);

  FormContext form_;
  // What the clock group showed for a card, and the rate it stood for.
  struct ClockChoice {
    int preset_index = 1;
    QString target;
    bool custom = false;
    double for_hz = 0;
  };
  std::map<int, ClockChoice> clock_choices_;
  int clock_card_ = 0;        // the card the clock group shows
  double clock_for_hz_ = -1;  // the rate its choice stands for; -1: none yet
  bool clock_custom_ = false;
  // The card Timer1 triggers (0: none yet).
  int timer1_card_ = 0;
  // Timed triggers of running cards that are not selected, one timer each.
  std::map<int, QTimer*> background_triggers_;
  // Cards that played when the power went down: the power-up starts them again.
  std::set<int> playing_at_power_down_;
};

}  // namespace orx
