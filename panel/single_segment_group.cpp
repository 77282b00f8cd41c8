// The two single-segment downloads of the Single Segment tab: Make WFM (a
// test waveform computed here) and Load File (a waveform text file), and the
// preview of what the card took.
#include "panel/single_segment_group.h"

#include <algorithm>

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
#include "card/card_model.h"
#include "card/memory_format.h"
#include "card/registers.h"
#include "card/single_segment.h"
#include "common/sample_buffers.h"
#include "panel/busy_work.h"
#include "panel/clock_run_controls.h"
#include "panel/clock_target.h"
#include "panel/error_report.h"
#include "panel/file_dialog_folder.h"
#include "panel/file_drop.h"
#include "panel/font_colour.h"
#include "panel/tick_count.h"
#include "panel/waveform_file_messages.h"
#include "panel/waveform_preview.h"
#include "ui_main_form.h"
#include "waveforms/line_conversion.h"
#include "waveforms/number_text.h"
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
    return who + " refused the " + samples + ": " + why + ". Nothing was sent; it keeps its previous waveform.";
  }
  return who + " did not take the " + samples + " (status " + QString::number(status) +
         "). Its memory may hold part of them.";
}

LoadFileRange load_file_range(const CardModel& model) {
  const auto multiple = static_cast<std::uint32_t>(LOAD_FILE_LINE_MULTIPLE);
  const std::uint32_t unit = std::max<std::uint32_t>(1, model.memory.address_unit);
  // The least count that is a multiple of both the file rule and the card's address unit.
  std::uint32_t least = static_cast<std::uint32_t>(LOAD_FILE_MIN_LINES);
  while (least % unit != 0 || least % multiple != 0) least += multiple;
  const std::uint32_t most =
      std::min<std::uint32_t>(static_cast<std::uint32_t>(LOAD_FILE_MAX_LINES), single_segment_max_points(model)) /
      multiple * multiple;
  return {least, most, multiple};
}

QString load_file_refused_text(const QString& path, std::size_t count, int card, const CardModel& model) {
  const LoadFileRange r = load_file_range(model);
  return QFileInfo(path).fileName() + " holds " + QString::number(count) + " samples: Load File on card #" +
         QString::number(card) + " (" + QString::fromUtf8(model.name) + ") takes " + QString::number(r.least) +
         " to " + QString::number(r.most) + ", a multiple of " + QString::number(r.multiple) +
         ". Nothing was sent to the card.";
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

bool SingleSegmentGroup::download(int card, std::int32_t channel, std::vector<std::uint16_t>&& samples,
                                  std::uint32_t pad_beg, std::uint32_t pad_end, const QString& source) {
  Ui::TMain_Form& ui = form_.ui;
  const std::uint32_t loops = item_integer(ui.Loop_Count_ComboBox);
  const auto count = static_cast<std::uint32_t>(samples.size());
  if (!form_.cards.view(card).powered) {
    // Its writes would be dropped: nothing goes out, and nothing looks like a download.
    form_.show_status(powered_down_text(card) + " The " + QString::number(count) + " samples were not downloaded.");
    return false;
  }
  const SharedSamples shared = SampleBuffers::shared().share(std::move(samples));
  const std::uint32_t t0 = tick_count_ms();
  const std::uint32_t status = form_.cards.download_single_segment(card, channel, count, loops, pad_beg, pad_end, shared, 1);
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
      // Computed off the GUI thread: the window keeps painting, and a large
      // memory shows a busy indicator while it is computed.
      TestWaveform wave = run_keeping_window_painted(
          form_.window, "Computing " + QString::fromStdString(Strip_Commas(request.memory_size)) + " samples",
          [request] { return make_test_waveform(request); });
      const std::int32_t channel = ui.CH_1_RadioButton1->isChecked() ? 1 : 2;
      const QString type = checked_text({ui.Type_WFM_RadioGroup_Item0, ui.Type_WFM_RadioGroup_Item1,
                                         ui.Type_WFM_RadioGroup_Item2, ui.Type_WFM_RadioGroup_Item3});
      // Refused or not, the card plays what it holds: it starts again.
      download(card, channel, std::move(wave.samples), 2047, 2047, "Make WFM " + type.toLower());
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
      const CardModel& model = *form_.cards.view(card).model;
      if (!samples) {
        form_.show_status(load_file_refused_text(path, count_waveform_samples(path.toStdString()), card, model));
        return false;
      }
      const LoadFileRange range = load_file_range(model);
      if (samples->size() < range.least || samples->size() > range.most) {
        // The card would refuse it: said in the same words as a count the file rule refuses.
        form_.show_status(load_file_refused_text(path, samples->size(), card, model));
        return true;
      }
      const std::int32_t channel = ui.CH_1_RadioButton->isChecked() ? 1 : 2;
      download(card, channel, std::move(*samples), item_integer(ui.Beg_Pad_Value_ComboBox),
               item_integer(ui.End_Pad_Value_ComboBox), QFileInfo(path).fileName());
      return true;
    });
  });
}

void SingleSegmentGroup::show_output_frequency() {
  Ui::TMain_Form& ui = form_.ui;
  QString text = "Output -";
  try {
    const int item =
        checked_index({ui.Freq_WFM_RadioGroup_Item0, ui.Freq_WFM_RadioGroup_Item1, ui.Freq_WFM_RadioGroup_Item2,
                       ui.Freq_WFM_RadioGroup_Item3, ui.Freq_WFM_RadioGroup_Item4, ui.Freq_WFM_RadioGroup_Item5});
    const std::uint32_t divisor = frequency_divisor(item);
    const auto samples = static_cast<std::uint32_t>(
        convert_integer_word(Strip_Commas(ui.Memomry_Size_ComboBox->currentText().toStdString())));
    const std::uint32_t cycles =
        ui.Freq_Div_CheckBox->isChecked()
            ? cycles_in_memory(samples, divisor, freq_div_factor(ui.Freq_Div_Edit->text().toStdString()))
            : cycles_in_memory(samples, divisor);
    const double clock = number_text::to_double(ui.Clock_Rate_Actual_Edit->text().toStdString());
    text = output_frequency_text(clock, samples, cycles);
  } catch (const OrxError&) {
    // A Freq_Div being typed, no clock yet: nothing to show.
  }
  output_frequency_->setText(text);
}

void SingleSegmentGroup::load_file(const QString& path) {
  const std::function<QString()> dialog = std::move(choose_waveform_file);
  choose_waveform_file = [path] { return path; };
  Load_WFM_File_BitBtnClick();
  choose_waveform_file = dialog;
}

QString SingleSegmentGroup::show_open_dialog() {
  // The dialog's own event loop delivers timer ticks and clicks; they are
  // entry points with error boundaries of their own.
  return choose_file(form_.OpenDialog1(), FileKind::Waveform, WAVEFORM_FILE_FILTER);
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

  // What the chosen CLK/n gives at the clock shown, below the Type choice
  // (whose two rows leave room there).
  ui.Type_WFM_RadioGroup->resize(ui.Type_WFM_RadioGroup->width(), 68);
  output_frequency_ = new QLabel(ui.Create_WFM_GroupBox);
  output_frequency_->setObjectName("Output_Frequency_Label");
  output_frequency_->setGeometry(ui.Type_WFM_RadioGroup->x() + 4, ui.Type_WFM_RadioGroup->y() + 70,
                                 ui.Type_WFM_RadioGroup->width() - 4, 20);
  set_font_colour(output_frequency_, BLUE_FONT);
  const auto update = [this] { show_output_frequency(); };
  for (QRadioButton* b : {ui.Freq_WFM_RadioGroup_Item0, ui.Freq_WFM_RadioGroup_Item1, ui.Freq_WFM_RadioGroup_Item2,
                          ui.Freq_WFM_RadioGroup_Item3, ui.Freq_WFM_RadioGroup_Item4, ui.Freq_WFM_RadioGroup_Item5})
    connect(b, &QRadioButton::toggled, this, update);
  connect(ui.Memomry_Size_ComboBox, &QComboBox::currentIndexChanged, this, update);
  connect(ui.Freq_Div_CheckBox, &QCheckBox::toggled, this, update);
  connect(ui.Freq_Div_Edit, &QLineEdit::textChanged, this, update);
  connect(ui.Clock_Rate_Actual_Edit, &QLineEdit::textChanged, this, update);
  show_output_frequency();
  connect(ui.Load_WFM_File_BitBtn, &QPushButton::clicked, this, &SingleSegmentGroup::Load_WFM_File_BitBtnClick);
  accept_file_drops(ui.Single_Segment_TabSheet, [this](const QString& path, QPoint) { load_file(path); });
}

}  // namespace orx
