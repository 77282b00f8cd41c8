#include "panel/form_context.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>

#include "card/card_commands.h"
#include "panel/font_colour.h"
#include "ui_main_form.h"

namespace orx {

int FormContext::selected_card() const { return ui.Board_Number_ComboBox->currentIndex() + 1; }

const CardModel& FormContext::window_model() const { return *cards.view(1).model; }

void FormContext::add_memo_line(const QString& line) const {
  QPlainTextEdit* memo = ui.Diag_Memo;
  QTextCursor end(memo->document());
  end.movePosition(QTextCursor::End);
  end.insertText(line + "\n");
  // The newest line is the one the engineer is waiting for.
  memo->verticalScrollBar()->setValue(memo->verticalScrollBar()->maximum());
}

void FormContext::clear_memo_if_asked() const {
  if (ui.Clear_Before_Command_CheckBox->isChecked()) ui.Diag_Memo->clear();
}

void FormContext::show_status(const QString& text) const { ui.Status_Label->setText(text); }

bool FormContext::refuse_closed_card(int card) const {
  if (cards.view(card).open) return false;
  show_status(no_open_card_text(card));
  return true;
}

QString no_open_card_text(int card) { return "No card #" + QString::number(card) + " is open."; }

QString powered_down_text(int card) {
  return "Card #" + QString::number(card) + " is powered down: press PWR_UP first.";
}

QString clock_unknown_text(int card) {
  return "Card #" + QString::number(card) +
         ": the clock synthesizer's lines moved; its rate is unknown until the next clock set.";
}

void make_exclusive(QObject* owner, std::initializer_list<QAbstractButton*> buttons) {
  auto* group = new QButtonGroup(owner);
  for (QAbstractButton* b : buttons) group->addButton(b);
}

WaitCaption::WaitCaption(QPushButton* button, QString caption, QColor colour)
    : button_(button), caption_(std::move(caption)), colour_(colour) {
  button_->setText("WAIT");
  set_font_colour(button_, RED_FONT);
  button_->repaint();
}

WaitCaption::~WaitCaption() {
  button_->setText(caption_);
  set_font_colour(button_, colour_);
  button_->repaint();
}

}  // namespace orx
