// The two single-segment downloads of the Single Segment tab: Make WFM (a
// test waveform computed here) and Load File (a waveform text file).
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScopedValueRollback>

#include "card/playback.h"
#include "card/single_segment.h"
#include "panel/file_dialog_folder.h"
#include "panel/font_colour.h"
#include "panel/main_form.h"
#include "panel/tick_count.h"
#include "panel/waveform_preview.h"
#include "ui_main_form.h"
#include "waveforms/line_conversion.h"
#include "waveforms/test_waveforms.h"
#include "waveforms/waveform_file.h"

namespace {

// "WAIT" in red while a download button works; its own caption in green comes
// back on every way out, errors included.
class WaitCaption {
 public:
  WaitCaption(QPushButton* button, QString caption) : button_(button), caption_(std::move(caption)) {
    button_->setText("WAIT");
    orx::set_font_colour(button_, orx::RED_FONT);
    button_->repaint();
  }
  ~WaitCaption() {
    button_->setText(caption_);
    orx::set_font_colour(button_, orx::GREEN_FONT);
    button_->repaint();
  }
  WaitCaption(const WaitCaption&) = delete;
  WaitCaption& operator=(const WaitCaption&) = delete;

 private:
  QPushButton* button_;
  QString caption_;
};

// Index of the checked button among `items` (a radio group's items in order), -1 for none.
int checked_index(std::initializer_list<QRadioButton*> items) {
  int i = 0;
  for (QRadioButton* b : items) {
    if (b->isChecked()) return i;
    ++i;
  }
  return -1;
}

std::uint32_t item_integer(const QComboBox* list) {
  return static_cast<std::uint32_t>(orx::convert_integer_word(list->currentText().toStdString()));
}

}  // namespace

void TMain_Form::Make_WFM_BitBtnClick() {
  guarded([this] {
    const int card = selected_card();
    if (card == 0) return;
    WaitCaption wait(ui->Make_WFM_BitBtn, "Make WFM");
    const bool was_running = run_caption() == "STOP";
    if (was_running) RUN_BitBtnClick();

    orx::TestWaveformRequest request;
    request.frequency_item =
        checked_index({ui->Freq_WFM_RadioGroup_Item0, ui->Freq_WFM_RadioGroup_Item1, ui->Freq_WFM_RadioGroup_Item2,
                       ui->Freq_WFM_RadioGroup_Item3, ui->Freq_WFM_RadioGroup_Item4, ui->Freq_WFM_RadioGroup_Item5});
    request.type_item = checked_index({ui->Type_WFM_RadioGroup_Item0, ui->Type_WFM_RadioGroup_Item1,
                                       ui->Type_WFM_RadioGroup_Item2, ui->Type_WFM_RadioGroup_Item3});
    request.memory_size = ui->Memomry_Size_ComboBox->currentText().toStdString();
    request.freq_div_text = ui->Freq_Div_Edit->text().toStdString();
    request.freq_div_checked = ui->Freq_Div_CheckBox->isChecked();
    // A Freq_Div text that does not convert (or a factor of zero or below)
    // ends the click here; a card stopped above stays stopped.
    orx::TestWaveform wave = orx::make_test_waveform(request);
    ui->Waveform_Preview->set_waveform(wave.samples);

    const std::int32_t channel = ui->CH_1_RadioButton1->isChecked() ? 1 : 2;
    const std::uint32_t loops = item_integer(ui->Loop_Count_ComboBox);
    const std::uint32_t t0 = orx::tick_count_ms();
    orx::Orx2500_CreateSingleSegment(card, channel, wave.num_samples, loops, 2047, 2047, wave.samples.data(), 1);
    const std::uint32_t elapsed = orx::tick_count_ms() - t0;
    ui->Temp_Label->setText(QString::fromStdString(orx::transfer_rate_message(wave.num_samples, elapsed)));
    if (was_running) RUN_BitBtnClick();
  });
}

void TMain_Form::Load_WFM_File_BitBtnClick() {
  guarded([this] {
    const int card = selected_card();
    if (card == 0) return;
    orx::Orx2500_SelExtTrig(card, ui->Ext_Trigger_RadioButton->isChecked() ? 1 : 0);
    WaitCaption wait(ui->Load_WFM_File_BitBtn, "Load File");
    const bool was_running = run_caption() == "STOP";
    if (was_running) RUN_BitBtnClick();

    const QString path = choose_waveform_file();
    if (path.isEmpty()) return;  // cancelled: a card stopped above stays stopped
    // A count outside 16..8,388,608 or not a multiple of 16 is refused without
    // a message; a bad line throws and ends the click.
    std::optional<std::vector<std::uint16_t>> samples = orx::read_load_file_waveform(path.toStdString());
    if (!samples) return;
    ui->Waveform_Preview->set_waveform(*samples);

    const std::int32_t channel = ui->CH_1_RadioButton->isChecked() ? 1 : 2;
    const std::uint32_t loops = item_integer(ui->Loop_Count_ComboBox);
    const std::uint32_t pad_beg = item_integer(ui->Beg_Pad_Value_ComboBox);
    const std::uint32_t pad_end = item_integer(ui->End_Pad_Value_ComboBox);
    const auto count = static_cast<std::uint32_t>(samples->size());
    const std::uint32_t t0 = orx::tick_count_ms();
    orx::Orx2500_CreateSingleSegment(card, channel, count, loops, pad_beg, pad_end, samples->data(), 1);
    const std::uint32_t elapsed = orx::tick_count_ms() - t0;
    ui->Temp_Label->setText(QString::fromStdString(orx::transfer_rate_message(count, elapsed)));
    if (was_running) RUN_BitBtnClick();
  });
}

QString TMain_Form::show_open_dialog() {
  // The dialog's own event loop delivers timer ticks and clicks; they are
  // handlers of their own, each with its own error boundary.
  QScopedValueRollback<int> outermost(guard_depth_, 0);
  if (orx::exec_watching_folder(*OpenDialog1) != QDialog::Accepted) return {};
  const QStringList files = OpenDialog1->selectedFiles();
  return files.isEmpty() ? QString() : files.first();
}
