#include "panel/selected_card_display.h"

#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTimer>
#include <cmath>
#include <optional>
#include <utility>

#include "card/card_commands.h"
#include "card/card_model.h"
#include "common/orx_error.h"
#include "panel/clock_run_controls.h"
#include "panel/waveform_preview.h"
#include "ui_main_form.h"
#include "waveforms/number_text.h"

namespace orx {

namespace {

// The rate a clock text names; NaN for a text that names none.
double shown_rate(const QString& text) {
  try {
    return number_text::to_double(text.toStdString());
  } catch (const OrxError&) {
    return std::nan("");
  }
}

// What a channel's lane says: where its samples came from (a file name,
// which may be shortened) and its state (never shortened).
struct ChannelWords {
  QString source, state;
  QString joined() const { return source.isEmpty() ? state : source + " " + state; }
};

ChannelWords channel_words(const ChannelImage& image) {
  switch (image.content) {
    case ChannelContent::Nothing:
      // After a reset the memory keeps words that nothing plays.
      if (image.stranded_samples > 0)
        return {{}, QString("nothing playable (a reset left %1 samples in memory)").arg(image.stranded_samples)};
      return {{}, "empty"};
    case ChannelContent::SingleSegment:
      return {QString::fromStdString(image.source), QString("(%1 samples)").arg(image.total_samples())};
    case ChannelContent::Sequence:
      return {QString::fromStdString(image.source),
              QString("(%1 segments, %2 samples)").arg(image.segments.size()).arg(image.total_samples())};
  }
  return {};
}

QString channel_text(const ChannelImage& image) { return channel_words(image).joined(); }

// The board, its rate and power state: the line above the lanes.
QString state_line(int board, const CardView& card, bool pair) {
  QString t = pair ? QString("Boards #1/#2") : QString("Board #%1").arg(board);
  if (card.clock_unknown)
    t += "  clock unknown";
  else if (card.clock_hz > 0)
    t += "  at " + QString::fromStdString(rate_text(card.clock_hz));
  if (!card.powered) t += "  (powered down)";
  if (card.model->code_bits < 12) t += QString("  %1 lines").arg(card.model->code_bits);
  return t;
}

}  // namespace

bool SelectedCardDisplay::loses_high_bits(const ChannelImage& image, int bits) {
  const auto limit = static_cast<std::uint16_t>((1u << bits) - 1);
  for (const ImageSegment& s : image.segments) {
    if (!s.samples) continue;
    // Looked at once per download, not per refresh.
    const auto cached = high_bits_.find(s.samples.get());
    bool high = false;
    if (cached != high_bits_.end()) {
      high = cached->second;
    } else {
      for (std::uint16_t v : *s.samples) high = high || (v & 0x0FFF) > limit;
      if (high_bits_.size() > 16) high_bits_.clear();
      high_bits_[s.samples.get()] = high;
    }
    if (high) return true;
  }
  return false;
}

ViewTrace SelectedCardDisplay::trace_of(const ChannelImage& image, std::size_t) {
  ViewTrace t;
  if (image.segments.size() == 1) {
    t.samples = image.segments.front().samples;  // shared, not copied
    return t;
  }
  // A sequence is shown end to end: the view joins its segments when it
  // first draws them (never while hidden), once per download.
  std::size_t at = 0;
  for (const ImageSegment& s : image.segments) {
    t.segment_starts.push_back(at);
    at += s.samples ? s.samples->size() : 0;
    t.pieces.push_back(s.samples);
  }
  return t;
}

QString waveform_view_title(int board, const CardView& card, const CardView* second_board) {
  QString t;
  if (second_board) {
    t = QString("Boards #1/#2  CH1: %1  CH2: %2")
            .arg(channel_text(card.channel_images[0]), channel_text(second_board->channel_images[0]));
  } else if (card.model->memory.channel_ignored) {
    t = QString("Board #%1  CH1: %2").arg(board).arg(channel_text(card.channel_images[0]));
  } else {
    t = QString("Board #%1  CH1: %2  CH2: %3")
            .arg(board)
            .arg(channel_text(card.channel_images[0]), channel_text(card.channel_images[1]));
  }
  if (card.clock_unknown)
    t += "  clock unknown";
  else if (card.clock_hz > 0)
    t += "  at " + QString::fromStdString(rate_text(card.clock_hz));
  if (!card.powered) t += "  (powered down)";
  return t;
}

void SelectedCardDisplay::follow_card_settings(int card, const CardView& view) {
  Ui::TMain_Form& ui = form_.ui;
  Seen now;
  now.external_trigger = view.external_trigger;
  for (std::size_t i = 0; i < 2; ++i) {
    const ChannelImage& image = view.channel_images[i];
    now.downloads[i] = image.segments.empty() ? nullptr : image.segments.front().samples.get();
  }
  const bool after_command = std::exchange(after_command_, false);
  auto it = seen_.find(card);
  if (it == seen_.end() && after_command) it = seen_.emplace(card, now).first;
  if (it == seen_.end() || view.model->boards > 1) {
    // A pair's trigger controls are the window's own (its trigger handlers do nothing).
    seen_[card] = now;
    return;
  }
  const Seen before = it->second;
  it->second = now;
  if ((after_command || now.external_trigger != before.external_trigger) &&
      now.external_trigger != ui.Ext_Trigger_RadioButton->isChecked()) {
    // The internal source is Auto-Start's or the timed trigger's; a timed
    // trigger runs only from the window, so a command's is Auto-Start.
    if (now.external_trigger)
      ui.Ext_Trigger_RadioButton->setChecked(true);
    else if (!ui.Timed_Trigger_RadioButton->isChecked() || !clock_run_.Timer1->isActive())
      ui.Auto_Start_RadioButton->setChecked(true);
  }
  for (std::size_t i = 0; i < 2; ++i) {
    if (now.downloads[i] == before.downloads[i] || !now.downloads[i]) continue;
    const ChannelImage& image = view.channel_images[i];
    const std::uint32_t loops = image.content == ChannelContent::Sequence ? (image.loop_forever ? 0 : 1)
                                                                          : image.segments.front().loops;
    const int item = ui.Loop_Count_ComboBox->findText(QString::number(loops));
    if (item >= 0) ui.Loop_Count_ComboBox->setCurrentIndex(item);
  }
}

SelectedCardDisplay::SelectedCardDisplay(const FormContext& form, ClockRunControls& clock_run, QObject* parent)
    : QObject(parent), form_(form), clock_run_(clock_run) {}

void SelectedCardDisplay::refresh() {
  const int card = form_.selected_card();
  if (card == 0 || refreshing_) return;
  refreshing_ = true;
  Ui::TMain_Form& ui = form_.ui;
  clock_run_.show_run_state(card);
  const CardView view = form_.cards.view(card);
  clock_run_.show_clock_choice(card, view);
  follow_card_settings(card, view);
  // A fixed-clock model keeps its fixed text; every other shows the card's
  // rate, rewritten only when the text names another (a preset's "3.000e9"
  // stays while the card runs at 3 GHz).
  if (view.clock_unknown && view.model->clock != ClockSource::Fixed)
    ui.Clock_Rate_Actual_Edit->setText(CLOCK_UNKNOWN_ACTUAL);
  else if (view.clock_hz > 0 && view.model->clock != ClockSource::Fixed &&
      !(std::fabs(shown_rate(ui.Clock_Rate_Actual_Edit->text()) - view.clock_hz) <= view.clock_hz * 1e-9))
    ui.Clock_Rate_Actual_Edit->setText(QString::fromStdString(actual_rate_text(view.clock_hz)));

  // A pair's two boards are the instrument's two channels.
  const bool pair = form_.window_model().boards > 1 && (card == 1 || card == 2);
  const CardView first = pair && card != 1 ? form_.cards.view(1) : view;
  std::optional<CardView> second;
  if (pair) second = form_.cards.view(2);
  std::array<ViewTrace, 2> traces{
      trace_of(first.channel_images[0], 0),
      trace_of(second ? second->channel_images[0] : first.channel_images[1], 1)};
  // Each channel's lane: its name, source and state; on an 11-line card the
  // codes it plays, and a word when the samples sent had bit 11, which it drops.
  const int bits = view.model->code_bits;
  const std::array<const ChannelImage*, 2> images{&first.channel_images[0],
                                                  second ? &second->channel_images[0] : &first.channel_images[1]};
  const bool one_channel = !pair && view.model->memory.channel_ignored;
  for (std::size_t i = 0; i < 2; ++i) {
    ViewTrace& t = traces[i];
    if (i == 1 && one_channel) continue;
    const ChannelWords words = channel_words(*images[i]);
    t.lane_name = QString("CH%1").arg(i + 1);
    t.source = words.source;
    t.state = words.state;
    if (bits < 12 && loses_high_bits(*images[i], bits))
      t.state += QString(", codes above %1 lost bit %2").arg((1 << bits) - 1).arg(bits);
  }
  ui.Waveform_Preview->set_code_bits(bits);
  ui.Waveform_Preview->set_state_line(state_line(pair ? 1 : card, view, pair));
  ui.Waveform_Preview->set_clock_hz(view.clock_hz);
  ui.Waveform_Preview->show_traces(waveform_view_title(pair ? 1 : card, first, second ? &*second : nullptr), traces);
  refreshing_ = false;
}

}  // namespace orx
