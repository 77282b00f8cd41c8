// The diagnostics tab (reset, register write and read-out, queue status,
// clear) and the debug tab's two test writes and printer dialog.
#include <QPrintDialog>
#include <QPrinter>
#include <vector>

#include "card/card_open.h"
#include "card/card_query.h"
#include "card/memory_write.h"
#include "card/register_frame.h"
#include "card/usb_link.h"
#include "common/orx_error.h"
#include "panel/diagnostics_text.h"
#include "panel/main_form.h"
#include "ui_main_form.h"

void TMain_Form::bind_diagnostics_controls() {
  connect(ui->Reset_FPGA_Button, &QPushButton::clicked, this, &TMain_Form::Reset_FPGA_ButtonClick);
  connect(ui->WR_Button, &QPushButton::clicked, this, &TMain_Form::WR_ButtonClick);
  connect(ui->Read_Regs_Button, &QPushButton::clicked, this, &TMain_Form::Read_Regs_ButtonClick);
  connect(ui->FIFO_Status_Button, &QPushButton::clicked, this, &TMain_Form::FIFO_Status_ButtonClick);
  connect(ui->Clear_Screen_Button, &QPushButton::clicked, this, &TMain_Form::Clear_Screen_ButtonClick);
  connect(ui->Write_SegCode_BitBtn, &QPushButton::clicked, this, &TMain_Form::Write_SegCode_BitBtnClick);
  connect(ui->Write_QDR_BitBtn, &QPushButton::clicked, this, &TMain_Form::Write_QDR_BitBtnClick);
  connect(ui->Printer_Dialog_Test_Button, &QPushButton::clicked, this,
          &TMain_Form::Printer_Dialog_Test_ButtonClick);
}

namespace {

QString card_line(int card, const char* text) {
  return "Orx2500 #" + QString::number(card) + text;
}

}  // namespace

void TMain_Form::Reset_FPGA_ButtonClick() {
  guarded([this] {
    if (ui->Clear_Before_Command_CheckBox->isChecked()) ui->Diag_Memo->clear();
    const int card = selected_card();
    if (card == 0) return;
    add_memo_line("");
    const std::uint32_t status = orx::Orx2500_Reset_FPGA(card);
    if (status == 0)
      add_memo_line(card_line(card, " Reset_FPGA Succeeded."));
    else
      add_memo_line("Orx2500_Reset_FPGA Failed. Status = " + QString::number(status));
  });
}

void TMain_Form::WR_ButtonClick() {
  guarded([this] {
    if (ui->Clear_Before_Command_CheckBox->isChecked()) ui->Diag_Memo->clear();
    const int card = selected_card();
    if (card == 0) return;
    // The item index is the register number; a text edited into something
    // that is no item selects none (-1), which no register byte holds.
    const int item = ui->FPGA_Regs_ComboBox->findText(ui->FPGA_Regs_ComboBox->currentText(), Qt::MatchExactly);
    if (item < 0 || item > 255) throw orx::RangeError(orx::range_check_message());
    add_memo_line("");
    const QString typed = ui->FPGA_Reg_Edit->text();
    const std::uint32_t value = orx::typed_register_value(typed.toStdString());
    const std::uint32_t status = orx::Orx2500_Write_Reg(card, static_cast<std::uint8_t>(item), value);
    if (status == 0)
      add_memo_line(card_line(card, " Orx2500_Write_Reg Succeeded. $") + typed);
    else
      add_memo_line("Orx2500_Write Failed. Status = " + QString::number(status));
  });
}

void TMain_Form::Read_Regs_ButtonClick() {
  guarded([this] {
    if (ui->Clear_Before_Command_CheckBox->isChecked()) ui->Diag_Memo->clear();
    add_memo_line("\n");
    // The selected card's shadows; with no card selected, card 1's.
    const int card = selected_card() > 0 ? selected_card() : 1;
    for (const std::string& line : orx::register_readout_lines(orx::card_view(card).shadows))
      add_memo_line(QString::fromStdString(line));
  });
}

void TMain_Form::FIFO_Status_ButtonClick() {
  guarded([this] {
    if (ui->Clear_Before_Command_CheckBox->isChecked()) ui->Diag_Memo->clear();
    const int card = selected_card();
    if (card == 0) return;
    add_memo_line("");
    std::uint32_t rx = 0, tx = 0, event = 0;
    if (orx::Orx2500_FIFO_Status(card, rx, tx, event) != 0) return;
    add_memo_line(card_line(card, " FIFO Status:"));
    add_memo_line(QString::fromStdString("  RxBytes: $" + orx::hex8(rx)));
    add_memo_line(QString::fromStdString("  TxBytes: $" + orx::hex8(tx)));
  });
}

void TMain_Form::Clear_Screen_ButtonClick() {
  guarded([this] { ui->Diag_Memo->clear(); });
}

void TMain_Form::Write_SegCode_BitBtnClick() {
  guarded([this] {
    const int card = selected_card();
    if (card == 0) return;
    std::vector<orx::SegmentCode> codes(4001, 0);
    for (int i = 0; i <= 4; ++i) codes[i] = static_cast<orx::SegmentCode>(i) * 0x111;
    orx::Orx2500_Write_SegCode(card, codes.data(), 4);  // index of the last code: five go out
  });
}

void TMain_Form::Write_QDR_BitBtnClick() {
  guarded([this] {
    const int card = selected_card();
    if (card == 0) return;
    std::vector<std::uint16_t> words(8388609, 0);
    for (int i = 0; i <= 10; ++i) words[i] = static_cast<std::uint16_t>(i * 0x1111);
    orx::Orx2500_Write_QDR(card, words.data(), 5, 0, 0);
  });
}

void TMain_Form::Printer_Dialog_Test_ButtonClick() {
  guarded([this] {
    if (!PrinterSetupDialog1) {
      printer_ = std::make_unique<QPrinter>();
      PrinterSetupDialog1 = new QPrintDialog(printer_.get(), this);
      PrinterSetupDialog1->setObjectName("PrinterSetupDialog1");
    }
    // Shown without a nested event loop, so command-file polling goes on; the
    // result is not used and nothing is printed.
    PrinterSetupDialog1->open();
  });
}
