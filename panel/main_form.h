#pragma once
// The program's one window, Main_Form of class TMain_Form. Its controls keep
// the names of the form (ui->Close_BitBtn, ui->PageControl1, ...); handlers are
// named after control and event and each runs inside the error boundary
// (guarded). Later parts of the window add their controls to main_form.ui and
// their handlers here.
#include <QString>
#include <QWidget>
#include <string>

#include "automation/card_commands.h"

class QSystemTrayIcon;
class QTimer;

namespace Ui {
class TMain_Form;
}

namespace orx {

// What the mode decision reads: the executable's full path and the number of
// command-line arguments after the program name.
struct ProgramStart {
  QString executable_path;
  int argument_count = 0;
};

// Indicator files that tell other programs an instance runs.
inline constexpr const char* GUI_RUNNING_FILE = "Orx_GUI_Running.txt";
inline constexpr const char* CMD_RUNNING_FILE = "Orx_CMD_Running.txt";
inline constexpr const char* EXAMPLE_SCRIPT_FILE = "test.txt";

}  // namespace orx

class TMain_Form : public QWidget {
  Q_OBJECT

 public:
  // `card` is where command-file lines go (the card library in the program).
  TMain_Form(orx::ProgramStart start, orx::CardCommands& card, QWidget* parent = nullptr);
  ~TMain_Form() override;

  enum class Mode { Starting, Idle, Window, Api };
  Mode mode() const { return mode_; }

  // Handlers of the life cycle. FormShow runs once, at the first show.
  void FormShow();
  void FormClose();
  void Close_BitBtnClick();
  void TrayIcon1DblClick();
  void Script_CheckBoxChange();
  void Run_Script_BitBtnClick();
  void CMD_TimerTimer();

  // The error boundary every handler uses: runs `body`; an error it throws is
  // reported by show_error and goes no further.
  template <class Body>
  void guarded(Body&& body);
  // Writes "orx2500: <message>" to standard error and shows the message without
  // blocking: a non-modal box while the window is visible, a tray message when
  // the window is hidden and a tray exists.
  void show_error(const QString& message);

  // Appends one line to Diag_Memo; every added line ends with a line end, so an
  // empty text adds a visible empty line.
  void add_memo_line(const QString& line);

  // The card count of the last detection or start-up.
  int NumCards = 0;

  Ui::TMain_Form* ui;
  QTimer* CMD_Timer;
  QSystemTrayIcon* TrayIcon1;

 Q_SIGNALS:
  // The close operation has run FormClose: the program is to end.
  void closed();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  // Start-up's hand-over to the cards: counts them and, when there are any,
  // enables the board list on card 1. Board detection (Reset_Board_BitBtnClick,
  // which opens and initializes every card) is called from here once it exists.
  void detect_boards_at_start();

  orx::ProgramStart start_;
  orx::CardCommands& card_;
  Mode mode_ = Mode::Starting;
  bool first_show_seen_ = false;
  // A command file that fails the same way at every tick (say it cannot be
  // read or deleted) is reported once, not a thousand times a second.
  std::string last_poll_error_;
};

#include "panel/error_boundary.h"

template <class Body>
void TMain_Form::guarded(Body&& body) {
  if (auto message = orx::catch_errors(std::forward<Body>(body)))
    show_error(QString::fromStdString(*message));
}
