// The two single-segment downloads of the Single Segment tab: Make WFM (a
// test waveform computed here) and Load File (a waveform text file), and the
// preview of what the card took.
#include "panel/single_segment_group.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "card/card_commands.h"
#include "card/memory_format.h"
#include "card/registers.h"
#include "card/single_segment.h"
#include "panel/clock_run_controls.h"
#include "panel/error_report.h"
#include "panel/file_dialog_folder.h"
#include "panel/font_colour.h"
#include "panel/tick_count.h"
#include "panel/waveform_file_messages.h"
#include "panel/waveform_preview.h"
#include "ui_main_form.h"
#include "waveforms/line_conversion.h"
#include "waveforms/test_waveforms.h"
#include "waveforms/waveform_file.h"

namespace orx {

QString download_refused_text(int card, const CardModel& model, std::uint32_t num_samples, std::uint32_t status) {
  const QString who = "Card #" + QString::number(card);
  const QString samples = QString::number(num_samples) + " samples";
  if (status == ST_NOT_OPEN) return no_open_card_text(card) + " The " + samples + " were not downloaded.";
  if (status == ST_DOWNLOAD_REFUSED) {
    const std::uint32_t least = model.memory.address_unit;
    const std::uint32_t most = single_segment_max_points(model);
    const QString name = QString::fromUtf8(model.name);
    // The true reason: too few, too many, or (the pads and loops being the
    // window's own) anything else the download refuses.
    const QString why = num_samples < least  ? "this " + name + " takes at least " + QString::number(least)
                        : num_samples > most ? "this " + name + " takes at most " + QString::number(most)
                                             : QString("the download's arguments were refused");
    return who + " refused the " + samples + ": " + why + ". It keeps its previous waveform.";
  }
  return who + " did not take the " + samples + " (status " + QString::number(status) +
         "). Its memory may hold part of them.";
}

namespace {

// Index of the checked button among `items` (a radio group's items in order), -1 for none.
int checked_index(std::initializer_list<QRadioButton*> items) {
  int i = 0;
  for (QRadioButton* b : items) {
    if (b->isChecked()) return i;
    ++i;
  }
  return -1;
}

QString checked_text(std::initializer_list<QRadioButton*> items) {
  for (QRadioButton* b : items)
    if (b->isChecked()) return b->text();
  return {};
}

std::uint32_t item_integer(const QComboBox* list) {
  return static_cast<std::uint32_t>(convert_integer_word(list->currentText().toStdString()));
}

}  // namespace

SingleSegmentGroup::SingleSegmentGroup(const FormContext& form, ClockRunControls& clock_run, QObject* parent)
    : QObject(parent), form_(form), clock_run_(clock_run) {
  choose_waveform_file = [this] { return show_open_dialog(); };
  connect_controls();
}

bool SingleSegmentGroup::download(int card, std::int32_t channel, std::span<std::uint16_t> samples,
                                  std::uint32_t pad_beg, std::uint32_t pad_end, const QString& source) {
  Ui::TMain_Form& ui = form_.ui;
  const std::uint32_t loops = item_integer(ui.Loop_Count_ComboBox);
  const auto count = static_cast<std::uint32_t>(samples.size());
  if (!form_.cards.view(card).powered) {
    // Its writes would be dropped: nothing goes out, and nothing looks like a download.
    form_.show_status(powered_down_text(card) + " The " + QString::number(count) + " samples were not downloaded.");
    return false;
  }
  const std::uint32_t t0 = tick_count_ms();
  const std::uint32_t status =
      form_.cards.CreateSingleSegment(card, channel, count, loops, pad_beg, pad_end, samples.data(), 1);
  const std::uint32_t elapsed = tick_count_ms() - t0;
  if (status != 0) {
    // The view keeps showing what the card holds; the status line says why.
    form_.show_status(download_refused_text(card, *form_.cards.view(card).model, count, status));
    return false;
  }
  form_.cards.name_download_source(card, channel, source.toStdString());
  const QString rate = QString::fromStdString(transfer_rate_message(count, elapsed));
  ui.Temp_Label->setText(rate);
  form_.show_status(rate);
  return true;
}

// ---- handlers -----------------------------------------------------------------------

void SingleSegmentGroup::Make_WFM_BitBtnClick() {
  form_.errors.guard([&] {
    Ui::TMain_Form& ui = form_.ui;
    const int card = form_.selected_card();
    if (card == 0 || form_.refuse_closed_card(card)) return;
    WaitCaption wait(ui.Make_WFM_BitBtn, "Make WFM", GREEN_FONT);
    clock_run_.with_playback_paused(card, [&] {
      TestWaveformRequest request;
      request.frequency_item =
          checked_index({ui.Freq_WFM_RadioGroup_Item0, ui.Freq_WFM_RadioGroup_Item1, ui.Freq_WFM_RadioGroup_Item2,
                         ui.Freq_WFM_RadioGroup_Item3, ui.Freq_WFM_RadioGroup_Item4, ui.Freq_WFM_RadioGroup_Item5});
      request.type_item = checked_index({ui.Type_WFM_RadioGroup_Item0, ui.Type_WFM_RadioGroup_Item1,
                                         ui.Type_WFM_RadioGroup_Item2, ui.Type_WFM_RadioGroup_Item3});
      request.memory_size = ui.Memomry_Size_ComboBox->currentText().toStdString();
      request.freq_div_text = ui.Freq_Div_Edit->text().toStdString();
      request.freq_div_checked = ui.Freq_Div_CheckBox->isChecked();
      // A request that cannot be computed throws here; a card stopped above stays stopped.
      TestWaveform wave = make_test_waveform(request);
      const std::int32_t channel = ui.CH_1_RadioButton1->isChecked() ? 1 : 2;
      const QString type = checked_text({ui.Type_WFM_RadioGroup_Item0, ui.Type_WFM_RadioGroup_Item1,
                                         ui.Type_WFM_RadioGroup_Item2, ui.Type_WFM_RadioGroup_Item3});
      // Refused or not, the card plays what it holds: it starts again.
      download(card, channel, wave.samples, 2047, 2047, "Make WFM " + type.toLower());
      return true;
    });
  });
}

void SingleSegmentGroup::Load_WFM_File_BitBtnClick() {
  form_.errors.guard([&] {
    Ui::TMain_Form& ui = form_.ui;
    const int card = form_.selected_card();
    if (card == 0 || form_.refuse_closed_card(card)) return;
    form_.cards.SelExtTrig(card, ui.Ext_Trigger_RadioButton->isChecked());
    WaitCaption wait(ui.Load_WFM_File_BitBtn, "Load File", GREEN_FONT);
    clock_run_.with_playback_paused(card, [&] {
      const QString path = choose_waveform_file();
      if (path.isEmpty()) return false;  // cancelled: a card stopped above stays stopped
      // A count outside 16..8,388,608 or not a multiple of 16 is refused with
      // its reason; a bad line throws, naming the file and line, and ends the click.
      std::optional<std::vector<std::uint16_t>> samples = read_waveform_naming_file(path, LOAD_FILE_MAX_LINES, [&] {
        return read_load_file_waveform(path.toStdString());
      });
      if (!samples) {
        form_.show_status(load_file_count_refused_text(path, count_waveform_samples(path.toStdString())));
        return false;
      }
      const std::int32_t channel = ui.CH_1_RadioButton->isChecked() ? 1 : 2;
      download(card, channel, *samples, item_integer(ui.Beg_Pad_Value_ComboBox),
               item_integer(ui.End_Pad_Value_ComboBox), QFileInfo(path).fileName());
      return true;
    });
  });
}

QString SingleSegmentGroup::show_open_dialog() {
  // The dialog's own event loop delivers timer ticks and clicks; they are
  // entry points with error boundaries of their own.
  if (exec_watching_folder(form_.OpenDialog1) != QDialog::Accepted) return {};
  const QStringList files = form_.OpenDialog1.selectedFiles();
  return files.isEmpty() ? QString() : files.first();
}

void SingleSegmentGroup::connect_controls() {
  Ui::TMain_Form& ui = form_.ui;
  make_exclusive(this, {ui.Freq_WFM_RadioGroup_Item0, ui.Freq_WFM_RadioGroup_Item1, ui.Freq_WFM_RadioGroup_Item2,
             ui.Freq_WFM_RadioGroup_Item3, ui.Freq_WFM_RadioGroup_Item4, ui.Freq_WFM_RadioGroup_Item5});
  make_exclusive(this, {ui.Type_WFM_RadioGroup_Item0, ui.Type_WFM_RadioGroup_Item1, ui.Type_WFM_RadioGroup_Item2,
             ui.Type_WFM_RadioGroup_Item3});
  set_font_colour(ui.Make_WFM_BitBtn, GREEN_FONT);
  set_font_colour(ui.Load_WFM_File_BitBtn, GREEN_FONT);

  connect(ui.Make_WFM_BitBtn, &QPushButton::clicked, this, &SingleSegmentGroup::Make_WFM_BitBtnClick);
  connect(ui.Load_WFM_File_BitBtn, &QPushButton::clicked, this, &SingleSegmentGroup::Load_WFM_File_BitBtnClick);
}

}  // namespace orx
