#pragma once
// The window's life cycle: the mode decision at the first show (window, API
// or idle), the running-indicator files, the Close button and close
// operation, the tray icon of API mode, script mode and the command-file
// poll with its reply.
#include <QObject>
#include <QString>
#include <memory>

#include "automation/card_host_view.h"
#include "automation/command_server.h"
#include "panel/form_context.h"

class QSystemTrayIcon;
class QTimer;

namespace orx {

class BoardDetection;
class CommandFileWatcher;
class CommandServer;
class ServerLock;
class SegmentTableTab;
class WindowNotices;

// What the mode decision reads: the executable's full path and the number of
// command-line arguments after the program name.
struct ProgramStart {
  QString executable_path;
  int argument_count = 0;
  // Whether the command-file poll may be woken by file notifications; false
  // leaves only CMD_Timer, as on a file system that has none.
  bool file_notifications = true;
  // The cards are the simulator's: the window's caption and model text say so.
  bool simulated_cards = false;
  // No card of the family was on the USB bus and a simulated one stands in:
  // the status line says so, with what to check.
  bool stand_in_card = false;
  // The notices of the run, which the window shows from its first show on;
  // none: the window shows no notices (API mode leaves them on standard error).
  WindowNotices* notices = nullptr;
  // The program holds the folder's server lock (API mode takes it before
  // anything else): an "Orx_CMD_Running.txt" found then was left by a server
  // that died, not by one still running.
  bool server_lock_held = false;
  // The program as API mode starts it (TMain_Form::start): its window is never
  // shown unless start-up fails, so what only a window on screen needs (the
  // memo's font) is made at its first show, should one come.
  bool hidden_start = false;
};

// Indicator files that tell other programs an instance runs.
inline constexpr const char* GUI_RUNNING_FILE = "Orx_GUI_Running.txt";
inline constexpr const char* CMD_RUNNING_FILE = "Orx_CMD_Running.txt";
inline constexpr const char* EXAMPLE_SCRIPT_FILE = "test.txt";

// What the window's caption adds while the cards are simulated.
inline constexpr const char* SIMULATED_CAPTION_SUFFIX = "  [SIMULATED CARD]";
// The status line when the simulated card stands in for a missing one.
inline constexpr const char* NO_CARD_ON_BUS_TEXT =
    "No Orx card found on the USB bus: a SIMULATED card stands in. "
    "Check the udev rule 60-orx2500.rules.";

class LifeCycle : public QObject {
  Q_OBJECT

 public:
  // Command-file lines go to the window's cards (form.cards); `card_views`
  // answers the cards' state in the reply to each command file (none reported
  // when null).
  LifeCycle(const FormContext& form, ProgramStart start, CardViewSource* card_views,
            QSystemTrayIcon& tray, BoardDetection& boards, SegmentTableTab& segment_table,
            QObject* parent = nullptr);
  ~LifeCycle() override;

  enum class Mode { Starting, Idle, Window, Api };
  Mode mode() const { return mode_; }
  // API mode is coming (arguments, and a name that passes): FormShow may run
  // without the window ever being shown.
  bool serves_hidden() const;

  // ---- handlers ----
  // FormShow runs once, after the first show; FormClose is the close
  // operation's (the window's closeEvent).
  void FormShow();
  void FormClose();
  void Close_BitBtnClick();
  void TrayIcon1DblClick();
  void Script_CheckBoxChange();
  void Run_Script_BitBtnClick();
  void CMD_TimerTimer();
  // One poll; the safety timer's sees files no notification announced.
  void poll(PollCause cause);

  QTimer* CMD_Timer;

 Q_SIGNALS:
  // A command file ran to its end (before the window reads the cards again).
  void command_file_ran();

 public:
  // Runs CMD_TimerTimer as soon as a command file arrives; starts and stops
  // CMD_Timer, its safety net, with it.
  CommandFileWatcher* CMD_Watcher;

 private:
  void connect_controls();
  // Hides the window and closes every card the library counts (statuses not looked at).
  void close_all_cards();
  // Diag_Memo gets the notices so far and each one after.
  void show_notices();
  // Starts serving command files: the spool opened, the watcher started.
  void start_serving();
  // Opens (makes) the spool folder, saying why when it cannot be served.
  void open_spool();
  // API mode's first show up to hiding the window: the spool, the indicator
  // file and the cards.
  void start_api_mode();
  // Start-up detection in API mode; an error in it is said and serving goes on.
  void detect_cards_for_serving();

  FormContext form_;
  ProgramStart start_;
  QSystemTrayIcon& tray_;
  BoardDetection& boards_;
  SegmentTableTab& segment_table_;
  // Takes, runs and answers the command file (CMD_TimerTimer).
  std::unique_ptr<CommandServer> command_server_;
  // Script mode's hold on the folder, as an API-mode server has: two servers
  // in one folder would race for every command file.
  std::unique_ptr<ServerLock> script_lock_;
  Mode mode_ = Mode::Starting;
};

}  // namespace orx
