#include "panel/life_cycle.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "automation/command_server.h"
#include "automation/interpreter.h"
#include "automation/server_lock.h"
#include "card/card_commands.h"
#include "card/registers.h"
#include "common/atomic_file.h"
#include "common/notice.h"
#include "common/orx_error.h"
#include "panel/board_detection.h"
#include "panel/command_file_watcher.h"
#include "panel/error_report.h"
#include "panel/program_start.h"
#include "panel/segment_table_tab.h"
#include "panel/window_notices.h"
#include "ui_main_form.h"

namespace orx {

namespace {

namespace fs = std::filesystem;

bool file_exists(const char* name) {
  std::error_code ec;
  return fs::exists(name, ec);
}

void create_empty_file(const char* name) {
  std::FILE* f = std::fopen(name, "wb");
  if (!f) throw FileError(std::string("Unable to create file \"") + name + "\": " + std::strerror(errno));
  std::fclose(f);
}

void delete_if_exists(const char* name) {
  if (!file_exists(name)) return;
  std::error_code ec;
  fs::remove(name, ec);
  if (ec) throw FileError(std::string("Unable to delete file \"") + name + "\": " + ec.message());
}

}  // namespace

LifeCycle::LifeCycle(const FormContext& form, ProgramStart start, CardViewSource* card_views,
                     QSystemTrayIcon& tray, BoardDetection& boards, SegmentTableTab& segment_table,
                     QObject* parent)
    : QObject(parent),
      CMD_Timer(new QTimer(this)),
      CMD_Watcher(new CommandFileWatcher(CMD_Timer, start.file_notifications, this)),
      form_(form),
      start_(std::move(start)),
      tray_(tray),
      boards_(boards),
      segment_table_(segment_table),
      command_server_(std::make_unique<CommandServer>(form.cards, card_views)) {
  CMD_Timer->setObjectName("CMD_Timer");
  CMD_Timer->setInterval(COMMAND_SAFETY_POLL_MS);
  connect_controls();
}

LifeCycle::~LifeCycle() = default;

void LifeCycle::connect_controls() {
  Ui::TMain_Form& ui = form_.ui;
  connect(CMD_Timer, &QTimer::timeout, this, [this] { poll(PollCause::Safety); });
  connect(CMD_Watcher, &CommandFileWatcher::poll_due, this, [this] { poll(PollCause::Arrival); });
  connect(CMD_Watcher, &CommandFileWatcher::notifications_unavailable, this, [](const QString& why) {
    send_notice("no file notifications (" + why.toStdString() + "); command files are looked for every " +
                std::to_string(COMMAND_SAFETY_POLL_MS) + " ms");
  });
  connect(ui.Close_BitBtn, &QPushButton::clicked, this, &LifeCycle::Close_BitBtnClick);
  connect(ui.Script_CheckBox, &QCheckBox::toggled, this, &LifeCycle::Script_CheckBoxChange);
  connect(ui.Run_Script_BitBtn, &QPushButton::clicked, this, &LifeCycle::Run_Script_BitBtnClick);
  connect(&tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
    if (r == QSystemTrayIcon::DoubleClick) TrayIcon1DblClick();
  });
}

void LifeCycle::close_all_cards() {
  form_.window.hide();
  const int n = form_.cards.GetNumCards();
  if (n < 1 || n > MAX_CARDS) return;
  for (int card = 1; card <= n; ++card) form_.cards.Close(card);  // statuses are not looked at
}

bool LifeCycle::serves_hidden() const {
  return start_.argument_count > 0 &&
         executable_name_passes(QFileInfo(start_.executable_path).fileName().toStdString());
}

void LifeCycle::show_notices() {
  if (start_.notices) start_.notices->show_in(form_);
}

void LifeCycle::FormShow() {
  form_.errors.guard([this] {
    Ui::TMain_Form& ui = form_.ui;
    const QString name = QFileInfo(start_.executable_path).fileName();
    QString caption = "  " + start_.executable_path;
    if (start_.simulated_cards) caption += SIMULATED_CAPTION_SUFFIX;
    form_.window.setWindowTitle(caption);
    if (start_.stand_in_card) form_.show_status(NO_CARD_ON_BUS_TEXT);
    if (!executable_name_passes(name.toStdString())) {
      mode_ = Mode::Idle;
      show_notices();
      // Said, so that a copy under another name is not taken for a server
      // that has found no card.
      const std::string why = name_test_failure_text(name.toStdString(), start_.argument_count > 0);
      send_notice(why);
      form_.show_status(QString::fromStdString(why));
      return;
    }
    form_.cards.SetDescription("orx2500");
    if (start_.argument_count == 0) {
      mode_ = Mode::Window;
      ui.Orx2500_Label->setText(ui.Orx2500_Label->text() + " (64-bit)");
      ui.Diag_Memo->clear();
      show_notices();
      boards_.detect_at_start();
      if (boards_.NumCards <= 0) {
        form_.add_memo_line("");
        form_.add_memo_line("No Orx cards found.");
      }
      if (!file_exists(GUI_RUNNING_FILE)) create_empty_file(GUI_RUNNING_FILE);
      return;
    }
    mode_ = Mode::Api;
    try {
      start_api_mode();
    } catch (...) {
      // A start-up that stops here leaves the window on screen with the
      // error, whether or not it was shown before.
      form_.window.show();
      throw;
    }
    form_.window.hide();
    start_serving();
    tray_.show();
  });
}

void LifeCycle::start_api_mode() {
  // With the folder's lock held, a leftover indicator file was left by a
  // server that died (a second one would not have got the lock): the cards
  // are detected and initialized as if it were absent.
  const bool left_by_dead_server = start_.server_lock_held && file_exists(CMD_RUNNING_FILE);
  if (left_by_dead_server)
    send_notice(std::string("\"") + CMD_RUNNING_FILE +
                "\" was left by an automation server that did not stop cleanly; the cards are "
                "detected and initialized anew");
  // The spool is there before the indicator file: a client that sees the
  // server running finds the way in that serves any number of clients.
  open_spool();
  if (start_.server_lock_held) command_server_->remove_own_leftovers();
  if (!file_exists(CMD_RUNNING_FILE) || left_by_dead_server) {
    if (!file_exists(CMD_RUNNING_FILE)) create_empty_file(CMD_RUNNING_FILE);
    form_.ui.Diag_Memo->clear();
    show_notices();
    detect_cards_for_serving();
  } else {
    show_notices();
  }
}

void LifeCycle::open_spool() {
  const std::string why = command_server_->open_spool();
  if (!why.empty()) send_notice(why);
}

void LifeCycle::detect_cards_for_serving() {
  // One card the detection cannot make sense of (a serial number that is no
  // number) must not keep the others from being served.
  try {
    boards_.detect_at_start();
  } catch (const std::exception& e) {
    const std::string why = std::string("card detection at start stopped: ") + e.what() +
                            "; serving with the cards detected so far";
    send_notice(why);
    command_server_->add_start_note(why);
  }
  if (boards_.NumCards <= 0)
    send_notice("no Orx card found; command files can still open a card attached later");
}

void LifeCycle::start_serving() {
  if (!command_server_->spool_open()) open_spool();
  CMD_Watcher->start();
}

void LifeCycle::FormClose() {
  form_.errors.guard([this] {
    close_all_cards();
    delete_if_exists(GUI_RUNNING_FILE);
    delete_if_exists(CMD_RUNNING_FILE);
  });
}

void LifeCycle::Close_BitBtnClick() {
  bool saved = false;
  form_.errors.guard([this, &saved] {
    // The table is saved first: when "MSeg_Default.txt" cannot be written the
    // error is shown, the window stays open and the cards stay as they are, so
    // the user learns of it instead of losing the table unseen.
    segment_table_.save_segment_table_to(DEFAULT_SEGMENT_TABLE_PATH);
    saved = true;
    close_all_cards();
  });
  if (saved) form_.window.close();
}

void LifeCycle::TrayIcon1DblClick() { form_.window.close(); }

void LifeCycle::Script_CheckBoxChange() {
  form_.errors.guard([this] {
    const bool on = form_.ui.Script_CheckBox->isChecked();
    if (on) {
      script_lock_ = std::make_unique<ServerLock>();
      if (!script_lock_->held()) {
        const std::string why = script_lock_->error();
        script_lock_.reset();
        QSignalBlocker quiet(form_.ui.Script_CheckBox);
        form_.ui.Script_CheckBox->setChecked(false);
        form_.ui.Run_Script_BitBtn->setEnabled(false);
        throw FileError("script mode stays off: " + why);
      }
      start_serving();
    } else {
      CMD_Watcher->stop();
      script_lock_.reset();
    }
    form_.ui.Run_Script_BitBtn->setEnabled(on);
  });
}

void LifeCycle::Run_Script_BitBtnClick() {
  form_.errors.guard([] {
    // A failed copy (no "test.txt") is ignored; the next poll runs the copy.
    // The copy is written aside and renamed into place: a copy that fails
    // part-way (a full disk) must not leave half a script for the poll to run.
    std::ifstream in(EXAMPLE_SCRIPT_FILE, std::ios::binary);
    if (!in) return;
    std::ostringstream script;
    script << in.rdbuf();
    if (in.bad()) return;
    try {
      write_file_atomically(COMMAND_FILE_NAME, script.str(), /*durable=*/true, /*follow_link=*/false);
    } catch (const FileError&) {
      return;
    }
    std::error_code ec;
    const auto time = fs::last_write_time(EXAMPLE_SCRIPT_FILE, ec);
    if (!ec) fs::last_write_time(COMMAND_FILE_NAME, time, ec);
  });
}

void LifeCycle::CMD_TimerTimer() { poll(PollCause::Arrival); }

void LifeCycle::poll(PollCause cause) {
  // The spool's arrivals in the order the notifications named them.
  command_server_->set_announcing(CMD_Watcher->spool_notifying());
  if (CMD_Watcher->take_lost()) command_server_->need_listing();
  for (std::string& name : CMD_Watcher->take_arrivals()) command_server_->announce(std::move(name));
  // The server reports a file that keeps failing the same way only once.
  const PollOutcome outcome = command_server_->poll(cause);
  for (const std::string& message : outcome.errors) form_.errors.show_error(QString::fromStdString(message));
  if (outcome.result != PollResult::NoFile) Q_EMIT command_file_ran();
  // A command file may have started, stopped or reloaded the selected card.
  form_.errors.entry_done();
  if (outcome.result == PollResult::Unload) form_.window.close();
}

}  // namespace orx
