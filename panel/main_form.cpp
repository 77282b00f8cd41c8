#include "panel/main_form.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QShowEvent>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTimer>

#include "panel/file_dialog_folder.h"
#include "panel/keyboard_access.h"
#include "panel/window_fit.h"
#include "panel/single_segment_column.h"
#include "ui_main_form.h"

namespace {

// The program's own icon: a sine period on a dark blue tile.
QIcon program_icon() {
  QPixmap pixmap(64, 64);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(QColor(0, 40, 110));
  p.setPen(Qt::NoPen);
  p.drawRoundedRect(2, 2, 60, 60, 10, 10);
  QPainterPath wave;
  wave.moveTo(8, 32);
  wave.cubicTo(18, 4, 22, 4, 32, 32);
  wave.cubicTo(42, 60, 46, 60, 56, 32);
  p.setPen(QPen(QColor(255, 220, 0), 5));
  p.setBrush(Qt::NoBrush);
  p.drawPath(wave);
  return QIcon(pixmap);
}

}  // namespace

TMain_Form::TMain_Form(orx::ProgramStart start, orx::CardCommands& card, orx::CardViewSource* card_views,
                       QWidget* parent)
    : QWidget(parent), ui(new Ui::TMain_Form), OpenDialog1(nullptr), TrayIcon1(new QSystemTrayIcon(this)) {
  ui->setupUi(this);
  // System menu, minimize and the close box; maximize too, since a larger
  // window gives the waveform view more room (window_fit.h).
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
  // 800 x 620 where the screen has room; scrolling contents where it has not.
  orx::make_form_fit_screens(*this);
  orx::fit_to_screen(*this);
  const QIcon icon = program_icon();
  setWindowIcon(icon);

  // The two service pages have no tab until the service panel shows them.
  ui->PageControl1->setTabVisible(ui->PageControl1->indexOf(ui->USB_Diag_TabSheet), false);
  ui->PageControl1->setTabVisible(ui->PageControl1->indexOf(ui->Debug_TabSheet), false);
  ui->PageControl1->setCurrentWidget(ui->Single_Segment_TabSheet);
  orx::arrange_single_segment_column(*ui);

  TrayIcon1->setObjectName("TrayIcon1");
  TrayIcon1->setIcon(icon);
  TrayIcon1->setToolTip("Velmar API Running - Double Click to Close");

  const QString program_name = QFileInfo(start.executable_path).fileName();
  const bool hidden_start = start.hidden_start;
  errors_ = std::make_unique<orx::ErrorReport>(*this, *TrayIcon1, program_name);
  context_ = std::make_unique<orx::FormContext>(
      orx::FormContext{*this, program_name, *ui, *errors_, [this]() -> QFileDialog& { return open_dialog(); }, card});
  const orx::FormContext& form = *context_;
  clock_run_ = new orx::ClockRunControls(form, this);
  board_detection_ = new orx::BoardDetection(form, *clock_run_, start.simulated_cards, this);
  single_segment_ = new orx::SingleSegmentGroup(form, *clock_run_, this);
  segment_table_ = new orx::SegmentTableTab(form, *clock_run_, this, /*view_later=*/hidden_start);
  diagnostics_ = new orx::DiagnosticsTab(form, this);
  debug_tab_ = new orx::DebugTab(form, *board_detection_, this);
  calibration_editor_ = new orx::CalibrationEditor(form, *clock_run_, this);
  life_cycle_ = new orx::LifeCycle(form, std::move(start), card_views, *TrayIcon1, *board_detection_,
                                   *segment_table_, this);
  card_display_ = new orx::SelectedCardDisplay(form, *clock_run_, this);
  // After every click, tick and command file the window reads the card again.
  errors_->after_each_entry = [this] { card_display_->refresh(); };
  connect(life_cycle_, &orx::LifeCycle::command_file_ran, card_display_,
          &orx::SelectedCardDisplay::follow_next_refresh);
  segment_table_->FormCreate();
  // A new action starts on a clean status line.
  orx::set_up_keyboard_access(*ui, *this, *errors_, [this] { ui->Status_Label->clear(); });
  if (!hidden_start) dress_for_screen();
}

TMain_Form::~TMain_Form() {
  release_roles();
  delete ui;
}

void TMain_Form::release_roles() {
  if (!clock_run_) return;  // released before
  // The roles hold references into the form; they go before it.
  errors_->after_each_entry = nullptr;
  const auto drop = [](auto*& role) {
    delete role;
    role = nullptr;
  };
  drop(card_display_);
  drop(life_cycle_);
  drop(calibration_editor_);
  drop(debug_tab_);
  drop(diagnostics_);
  drop(segment_table_);
  drop(single_segment_);
  drop(board_detection_);
  drop(clock_run_);
}

void TMain_Form::start() {
  if (!life_cycle_->serves_hidden()) {
    show();
    return;
  }
  first_show_seen_ = true;
  QTimer::singleShot(0, life_cycle_, &orx::LifeCycle::FormShow);
}

void TMain_Form::setVisible(bool visible) {
  if (visible) dress_for_screen();
  QWidget::setVisible(visible);
}

void TMain_Form::dress_for_screen() {
  if (dressed_ || !diagnostics_) return;
  dressed_ = true;
  diagnostics_->dress_memo();
  segment_table_->attach_view();
}

QFileDialog& TMain_Form::open_dialog() {
  if (!OpenDialog1) {
    OpenDialog1 = new QFileDialog(this);
    OpenDialog1->setObjectName("OpenDialog1");
    OpenDialog1->setNameFilters(orx::filters_with_all_files(orx::WAVEFORM_FILE_FILTER));
    OpenDialog1->setFileMode(QFileDialog::ExistingFile);
    OpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
    orx::stop_watching_folder(*OpenDialog1);
  }
  return *OpenDialog1;
}

void TMain_Form::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (first_show_seen_) return;
  first_show_seen_ = true;
  // After the show has finished: API mode hides the window again, which must
  // not happen in the middle of showing it.
  QTimer::singleShot(0, life_cycle_, &orx::LifeCycle::FormShow);
}

void TMain_Form::closeEvent(QCloseEvent* event) {
  // Only Close saves the table; every other way out closes at once, whatever
  // the table holds: no question may keep a told program from ending.
  life_cycle_->FormClose();
  event->accept();
  Q_EMIT closed();
}
