// STAND-IN until the run/clock controls land; removed at that merge.
#include "card/clock_synth.h"
#include "card/playback.h"
#include "panel/main_form.h"
#include "ui_main_form.h"
#include "waveforms/number_text.h"

int TMain_Form::selected_card() const { return ui->Board_Number_ComboBox->currentIndex() + 1; }

void TMain_Form::RUN_BitBtnClick() {
  const int card = selected_card();
  if (card == 0) return;
  if (ui->RUN_BitBtn->text() == "RUN") {
    ui->RUN_BitBtn->setText("STOP");
    ui->RUN_BitBtn1->setText("STOP");
    orx::Orx2500_Run(card, true);
  } else {
    ui->RUN_BitBtn->setText("RUN");
    ui->RUN_BitBtn1->setText("RUN");
    orx::Orx2500_Stop(card);
  }
}

void TMain_Form::Set_Clock_Rate_ButtonClick(QObject*) {
  const int card = selected_card();
  if (card == 0) return;
  orx::Orx2500_SetClkRate(card, orx::number_text::to_double(ui->Clock_Rate_Target_Edit->text().toStdString()));
}
