#pragma once
// The program's one window, Main_Form of class TMain_Form. It builds the
// generated form (main_form.ui) and hands its controls to the role classes
// that own them:
//   BoardDetection      board selection and detection     (board_detection.h)
//   ClockRunControls    the clock, trigger and run strip  (clock_run_controls.h)
//   SingleSegmentGroup  Make WFM, Load File, the preview  (single_segment_group.h)
//   SegmentTableTab     the Multi-Segment tab             (segment_table_tab.h)
//   DiagnosticsTab      the USB_Diag tab's diagnostics    (diagnostics_tab.h)
//   DebugTab            the Debug tab                     (debug_tab.h)
//   CalibrationEditor   the hidden offset editor          (calibration_editor.h)
//   LifeCycle           start, close, tray, script mode   (life_cycle.h)
//   SelectedCardDisplay the selected card's state, shown  (selected_card_display.h)
// Each handler keeps the name of its control and event and is one Qt entry
// point with one error boundary (ErrorReport::guard).
#include <QWidget>
#include <memory>

#include "card/card_commands.h"
#include "automation/card_host_view.h"
#include "panel/board_detection.h"
#include "panel/calibration_editor.h"
#include "panel/clock_run_controls.h"
#include "panel/debug_tab.h"
#include "panel/diagnostics_tab.h"
#include "panel/error_report.h"
#include "panel/form_context.h"
#include "panel/life_cycle.h"
#include "panel/segment_table_tab.h"
#include "panel/selected_card_display.h"
#include "panel/single_segment_group.h"

class QFileDialog;
class QSystemTrayIcon;

namespace Ui {
class TMain_Form;
}

class TMain_Form : public QWidget {
  Q_OBJECT

 public:
  TMain_Form(orx::ProgramStart start, orx::CardCommands& card, orx::CardViewSource* card_views = nullptr,
             QWidget* parent = nullptr);
  ~TMain_Form() override;

  using Mode = orx::LifeCycle::Mode;
  Mode mode() const { return life_cycle_->mode(); }

  // The program's start: the window is shown and its first show runs
  // FormShow; API mode runs FormShow without showing it (the window would be
  // hidden again at once), so nothing of it is laid out, styled or drawn.
  void start();
  // The first show of a window started hidden makes what only a window on
  // screen needs first.
  void setVisible(bool visible) override;
  // Deletes the roles, which hold the program's files and locks (the reply
  // reserve, script mode's lock, the command-file watcher), before the
  // program leaves without taking the window apart (main.cpp).
  void release_roles();

  orx::BoardDetection& board_detection() { return *board_detection_; }
  orx::ClockRunControls& clock_run() { return *clock_run_; }
  orx::SingleSegmentGroup& single_segment() { return *single_segment_; }
  orx::SegmentTableTab& segment_table() { return *segment_table_; }
  orx::DiagnosticsTab& diagnostics() { return *diagnostics_; }
  orx::DebugTab& debug_tab() { return *debug_tab_; }
  orx::CalibrationEditor& calibration_editor() { return *calibration_editor_; }
  orx::LifeCycle& life_cycle() { return *life_cycle_; }
  orx::SelectedCardDisplay& card_display() { return *card_display_; }
  orx::ErrorReport& errors() { return *errors_; }
  const orx::FormContext& context() const { return *context_; }

  Ui::TMain_Form* ui;
  // Load File's dialog, waveform files (text and .npy): made when first
  // needed (API mode never shows it, and it is a good part of start-up).
  QFileDialog* OpenDialog1;  // null until then
  QFileDialog& open_dialog();
  QSystemTrayIcon* TrayIcon1;

 Q_SIGNALS:
  // The close operation has run FormClose: the program is to end.
  void closed();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  std::unique_ptr<orx::ErrorReport> errors_;
  std::unique_ptr<orx::FormContext> context_;
  // Owned by this window as QObject children, made in this order.
  orx::ClockRunControls* clock_run_;
  orx::BoardDetection* board_detection_;
  orx::SingleSegmentGroup* single_segment_;
  orx::SegmentTableTab* segment_table_;
  orx::DiagnosticsTab* diagnostics_;
  orx::DebugTab* debug_tab_;
  orx::CalibrationEditor* calibration_editor_;
  orx::LifeCycle* life_cycle_;
  orx::SelectedCardDisplay* card_display_;
  bool first_show_seen_ = false;
  // What only a window on screen needs has been made (dress_for_screen).
  bool dressed_ = false;
  void dress_for_screen();
};
