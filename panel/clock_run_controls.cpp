// The clock, trigger and run controls of the Single Segment tab, with its
// reference clock, power and output settings.
#include "panel/clock_run_controls.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <cctype>
#include <cmath>
#include <optional>
#include <vector>

#include "card/card_commands.h"
#include "card/card_model.h"
#include "common/c_number.h"
#include "panel/clock_target.h"
#include "panel/error_report.h"
#include "panel/font_colour.h"
#include "panel/model_window_facts.h"
#include "panel/waveform_preview.h"
#include "ui_main_form.h"
#include "waveforms/line_conversion.h"
#include "waveforms/number_text.h"
#include "waveforms/test_waveforms.h"
#include "waveforms/thousands_separators.h"
#include "common/orx_error.h"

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

QString rate_refused_text(const QString& text) {
  return "Clock target \"" + text + "\" not used: the rate must be from 25 MHz to 5 GHz. The clock was not changed; a rate such as 2.0e9 or 250 MHz is taken.";
}

QString rate_set_text(int card, const CardModel& model, double asked_hz, double actual_hz) {
  const QString who = "Card #" + QString::number(card);
  if (!(actual_hz > 0)) return who + " did not take the rate " + QString::fromStdString(rate_text(asked_hz)) + ".";
  QString t = who + " runs at " + QString::fromStdString(rate_text(actual_hz)) + ".";
  if (asked_hz < model.rated_min_hz || asked_hz > model.rated_max_hz)
    t += " " + QString::fromStdString(rate_text(asked_hz)) + " is outside the " + QString::fromUtf8(model.name) +
         "'s rated " + QString::fromStdString(rate_text(model.rated_min_hz)) + " to " +
         QString::fromStdString(rate_text(model.rated_max_hz)) + ".";
  return t;
}

namespace {

const QString RUN_TEXT = "RUN";
const QString STOP_TEXT = "STOP";
const QString PWR_DWN_TEXT = "PWR_DWN";
const QString PWR_UP_TEXT = "PWR_UP";

}  // namespace

ClockRunControls::ClockRunControls(const FormContext& form, QObject* parent)
    : QObject(parent), Timer1(new QTimer(this)), form_(form) {
  Timer1->setObjectName("Timer1");
  Timer1->setInterval(10);
  connect_controls();
}

// ---- actions ------------------------------------------------------------------------

bool ClockRunControls::card_running(int card) const { return card != 0 && form_.cards.view(card).running; }

std::set<int> ClockRunControls::background_trigger_cards() const {
  std::set<int> cards;
  for (const auto& [card, timer] : background_triggers_) cards.insert(card);
  return cards;
}

void ClockRunControls::stop_background_trigger(int card) {
  const auto it = background_triggers_.find(card);
  if (it == background_triggers_.end()) return;
  it->second->stop();
  it->second->deleteLater();
  background_triggers_.erase(it);
}

void ClockRunControls::follow_selection(int card) {
  if (card == 0) return;
  if (Timer1->isActive() && timer1_card_ != 0 && timer1_card_ != card && card_running(timer1_card_)) {
    // The card Timer1 triggered plays on under another selection: its
    // triggers keep coming, at the spacing it had.
    const int away = timer1_card_;
    stop_background_trigger(away);
    auto* timer = new QTimer(this);
    timer->setObjectName("Timer1_Card" + QString::number(away));
    timer->setInterval(Timer1->interval());
    connect(timer, &QTimer::timeout, this, [this, away] {
      form_.errors.guard([&] {
        if (!card_running(away)) {
          stop_background_trigger(away);
          return;
        }
        form_.cards.SoftTrigger(away);
      });
    });
    background_triggers_[away] = timer;
    timer->start();
    Timer1->stop();
    Timer1->setInterval(TIMER1_BASE_MS);
  }
  const auto own = background_triggers_.find(card);
  if (own != background_triggers_.end()) {
    const int interval = own->second->interval();
    stop_background_trigger(card);
    if (card_running(card)) Timer1->start(interval);
  }
  timer1_card_ = card;
}

void ClockRunControls::show_run_state(int card) {
  follow_selection(card);
  const bool running = card_running(card);
  // A trigger timer must never fire under a RUN caption.
  if (!running && Timer1->isActive()) Timer1->stop();
  for (QPushButton* b : {form_.ui.RUN_BitBtn, form_.ui.RUN_BitBtn1}) {
    b->setText(running ? STOP_TEXT : RUN_TEXT);
    set_font_colour(b, running ? RED_FONT : GREEN_FONT);
  }
}

int ClockRunControls::trigger_interval_ms() const {
  return TIMER1_BASE_MS + convert_integer_word(form_.ui.Trig_Time_ComboBox->currentText().toStdString());
}

void ClockRunControls::start_playback(int card) {
  Ui::TMain_Form& ui = form_.ui;
  if (!form_.cards.view(card).powered) {
    // Its memory and clock are gone: starting it would only arm a trigger timer.
    form_.show_status(powered_down_text(card));
    show_run_state(card);
    return;
  }
  form_.cards.SelExtTrig(card, ui.Ext_Trigger_RadioButton->isChecked());
  stop_background_trigger(card);
  if (ui.Timed_Trigger_RadioButton->isChecked()) {
    form_.cards.Run(card, false);
    timer1_card_ = card;
    Timer1->start(trigger_interval_ms());
  } else if (ui.Auto_Start_RadioButton->isChecked()) {
    form_.cards.Run(card, true);
    Timer1->stop();
  } else {
    form_.cards.Run(card, false);
    Timer1->stop();
  }
  show_run_state(card);
}

void ClockRunControls::stop_playback(int card) {
  stop_background_trigger(card);
  form_.cards.SelExtTrig(card, form_.ui.Ext_Trigger_RadioButton->isChecked());
  Timer1->stop();
  Timer1->setInterval(TIMER1_BASE_MS);
  form_.cards.Stop(card);
  show_run_state(card);
}

void ClockRunControls::show_clock_source(bool custom) {
  Ui::TMain_Form& ui = form_.ui;
  clock_custom_ = custom;
  set_font_colour(ui.Preset_Label, custom ? TEAL_FONT : BLUE_FONT);
  set_font_colour(ui.Custom_Label, custom ? BLUE_FONT : TEAL_FONT);
  set_font_colour(ui.Target_Label, BLUE_FONT);
  set_font_colour(ui.Actual_Label, BLUE_FONT);
}

void ClockRunControls::set_clock_rate(int card, bool custom) {
  Ui::TMain_Form& ui = form_.ui;
  if (!custom) ui.Clock_Rate_Target_Edit->setText(ui.Clock_Rate_ComboBox->currentText());
  show_clock_source(custom);
  set_clock_from_text(card, ui.Clock_Rate_Target_Edit->text());
}

void ClockRunControls::show_clock_choice(int card, const CardView& view) {
  Ui::TMain_Form& ui = form_.ui;
  if (card == 0 || view.model->clock == ClockSource::Fixed) return;
  if (card != clock_card_) {
    if (clock_card_ != 0)
      clock_choices_[clock_card_] = {ui.Clock_Rate_ComboBox->currentIndex(), ui.Clock_Rate_Target_Edit->text(),
                                     clock_custom_, clock_for_hz_};
    clock_card_ = card;
    clock_for_hz_ = -1;
    if (const auto it = clock_choices_.find(card); it != clock_choices_.end()) {
      ui.Clock_Rate_ComboBox->setCurrentIndex(it->second.preset_index);
      ui.Clock_Rate_Target_Edit->setText(it->second.target);
      show_clock_source(it->second.custom);
      clock_for_hz_ = it->second.for_hz;
    }
  }
  const double hz = view.clock_hz;
  if (view.clock_unknown || !(hz > 0) || std::fabs(hz - clock_for_hz_) <= hz * 1e-9) return;
  // The choice shown does not stand for the card's rate: the preset that
  // names the rate, else the rate itself as the target.
  clock_for_hz_ = hz;
  for (int i = 0; i < ui.Clock_Rate_ComboBox->count(); ++i) {
    const double preset = number_text::to_double(ui.Clock_Rate_ComboBox->itemText(i).toStdString());
    if (std::fabs(preset - hz) <= hz * 1e-3) {
      ui.Clock_Rate_ComboBox->setCurrentIndex(i);
      ui.Clock_Rate_Target_Edit->setText(ui.Clock_Rate_ComboBox->itemText(i));
      show_clock_source(false);
      return;
    }
  }
  ui.Clock_Rate_Target_Edit->setText(QString::fromStdString(actual_rate_text(hz)));
  show_clock_source(true);
}

void ClockRunControls::set_clock_from_text(int card, const QString& text) {
  // A text that is no rate throws here, saying what the field takes.
  const double value = clock_target_hz(text.toStdString());
  if (!panel_clock_rate_accepted(value)) {
    form_.show_status(rate_refused_text(text));
    return;
  }
  const double actual = form_.cards.SetClkRate(card, value);
  const CardView after = form_.cards.view(card);
  if (!after.open || !after.powered) {
    // The rate was computed, but the card took none of it: no "runs at".
    form_.show_status((after.open ? powered_down_text(card) : no_open_card_text(card)) +
                      " The clock was not set.");
    return;
  }
  // The group's choice now stands for the rate the card got.
  clock_card_ = card;
  clock_for_hz_ = after.clock_hz;
  if (actual > 0) form_.ui.Clock_Rate_Actual_Edit->setText(QString::fromStdString(actual_rate_text(actual)));
  form_.show_status(rate_set_text(card, *after.model, value, actual));
  Q_EMIT clock_rate_changed(actual);
}

void ClockRunControls::set_starting_clock(int card) {
  Ui::TMain_Form& ui = form_.ui;
  // Each card starts at its own model's clock, as its open found it.
  const CardModel& model = *form_.cards.view(card).model;
  // Selected by code: the clock handler does not run, the card's clock is set here.
  ui.Clock_Rate_ComboBox->setCurrentIndex(1);
  double produced = form_.cards.SetClkRate(card, model.starting_clock_hz);
  if (model.clock == ClockSource::Fixed) {
    const QString fixed = QString::fromUtf8(window_facts(model).fixed_clock_text);
    ui.Clock_Rate_ComboBox->setCurrentIndex(0);
    ui.Clock_Rate_ComboBox->setEnabled(false);
    ui.Clock_Rate_Target_Edit->setEnabled(false);
    ui.Clock_Rate_Target_Edit->setText(fixed);
    ui.Clock_Rate_Actual_Edit->setEnabled(false);
    ui.Clock_Rate_Actual_Edit->setText(fixed);
    ui.Set_Clock_Rate_Button->setEnabled(false);
    produced = form_.cards.SetClkRate(card, model.fixed_clock_hz);
  }
  if (card == form_.selected_card() && produced > 0) Q_EMIT clock_rate_changed(produced);
}

// The three trigger-mode handlers run on unchecking too; each applies the
// settings of the button checked now, so the one that lost its check never
// has the last word whatever order the toolkit reports the pair in.
void ClockRunControls::apply_trigger_mode_settings() {
  Ui::TMain_Form& ui = form_.ui;
  if (form_.window_model().boards > 1) return;
  if (ui.Auto_Start_RadioButton->isChecked()) {
    ui.Trig_Time_ComboBox->setEnabled(false);
    ui.Loop_Count_ComboBox->setCurrentIndex(0);
  } else if (ui.Ext_Trigger_RadioButton->isChecked()) {
    ui.Trig_Time_ComboBox->setEnabled(false);
    ui.Loop_Count_ComboBox->setCurrentIndex(1);
  } else if (ui.Timed_Trigger_RadioButton->isChecked()) {
    ui.Trig_Time_ComboBox->setEnabled(true);
    ui.Loop_Count_ComboBox->setCurrentIndex(1);
  }
}

// ---- handlers -----------------------------------------------------------------------

void ClockRunControls::Set_Clock_Rate_ButtonClick(QObject* sender) {
  form_.errors.guard([&] {
    const int card = form_.selected_card();
    if (card == 0 || form_.refuse_closed_card(card)) return;
    const bool custom = sender == form_.ui.Set_Clock_Rate_Button;
    with_playback_paused(card, [&] { set_clock_rate(card, custom); });
  });
}

void ClockRunControls::RUN_BitBtnClick() {
  form_.errors.guard([&] {
    const int card = form_.selected_card();
    if (card == 0 || form_.refuse_closed_card(card)) return;
    // A trigger timer that runs counts as playing: this click stops it.
    if (card_running(card) || Timer1->isActive())
      stop_playback(card);
    else
      start_playback(card);
  });
}

void ClockRunControls::Auto_Start_RadioButtonChange() {
  form_.errors.guard([&] { apply_trigger_mode_settings(); });
}
void ClockRunControls::Ext_Trigger_RadioButtonChange() {
  form_.errors.guard([&] { apply_trigger_mode_settings(); });
}
void ClockRunControls::Timed_Trigger_RadioButtonChange() {
  form_.errors.guard([&] { apply_trigger_mode_settings(); });
}

// The downloads read the selection when they run.
void ClockRunControls::Loop_Count_ComboBoxChange() {}

void ClockRunControls::Trigger_BitBtnClick() {
  form_.errors.guard([&] {
    const int card = form_.selected_card();
    if (card == 0 || form_.refuse_closed_card(card)) return;
    form_.cards.SoftTrigger(card);
  });
}

void ClockRunControls::Timer1Timer() {
  form_.errors.guard([&] {
    const int card = form_.selected_card();
    if (card == 0) return;
    // A selection changed by code since the last tick: the timer goes with it.
    if (card != timer1_card_) {
      follow_selection(card);
      if (!Timer1->isActive()) return;
    }
    if (!card_running(card)) {
      // The card stopped under the timer (powered down, re-initialized, closed).
      show_run_state(card);
      return;
    }
    // A trigger time changed while running takes effect from this tick.
    const int interval = trigger_interval_ms();
    if (Timer1->interval() != interval) Timer1->setInterval(interval);
    form_.cards.SoftTrigger(card);
  });
}

void ClockRunControls::PWR_DWN_BitBtnClick() {
  form_.errors.guard([&] {
    Ui::TMain_Form& ui = form_.ui;
    const int card = form_.selected_card();
    if (card == 0 || form_.refuse_closed_card(card)) return;
    const CardModel& model = form_.window_model();
    const bool pair = model.boards > 1;
    const std::vector<int> boards = pair ? std::vector<int>{1, 2} : std::vector<int>{card};
    if (ui.PWR_DWN_BitBtn->text() == PWR_DWN_TEXT) {
      ui.PWR_DWN_BitBtn->setText(PWR_UP_TEXT);
      set_font_colour(ui.PWR_DWN_BitBtn, RED_FONT);
      for (int board : boards) {
        if (card_running(board)) playing_at_power_down_.insert(board);
        form_.cards.PWR_DWN(board);
      }
      Timer1->stop();
      show_run_state(card);
      return;
    }
    ui.PWR_DWN_BitBtn->setText(PWR_DWN_TEXT);
    set_font_colour(ui.PWR_DWN_BitBtn, PURPLE_FONT);
    if (pair) {
      for (int board : boards) {
        form_.cards.Initialize(board);
        form_.cards.SetClkRate(board, model.fixed_clock_hz);
      }
    } else {
      // A card that played when the power went down is stopped around the
      // clock change and started again, as the clock handler does for a
      // playing card (its memory stays empty until the next download).
      const bool was_playing = playing_at_power_down_.count(card) > 0;
      form_.cards.Initialize(card);
      if (was_playing) stop_playback(card);
      set_clock_rate(card, false);
      if (was_playing) start_playback(card);
    }
    for (int board : boards) playing_at_power_down_.erase(board);
    show_run_state(card);
  });
}

void ClockRunControls::Ext_10MHz_Clock_RadioButtonChange() {
  form_.errors.guard([&] {
    const int card = form_.selected_card();
    if (card == 0 || form_.refuse_closed_card(card)) return;
    // Read before the reference change: it re-initializes the card, which stops it.
    const bool was_running = card_running(card);
    form_.cards.Ext10MHz(card, form_.ui.Ext_10MHz_Clock_RadioButton->isChecked() ? 1 : 0);
    // The preset rate comes back here, with the card stopped around it and
    // started again as the clock handler does for a playing card.
    if (was_running) stop_playback(card);
    set_clock_rate(card, false);
    if (was_running) start_playback(card);
  });
}

void ClockRunControls::RZ_CheckBoxChange() {
  form_.errors.guard([&] {
    const int card = form_.selected_card();
    if (card == 0) return;
    form_.cards.set_return_to_zero(card, form_.ui.RZ_CheckBox->isChecked());
  });
}

void ClockRunControls::Debug_MKR2_CheckBoxChange() {
  form_.errors.guard([&] {
    const int card = form_.selected_card();
    if (card == 0) return;
    form_.cards.Debug(card, form_.ui.Debug_MKR2_CheckBox->isChecked() ? 1 : 0);
  });
}

void ClockRunControls::connect_controls() {
  Ui::TMain_Form& ui = form_.ui;
  // The trigger-mode buttons and the reference-clock pair are exclusive sets of their own.
  make_exclusive(this, {ui.Auto_Start_RadioButton, ui.Ext_Trigger_RadioButton, ui.Timed_Trigger_RadioButton});
  make_exclusive(this, {ui.Ext_10MHz_Clock_RadioButton, ui.Int_50MHz_Clock_RadioButton});

  // Start colours of the form.
  for (QPushButton* b : {ui.RUN_BitBtn, ui.RUN_BitBtn1}) set_font_colour(b, GREEN_FONT);
  set_font_colour(ui.RZ_CheckBox, GREEN_FONT);
  set_font_colour(ui.PWR_DWN_BitBtn, PURPLE_FONT);
  set_font_colour(ui.Preset_Label, BLUE_FONT);
  set_font_colour(ui.Custom_Label, TEAL_FONT);
  set_font_colour(ui.Target_Label, BLUE_FONT);
  set_font_colour(ui.Actual_Label, BLUE_FONT);

  using C = ClockRunControls;
  connect(Timer1, &QTimer::timeout, this, &C::Timer1Timer);
  // Lists: only the user's choice is a change; selections made by code are not.
  connect(ui.Clock_Rate_ComboBox, &QComboBox::activated, this,
          [this] { Set_Clock_Rate_ButtonClick(form_.ui.Clock_Rate_ComboBox); });
  connect(ui.Set_Clock_Rate_Button, &QPushButton::clicked, this,
          [this] { Set_Clock_Rate_ButtonClick(form_.ui.Set_Clock_Rate_Button); });
  // Enter in the Target applies it as Set Custom does.
  connect(ui.Clock_Rate_Target_Edit, &QLineEdit::returnPressed, this, [this] {
    if (form_.ui.Set_Clock_Rate_Button->isEnabled()) Set_Clock_Rate_ButtonClick(form_.ui.Set_Clock_Rate_Button);
  });
  connect(ui.Loop_Count_ComboBox, &QComboBox::activated, this, &C::Loop_Count_ComboBoxChange);
  // Buttons and check boxes: every change, by the user or by code.
  for (QPushButton* b : {ui.RUN_BitBtn, ui.RUN_BitBtn1}) connect(b, &QPushButton::clicked, this, &C::RUN_BitBtnClick);
  for (QPushButton* b : {ui.Trigger_BitBtn, ui.Trigger_BitBtn1})
    connect(b, &QPushButton::clicked, this, &C::Trigger_BitBtnClick);
  connect(ui.PWR_DWN_BitBtn, &QPushButton::clicked, this, &C::PWR_DWN_BitBtnClick);
  connect(ui.Auto_Start_RadioButton, &QRadioButton::toggled, this, &C::Auto_Start_RadioButtonChange);
  connect(ui.Ext_Trigger_RadioButton, &QRadioButton::toggled, this, &C::Ext_Trigger_RadioButtonChange);
  connect(ui.Timed_Trigger_RadioButton, &QRadioButton::toggled, this, &C::Timed_Trigger_RadioButtonChange);
  connect(ui.Ext_10MHz_Clock_RadioButton, &QRadioButton::toggled, this, &C::Ext_10MHz_Clock_RadioButtonChange);
  connect(ui.Int_50MHz_Clock_RadioButton, &QRadioButton::toggled, this, &C::Ext_10MHz_Clock_RadioButtonChange);
  connect(ui.RZ_CheckBox, &QCheckBox::toggled, this, &C::RZ_CheckBoxChange);
  connect(ui.Debug_MKR2_CheckBox, &QCheckBox::toggled, this, &C::Debug_MKR2_CheckBoxChange);
}

}  // namespace orx
