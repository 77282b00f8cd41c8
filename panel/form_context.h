#pragma once
// What every part of the window shares: the one generated form, the error
// report, the cards and the one the controls act on, the diagnostics memo and
// the status line. Each role class (board detection, the clock/trigger/run strip, the
// single-segment group, the segment-table tab, the diagnostics tab, the Debug
// tab, the calibration editor, the life cycle) takes a FormContext and the controls
// of its own role from `ui`.
#include <QColor>
#include <QString>

#include <functional>
#include <initializer_list>

class QAbstractButton;
class QFileDialog;
class QObject;
class QPushButton;
class QWidget;

namespace Ui {
class TMain_Form;
}

namespace orx {

class CardCommands;
struct CardModel;
class ErrorReport;

struct FormContext {
  QWidget& window;  // Main_Form: the parent of the window's dialogs
  QString title;    // the caption of its message boxes: the program's file name
  Ui::TMain_Form& ui;
  ErrorReport& errors;
  // OpenDialog1: Load File's dialog, also lent to the segment table's file
  // pickers; made at the first call.
  std::function<QFileDialog&()> OpenDialog1;
  // Every card operation of the window goes here, by card number.
  CardCommands& cards;

  // The card every handler acts on: Board_Number_ComboBox's index + 1, 0 when
  // no item is selected.
  int selected_card() const;
  // The window takes its shape from card 1's model.
  const CardModel& window_model() const;
  // Appends one line to Diag_Memo (every line ends with a line end, so an
  // empty text adds a visible empty line) and shows the newest line.
  void add_memo_line(const QString& line) const;
  // The first step of the diagnostics commands: clears the memo when
  // Clear_Before_Command_CheckBox is ticked.
  void clear_memo_if_asked() const;
  // The window's status line below the tabs.
  void show_status(const QString& text) const;
  // True, with the reason on the status line, when `card` has no open handle:
  // every handler that would talk to the card says so the same way.
  bool refuse_closed_card(int card) const;
};

// "No card #1 is open." — the one wording for every refused action.
QString no_open_card_text(int card);
// The card's power is down: nothing plays until PWR_UP.
QString powered_down_text(int card);
// A raw write (or a reset) moved the clock synthesizer: no rate is claimed.
QString clock_unknown_text(int card);
// What the clock group's Actual field shows then.
inline constexpr const char* CLOCK_UNKNOWN_ACTUAL = "unknown";

// Makes `buttons` one exclusive set of their own, kept by `owner`. Qt's
// automatic exclusivity spans every radio button below the same parent,
// nested group boxes included, so checking CH_2 could uncheck a frequency item.
void make_exclusive(QObject* owner, std::initializer_list<QAbstractButton*> buttons);

// "WAIT" in red while a download button works; its own caption in its own
// colour comes back on every way out, errors included.
class WaitCaption {
 public:
  WaitCaption(QPushButton* button, QString caption, QColor colour);
  ~WaitCaption();
  WaitCaption(const WaitCaption&) = delete;
  WaitCaption& operator=(const WaitCaption&) = delete;

 private:
  QPushButton* button_;
  QString caption_;
  QColor colour_;
};

}  // namespace orx
