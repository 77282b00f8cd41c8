// The USB_Diag tab's diagnostics commands (reset, register write and
// read-out, queue status, clear).
#include "panel/diagnostics_tab.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "card/card_commands.h"
#include "common/orx_error.h"
#include "panel/diagnostics_text.h"
#include "panel/error_report.h"
#include "ui_main_form.h"

namespace orx {

namespace {

QString card_line(int card, const char* text) {
  return "Orx2500 #" + QString::number(card) + text;
}

}  // namespace

DiagnosticsTab::DiagnosticsTab(const FormContext& form, QObject* parent) : QObject(parent), form_(form) {
  connect_controls();
}

QFont memo_font() {
  // The system's fixed font, and whatever the machine has installed, a
  // request for fixed pitch: the font matcher then prefers a monospaced face.
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setStyleHint(QFont::Monospace, QFont::PreferMatch);
  font.setFixedPitch(true);
  return font;
}

void DiagnosticsTab::connect_controls() {
  Ui::TMain_Form& ui = form_.ui;
  // The memo holds its own name until start-up clears it.
  ui.Diag_Memo->setPlainText("Diag_Memo");

  using D = DiagnosticsTab;
  connect(ui.Reset_FPGA_Button, &QPushButton::clicked, this, &D::Reset_FPGA_ButtonClick);
  connect(ui.WR_Button, &QPushButton::clicked, this, &D::WR_ButtonClick);
  connect(ui.Read_Regs_Button, &QPushButton::clicked, this, &D::Read_Regs_ButtonClick);
  connect(ui.FIFO_Status_Button, &QPushButton::clicked, this, &D::FIFO_Status_ButtonClick);
  connect(ui.Clear_Screen_Button, &QPushButton::clicked, this, &D::Clear_Screen_ButtonClick);
}

void DiagnosticsTab::dress_memo() {
  // A fixed-width font keeps the register read-out's columns in line.
  form_.ui.Diag_Memo->setFont(memo_font());
}

void DiagnosticsTab::Reset_FPGA_ButtonClick() {
  form_.errors.guard([this] {
    form_.clear_memo_if_asked();
    const int card = form_.selected_card();
    if (card == 0) return;
    form_.add_memo_line("");
    const std::uint32_t status = form_.cards.Reset_FPGA(card);
    if (status == 0) {
      form_.add_memo_line(card_line(card, " Reset_FPGA Succeeded."));
      if (form_.cards.view(card).clock_unknown) form_.show_status(clock_unknown_text(card));
    } else
      form_.add_memo_line("Orx2500_Reset_FPGA Failed. Status = " + QString::number(status));
  });
}

void DiagnosticsTab::WR_ButtonClick() {
  form_.errors.guard([this] {
    form_.clear_memo_if_asked();
    const int card = form_.selected_card();
    if (card == 0) return;
    // The item index is the register number; a text edited into something
    // that is no item selects none (-1), which no register byte holds.
    const int item = form_.ui.FPGA_Regs_ComboBox->findText(form_.ui.FPGA_Regs_ComboBox->currentText(), Qt::MatchExactly);
    if (item < 0 || item > 255) throw RangeError(range_check_message());
    form_.add_memo_line("");
    const QString typed = form_.ui.FPGA_Reg_Edit->text();
    const std::uint32_t value = typed_register_value(typed.toStdString());
    const std::uint32_t status = form_.cards.Write_Reg(card, static_cast<std::uint8_t>(item), value);
    if (status == 0) {
      form_.add_memo_line(card_line(card, " Orx2500_Write_Reg Succeeded. $") + typed);
      if (form_.cards.view(card).clock_unknown) form_.show_status(clock_unknown_text(card));
    } else
      form_.add_memo_line("Orx2500_Write Failed. Status = " + QString::number(status));
  });
}

void DiagnosticsTab::Read_Regs_ButtonClick() {
  form_.errors.guard([this] {
    form_.clear_memo_if_asked();
    form_.add_memo_line("\n");
    // The selected card's shadows; with no card selected, card 1's.
    const int card = form_.selected_card() > 0 ? form_.selected_card() : 1;
    for (const std::string& line : register_readout_lines(form_.cards.view(card).shadows))
      form_.add_memo_line(QString::fromStdString(line));
  });
}

void DiagnosticsTab::FIFO_Status_ButtonClick() {
  form_.errors.guard([this] {
    form_.clear_memo_if_asked();
    const int card = form_.selected_card();
    if (card == 0) return;
    form_.add_memo_line("");
    std::uint32_t rx = 0, tx = 0, event = 0;
    if (form_.cards.FIFO_Status(card, rx, tx, event) != 0) return;
    form_.add_memo_line(card_line(card, " FIFO Status:"));
    form_.add_memo_line(QString::fromStdString("  RxBytes: $" + hex8(rx)));
    form_.add_memo_line(QString::fromStdString("  TxBytes: $" + hex8(tx)));
  });
}

void DiagnosticsTab::Clear_Screen_ButtonClick() {
  form_.errors.guard([this] { form_.ui.Diag_Memo->clear(); });
}

}  // namespace orx
