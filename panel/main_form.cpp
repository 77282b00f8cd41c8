#include "panel/main_form.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPrintDialog>
#include <QPrinter>
#include <QScreen>
#include <QShowEvent>
#include <QSystemTrayIcon>
#include <QTextCursor>
#include <QTimer>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "automation/command_server.h"
#include "automation/interpreter.h"
#include "card/registers.h"
#include "card/usb_link.h"
#include "common/atomic_file.h"
#include "common/orx_error.h"
#include "panel/command_file_watcher.h"
#include "panel/segment_grid.h"
#include "ui_main_form.h"

namespace {

namespace fs = std::filesystem;

bool file_exists(const char* name) {
  std::error_code ec;
  return fs::exists(name, ec);
}

void create_empty_file(const char* name) {
  std::FILE* f = std::fopen(name, "wb");
  if (!f) throw orx::FileError(std::string("Unable to create file \"") + name + "\": " + std::strerror(errno));
  std::fclose(f);
}

void delete_if_exists(const char* name) {
  if (!file_exists(name)) return;
  std::error_code ec;
  fs::remove(name, ec);
  if (ec) throw orx::FileError(std::string("Unable to delete file \"") + name + "\": " + ec.message());
}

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

TMain_Form::TMain_Form(orx::ProgramStart start, orx::CardCommands& card,
                       orx::CardViewSource* card_views, QWidget* parent)
    : QWidget(parent),
      ui(new Ui::TMain_Form),
      CMD_Timer(new QTimer(this)),
      CMD_Watcher(new orx::CommandFileWatcher(CMD_Timer, start.file_notifications, this)),
      TrayIcon1(new QSystemTrayIcon(this)),
      start_(std::move(start)),
      card_(card),
      command_server_(std::make_unique<orx::CommandServer>(card, card_views)) {
  ui->setupUi(this);
  // Fixed single border with system menu, minimize and the close box only.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  setFixedSize(800, 620);
  if (QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
  const QIcon icon = program_icon();
  setWindowIcon(icon);

  // The two service pages have no tab until the service panel shows them.
  ui->PageControl1->setTabVisible(ui->PageControl1->indexOf(ui->USB_Diag_TabSheet), false);
  ui->PageControl1->setTabVisible(ui->PageControl1->indexOf(ui->Debug_TabSheet), false);
  ui->PageControl1->setCurrentWidget(ui->Single_Segment_TabSheet);

  CMD_Timer->setObjectName("CMD_Timer");
  CMD_Timer->setInterval(orx::COMMAND_SAFETY_POLL_MS);
  TrayIcon1->setObjectName("TrayIcon1");
  TrayIcon1->setIcon(icon);
  TrayIcon1->setToolTip("Velmar API Running - Double Click to Close");

  connect_board_and_run_controls();
  connect(CMD_Timer, &QTimer::timeout, this, &TMain_Form::CMD_TimerTimer);
  connect(CMD_Watcher, &orx::CommandFileWatcher::poll_due, this, &TMain_Form::CMD_TimerTimer);
  connect(CMD_Watcher, &orx::CommandFileWatcher::notifications_unavailable, this, [](const QString& why) {
    std::cerr << orx::error_line("no file notifications (" + why.toStdString() + "); command files are looked for every " +
                                 std::to_string(orx::COMMAND_SAFETY_POLL_MS) + " ms")
              << std::endl;
  });
  connect(ui->Close_BitBtn, &QPushButton::clicked, this, &TMain_Form::Close_BitBtnClick);
  connect(ui->Script_CheckBox, &QCheckBox::toggled, this, &TMain_Form::Script_CheckBoxChange);
  connect(ui->Run_Script_BitBtn, &QPushButton::clicked, this, &TMain_Form::Run_Script_BitBtnClick);
  connect(TrayIcon1, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
    if (r == QSystemTrayIcon::DoubleClick) TrayIcon1DblClick();
  });

  bind_table_diag_cal_controls();
  FormCreate();
}

TMain_Form::~TMain_Form() { delete ui; }

void TMain_Form::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (first_show_seen_) return;
  first_show_seen_ = true;
  // After the show has finished: API mode hides the window again, which must
  // not happen in the middle of showing it.
  QTimer::singleShot(0, this, &TMain_Form::FormShow);
}

void TMain_Form::closeEvent(QCloseEvent* event) {
  FormClose();
  event->accept();
  Q_EMIT closed();
}

void TMain_Form::FormShow() {
  guarded([this] {
    const QString name = QFileInfo(start_.executable_path).fileName();
    setWindowTitle("  " + start_.executable_path);
    if (!name.contains("orx2500", Qt::CaseSensitive)) {
      mode_ = Mode::Idle;
      return;
    }
    orx::Orx2500_SetDescription("orx2500");
    if (start_.argument_count == 0) {
      mode_ = Mode::Window;
      ui->Orx2500_Label->setText(ui->Orx2500_Label->text() + " (64-bit)");
      ui->Diag_Memo->clear();
      detect_boards_at_start();
      if (NumCards <= 0) {
        add_memo_line("");
        add_memo_line("No Orx cards found.");
      }
      if (!file_exists(orx::GUI_RUNNING_FILE)) create_empty_file(orx::GUI_RUNNING_FILE);
      return;
    }
    mode_ = Mode::Api;
    if (!file_exists(orx::CMD_RUNNING_FILE)) {
      create_empty_file(orx::CMD_RUNNING_FILE);
      ui->Diag_Memo->clear();
      detect_boards_at_start();
    }
    hide();
    CMD_Watcher->start();
    TrayIcon1->show();
  });
}

void TMain_Form::detect_boards_at_start() {
  NumCards = orx::Orx2500_GetNumCards();
  if (NumCards > 0) {
    ui->Board_Number_ComboBox->setEnabled(true);
    ui->Board_Number_ComboBox->setCurrentIndex(0);
    Reset_Board_BitBtnClick();
  }
}

void TMain_Form::add_memo_line(const QString& line) {
  QTextCursor end(ui->Diag_Memo->document());
  end.movePosition(QTextCursor::End);
  end.insertText(line + "\n");
}

void TMain_Form::FormClose() {
  guarded([this] {
    hide();
    const int n = orx::Orx2500_GetNumCards();
    if (n >= 1 && n <= orx::MAX_CARDS) {
      for (int card = 1; card <= n; ++card) card_.Close(card);  // statuses are not looked at
    }
    delete_if_exists(orx::GUI_RUNNING_FILE);
    delete_if_exists(orx::CMD_RUNNING_FILE);
  });
}

void TMain_Form::Close_BitBtnClick() {
  // The table is saved first: when "MSeg_Default.txt" cannot be written the
  // error is shown, the window stays open and the cards stay as they are, so
  // the user learns of it instead of losing the table unseen.
  const auto failed = orx::catch_errors([this] { save_segment_table_to(orx::DEFAULT_SEGMENT_TABLE_PATH); });
  if (failed) {
    show_error(QString::fromStdString(*failed));
    return;
  }
  guarded([this] {
    hide();
    const int n = orx::Orx2500_GetNumCards();
    if (n >= 1 && n <= orx::MAX_CARDS) {
      for (int card = 1; card <= n; ++card) card_.Close(card);
    }
  });
  close();
}

void TMain_Form::TrayIcon1DblClick() { close(); }

void TMain_Form::Script_CheckBoxChange() {
  guarded([this] {
    const bool on = ui->Script_CheckBox->isChecked();
    if (on)
      CMD_Watcher->start();
    else
      CMD_Watcher->stop();
    ui->Run_Script_BitBtn->setEnabled(on);
  });
}

void TMain_Form::Run_Script_BitBtnClick() {
  guarded([] {
    // A failed copy (no "test.txt") is ignored; the next poll runs the copy.
    // The copy is written aside and renamed into place: a copy that fails
    // part-way (a full disk) must not leave half a script for the poll to run.
    std::ifstream in(orx::EXAMPLE_SCRIPT_FILE, std::ios::binary);
    if (!in) return;
    std::ostringstream script;
    script << in.rdbuf();
    if (in.bad()) return;
    try {
      orx::write_file_atomically(orx::COMMAND_FILE_NAME, script.str());
    } catch (const orx::FileError&) {
      return;
    }
    std::error_code ec;
    const auto time = fs::last_write_time(orx::EXAMPLE_SCRIPT_FILE, ec);
    if (!ec) fs::last_write_time(orx::COMMAND_FILE_NAME, time, ec);
  });
}

void TMain_Form::CMD_TimerTimer() {
  // The server reports a file that keeps failing the same way only once.
  const orx::PollOutcome outcome = command_server_->poll();
  for (const std::string& message : outcome.errors) show_error(QString::fromStdString(message));
  if (outcome.result == orx::PollResult::Unload) close();
}

void TMain_Form::show_error(const QString& message) {
  std::cerr << orx::error_line(message.toStdString()) << std::endl;
  if (isVisible()) {
    auto* box = new QMessageBox(QMessageBox::Critical, QFileInfo(start_.executable_path).fileName(),
                                message, QMessageBox::Ok, this);
    box->setObjectName("Error_MessageBox");
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->show();
  } else if (TrayIcon1->isVisible() && QSystemTrayIcon::isSystemTrayAvailable()) {
    TrayIcon1->showMessage("orx2500", message, QSystemTrayIcon::Critical);
  }
}
