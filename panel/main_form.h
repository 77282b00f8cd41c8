#pragma once
// The program's one window, Main_Form of class TMain_Form. Its controls keep
// the names of the form (ui->Close_BitBtn, ui->PageControl1, ...); handlers are
// named after control and event and each runs inside the error boundary
// (guarded). Later parts of the window add their controls to main_form.ui and
// their handlers here.
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "automation/card_commands.h"
#include "automation/card_host_view.h"

class QFileDialog;
class QPrintDialog;
class QPrinter;
class QStyleOptionViewItem;
class QSystemTrayIcon;
class QTimer;

namespace Ui {
class TMain_Form;
}

namespace orx {

class CommandFileWatcher;
class CommandServer;
class SegmentGridModel;
struct SegmentStore;
struct CardModel;
struct CardView;

// What the mode decision reads: the executable's full path and the number of
// command-line arguments after the program name.
struct ProgramStart {
  QString executable_path;
  int argument_count = 0;
  // Whether the command-file poll may be woken by file notifications; false
  // leaves only CMD_Timer, as on a file system that has none.
  bool file_notifications = true;
};

// Indicator files that tell other programs an instance runs.
inline constexpr const char* GUI_RUNNING_FILE = "Orx_GUI_Running.txt";
inline constexpr const char* CMD_RUNNING_FILE = "Orx_CMD_Running.txt";
inline constexpr const char* EXAMPLE_SCRIPT_FILE = "test.txt";
// The default segment table: loaded at start, saved by Close and by every download.
inline constexpr const char* DEFAULT_SEGMENT_TABLE_PATH = "MSeg_Default.txt";

}  // namespace orx

class TMain_Form : public QWidget {
  Q_OBJECT

 public:
  // `card` is where command-file lines go (the card library in the program);
  // `card_views` answers the cards' state in the reply to each command file
  // (none reported when null).
  TMain_Form(orx::ProgramStart start, orx::CardCommands& card,
             orx::CardViewSource* card_views = nullptr, QWidget* parent = nullptr);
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

  // ---- Board detection, clock/trigger/run controls, Make WFM and Load File ----
  // Definitions: panel/board_detection.cpp, panel/clock_run_controls.cpp,
  // panel/waveform_buttons.cpp. Every handler runs inside `guarded` and does
  // nothing when no card is selected. The twins on the Multi-Segment tab
  // (RUN_BitBtn1, Trigger_BitBtn1, CH1_RadioButton, CH2_RadioButton) are
  // looked up by name and connected in connect_board_and_run_controls(), so
  // that tab places them without connecting them again.

  // The card every handler acts on: Board_Number_ComboBox's index + 1, 0 when
  // no item is selected.
  int selected_card() const;

  // Board detection and the card commands of the USB_Diag and Debug tabs.
  void Reset_Board_BitBtnClick();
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
  void Orx_SerNum_ButtonClick();

  // Clock, trigger and run. `sender` Set_Clock_Rate_Button takes the custom
  // target; any other sender takes the preset list's text.
  void Set_Clock_Rate_ButtonClick(QObject* sender);
  // Stops a playing card ("STOP" shown) or starts a stopped one ("RUN" shown).
  // Callers that download stop around their work: if run_caption() is "STOP",
  // call it before and again after.
  void RUN_BitBtnClick();
  QString run_caption() const;
  void Auto_Start_RadioButtonChange();
  void Ext_Trigger_RadioButtonChange();
  void Timed_Trigger_RadioButtonChange();
  void Loop_Count_ComboBoxChange();
  void Trigger_BitBtnClick();
  void Timer1Timer();
  void PWR_DWN_BitBtnClick();
  void Ext_10MHz_Clock_RadioButtonChange();
  void RZ_CheckBoxChange();
  void CH1_Win_Adj_ComboBoxChange();
  void CH2_Win_Adj_ComboBoxChange();
  void Place_MRK2_ComboBoxChange();
  void Debug_MKR2_CheckBoxChange();

  // The two single-segment downloads.
  void Make_WFM_BitBtnClick();
  void Load_WFM_File_BitBtnClick();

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

  QTimer* Timer1;          // timed trigger, 10 ms
  QFileDialog* OpenDialog1;  // Load File's dialog, filter "*.txt"
  // Seams the tests replace: the timed trigger's sleep on the GUI thread, and
  // the Load File dialog (an empty path means cancelled).
  std::function<void(std::uint32_t ms)> trigger_sleep;
  std::function<QString()> choose_waveform_file;
  // The D/A rate the time axis of the waveform preview is drawn at.
  double preview_clock_hz() const { return preview_clock_hz_; }
  // ---- end of board detection, clock/trigger/run, Make WFM and Load File ----

  // ==== The segment table, the diagnostics tab and the calibration editor ====
  // (panel/segment_table_view.cpp, panel/diagnostics.cpp,
  // panel/calibration_editor.cpp)

  // Form creation: the segment table's defaults, then "MSeg_Default.txt" when
  // it exists. A damaged default file is reported once the window shows.
  void FormCreate();

  // The multi-segment tab.
  void MSEG_StringGridClick();
  void MSEG_StringGridEditingDone();
  void MSEG_StringGridPrepareCanvas(int col, int row, QStyleOptionViewItem& option);
  void Clear_Segs_BitBtnClick();
  void Save_Segs_BitBtnClick();
  void Load_Segs_BitBtnClick();
  void Download_SEGS_BitBtnClick();
  void Test_MSegments_BitBtnClick();
  // The two table operations (always design, position and content). Saving
  // replaces the file atomically; both throw FileError on failure.
  void save_segment_table_to(const std::string& path);
  void load_segment_table_from(const std::string& path);
  orx::SegmentGridModel& segment_grid() { return *mseg_model_; }
  // The window segment store of the last download (reserved for the run).
  const orx::SegmentStore& segment_store() const { return *segment_store_; }

  // The diagnostics tab and the debug tab's test writes.
  void Reset_FPGA_ButtonClick();
  void WR_ButtonClick();
  void Read_Regs_ButtonClick();
  void FIFO_Status_ButtonClick();
  void Clear_Screen_ButtonClick();
  void Write_SegCode_BitBtnClick();
  void Write_QDR_BitBtnClick();
  void Printer_Dialog_Test_ButtonClick();
  QPrintDialog* PrinterSetupDialog1 = nullptr;  // made at the first use

  // The calibration offset editor and its hidden switch.
  void USB_Diag_PanelClick();
  void Test_ComboBoxChange();
  void Offset_ComboBoxChange();
  void Update_Offset_ButtonClick();
  void Save_Offset_ButtonClick();

  // The dialogs these handlers open. Each defaults to the real dialog; tests
  // put their own answers here.
  struct TableDialogs {
    // OpenDialog1 / SaveDialog1 with a Qt filter: the chosen full path, or ""
    // when the user cancels.
    std::function<QString(const QString& filter)> open_file;
    std::function<QString(const QString& filter)> save_file;
    // A Yes/No confirmation box; true for Yes.
    std::function<bool(const QString& title, const QString& text)> confirm;
    // A message box that does not block the event loop.
    std::function<void(const QString& text)> message;
  } table_dialogs;
  // ==== end of the segment table, diagnostics and calibration editor ====

  // The card count of the last detection or start-up.
  int NumCards = 0;

  Ui::TMain_Form* ui;
  QTimer* CMD_Timer;
  // Runs CMD_TimerTimer as soon as a command file arrives; starts and stops
  // CMD_Timer, its safety net, with it.
  orx::CommandFileWatcher* CMD_Watcher;
  QSystemTrayIcon* TrayIcon1;

 Q_SIGNALS:
  // The close operation has run FormClose: the program is to end.
  void closed();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  // Connects and sets up the controls of the block above (called by the constructor).
  void connect_board_and_run_controls();
  void connect_board_controls();  // board_detection.cpp
  // The window takes the shape of card 1's model (texts, presets, buttons).
  void configure_for_model(const orx::CardModel& model);
  const orx::CardModel& window_model() const;  // card 1's model
  // Shows the calibration notice when the card's calibration is missing or a placeholder.
  void show_calibration_notice(const orx::CardView& card);
  // The USB_Diag open and close commands: time the call, report success or
  // status; true when the call succeeded.
  bool run_driver_command(const char* name, std::uint32_t (*call)(std::int32_t),
                          const char* success_text);
  // After a successful open: the driver's word on the card's USB chip
  // configuration, when it found something wrong.
  void add_chip_configuration_line(int card);
  QString show_open_dialog();     // choose_waveform_file of the program
  void set_preview_clock(double hz);
  double preview_clock_hz_ = 2.0e9;
  // Nesting depth of `guarded`: only the outermost boundary reports, so an error
  // in a handler called by another ends the whole action.
  int guard_depth_ = 0;

  // Start-up's hand-over to the cards: counts them and, when there are any,
  // selects card 1 and runs board detection (Reset_Board_BitBtnClick).
  void detect_boards_at_start();

  // Segment table, diagnostics and calibration editor (see above).
  void bind_table_diag_cal_controls();
  void bind_diagnostics_controls();
  void bind_calibration_editor_controls();
  void refresh_segment_grid_view();
  void capture_segment_grid_view();
  orx::SegmentGridModel* mseg_model_ = nullptr;
  std::unique_ptr<orx::SegmentStore> segment_store_;
  std::unique_ptr<QPrinter> printer_;
  std::string form_create_error_;

  orx::ProgramStart start_;
  orx::CardCommands& card_;
  // Takes, runs and answers the command file (CMD_TimerTimer).
  std::unique_ptr<orx::CommandServer> command_server_;
  Mode mode_ = Mode::Starting;
  bool first_show_seen_ = false;
};

#include "panel/error_boundary.h"

template <class Body>
void TMain_Form::guarded(Body&& body) {
  if (guard_depth_ > 0) {  // inside another handler: its boundary reports
    body();
    return;
  }
  ++guard_depth_;
  auto message = orx::catch_errors(std::forward<Body>(body));
  --guard_depth_;
  if (message) show_error(QString::fromStdString(*message));
}
