/*
 * Connects the Debug tab's controls to their handlers and passes each action on to the cards,
 * board detection or a printer dialog. Every handler runs its body inside the error guard, which
 * reports what the body throws and then lets the window refresh. Most act on the selected card and
 * do nothing when there is none; the test sequence has a fixed card and channel. The tab itself
 * keeps only the printer and its dialog between clicks.
 */
#include "panel/debug_tab.h"

#include <QComboBox>
#include <QLabel>
#include <QPageSetupDialog>
#include <QPrinter>
#include <QPushButton>
#include <cstdint>
#include <vector>

#include "card/card_commands.h"
#include "card/multi_segment.h"
#include "panel/board_detection.h"
#include "panel/error_report.h"
#include "ui_main_form.h"
#include "waveforms/line_conversion.h"

namespace orx {

DebugTab::DebugTab(const FormContext& form, BoardDetection& boards, QObject* parent)
    : QObject(parent), form_(form), boards_(boards) {
  connect_controls();
}

// Defined here, where QPrinter is a complete type: the header only declares it, and the unique_ptr
// needs the full type to delete it.
DebugTab::~DebugTab() = default;

void DebugTab::connect_controls() {
  Ui::TMain_Form& ui = form_.ui;
  using D = DebugTab;
  connect(ui.Write_SegCode_BitBtn, &QPushButton::clicked, this, &D::Write_SegCode_BitBtnClick);
  connect(ui.Write_QDR_BitBtn, &QPushButton::clicked, this, &D::Write_QDR_BitBtnClick);
  connect(ui.Test_MSegments_BitBtn, &QPushButton::clicked, this, &D::Test_MSegments_BitBtnClick);
  connect(ui.Printer_Dialog_Test_Button, &QPushButton::clicked, this, &D::Printer_Dialog_Test_ButtonClick);
  connect(ui.Reset_Board_BitBtn, &QPushButton::clicked, this, &D::Reset_Board_BitBtnClick);
  connect(ui.Orx_SerNum_Button, &QPushButton::clicked, this, &D::Orx_SerNum_ButtonClick);
  // Lists: only the user's choice is a change; selections made by code are not.
  connect(ui.CH1_Win_Adj_ComboBox, &QComboBox::activated, this, &D::CH1_Win_Adj_ComboBoxChange);
  // activated carries the chosen index, but the handlers take no argument and read the box
  // themselves.
  connect(ui.CH2_Win_Adj_ComboBox, &QComboBox::activated, this, &D::CH2_Win_Adj_ComboBoxChange);
  connect(ui.Place_MRK2_ComboBox, &QComboBox::activated, this, &D::Place_MRK2_ComboBoxChange);
}

void DebugTab::Write_SegCode_BitBtnClick() {
  form_.errors.guard([this] {
    const int card = form_.selected_card();
    // Card 0 means no selection. The return leaves only the lambda, so the guard still runs its
    // closing refresh.
    if (card == 0) return;
    std::vector<SegmentCode> codes(4001, 0);
    // Gives 0x000, 0x111, 0x222, 0x333 and 0x444; the rest of the table stays zero.
    for (int i = 0; i <= 4; ++i) codes[i] = static_cast<SegmentCode>(i) * 0x111;
    form_.cards.Write_SegCode(card, codes.data(), 4);  // index of the last code: five go out
  });
}

void DebugTab::Write_QDR_BitBtnClick() {
  form_.errors.guard([this] {
    const int card = form_.selected_card();
    if (card == 0) return;
    std::vector<std::uint16_t> words(8388609, 0);
    // Eleven words from 0x0000 to 0xAAAA in steps of 0x1111, all within 16 bits; the rest of the
    // buffer stays zero.
    for (int i = 0; i <= 10; ++i) words[i] = static_cast<std::uint16_t>(i * 0x1111);
    form_.cards.Write_QDR(card, words.data(), 5, 0, 0);
  });
}

void DebugTab::Test_MSegments_BitBtnClick() {
  form_.errors.guard([this] {
    // A loop count of 0 asks for endless looping; any other number gives false, and the count
    // itself is not passed on.
    const bool loop_forever =
        convert_integer_word(form_.ui.Loop_Count_ComboBox->currentText().toStdString()) == 0;
    // The test sequence, on card 1, channel 1, pads 2047; starts and stops nothing.
    const TestMSegmentsTables tables = test_msegments_tables();
    const auto segments = test_msegments_records(tables);
    // The source is named only after CreateSegments returns 0, so a refused download is not
    // labelled as the test sequence.
    if (form_.cards.CreateSegments(1, 1, static_cast<std::uint32_t>(segments.size()), 2047, 2047, segments.data(),
                                   loop_forever) == 0)
      form_.cards.name_download_source(1, 1, "test sequence");
  });
}

void DebugTab::Printer_Dialog_Test_ButtonClick() {
  form_.errors.guard([this] {
    if (!PrinterSetupDialog1) {
      // The dialog works on this printer each time it is opened, so the printer is a member, made
      // before the dialog; the dialog itself is a child of the window.
      printer_ = std::make_unique<QPrinter>();
      // The printer set-up (paper, orientation, margins), not a print dialog:
      // the test offers nothing to print.
      PrinterSetupDialog1 = new QPageSetupDialog(printer_.get(), &form_.window);
      PrinterSetupDialog1->setObjectName("PrinterSetupDialog1");
    }
    // Window-modal without a nested event loop, so command-file polling goes
    // on; the result is not used and nothing is printed.
    PrinterSetupDialog1->open();
  });
}

void DebugTab::Reset_Board_BitBtnClick() {
  form_.errors.guard([this] { boards_.detect_boards(); });
}

void DebugTab::Orx_SerNum_ButtonClick() {
  form_.errors.guard([this] {
    const int card = form_.selected_card();
    if (card == 0) return;
    form_.ui.Orx_SerNum_Label->setText(QString::number(form_.cards.GetSerialNumber(card)));
  });
}

void DebugTab::set_window_adjust(int channel, int value) {
  const int card = form_.selected_card();
  // A combo box without a current item gives index -1, which must not reach the card.
  if (card == 0 || value < 0) return;
  form_.cards.set_window_adjust(card, channel, value);
}

void DebugTab::CH1_Win_Adj_ComboBoxChange() {
  // The list position itself is the value sent, so reordering the items would change what each one
  // sets.
  form_.errors.guard([this] { set_window_adjust(1, form_.ui.CH1_Win_Adj_ComboBox->currentIndex()); });
}

void DebugTab::CH2_Win_Adj_ComboBoxChange() {
  form_.errors.guard([this] { set_window_adjust(2, form_.ui.CH2_Win_Adj_ComboBox->currentIndex()); });
}

void DebugTab::Place_MRK2_ComboBoxChange() {
  form_.errors.guard([this] {
    const int card = form_.selected_card();
    if (card == 0) return;
    // Here the item's text is converted, not its position, so the items must read as integers.
    form_.cards.Place_MRK2(card, convert_integer_word(form_.ui.Place_MRK2_ComboBox->currentText().toStdString()));
  });
}

}  // namespace orx
