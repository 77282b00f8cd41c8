#pragma once
// The single-segment waveform group of the Single Segment tab: Make WFM (a
// test waveform computed here) and Load File (a waveform file). The waveform
// view shows what the card then holds (selected_card_display.h).
#include <QObject>

class QLabel;
#include <QString>
#include <cstdint>
#include <functional>
#include <vector>
#include <string>

#include "panel/form_context.h"

namespace orx {

class ClockRunControls;
struct CardModel;

// What the window says when `card`, of model `model`, did not take a download
// of `num_samples` samples (status `status` of the single-segment download):
// why, and that the card keeps what it played before.
QString download_refused_text(int card, const CardModel& model, std::uint32_t num_samples, std::uint32_t status);

// The sample counts Load File sends to a card of `model`: the file rule
// (16 to 8,388,608, a multiple of 16) narrowed to what the card takes.
struct LoadFileRange {
  std::uint32_t least, most, multiple;
};
LoadFileRange load_file_range(const CardModel& model);
// Load File's refusal of a file of `count` samples for `card`, stating the
// card's own range.
QString load_file_refused_text(const QString& path, std::size_t count, int card, const CardModel& model);

class SingleSegmentGroup : public QObject {
  Q_OBJECT

 public:
  SingleSegmentGroup(const FormContext& form, ClockRunControls& clock_run, QObject* parent = nullptr);

  // ---- handlers ----
  void Make_WFM_BitBtnClick();
  void Load_WFM_File_BitBtnClick();

  // Load File with `path` in place of the dialog's choice (a dropped file).
  void load_file(const QString& path);

  // The Load File dialog (an empty path means cancelled); tests replace it.
  std::function<QString()> choose_waveform_file;

 private:
  void connect_controls();
  QString show_open_dialog();
  // "Output 62.5 MHz": the frequency the chosen CLK/n, memory size and
  // Freq_Div give at the actual clock.
  void show_output_frequency();
  // Downloads `samples` as one segment to `card` and says what came of it:
  // the transfer rate when the card took it (and names `source` in its
  // record), the true reason when it did not. True when the card took it.
  // The samples are handed over: the card's record keeps this array, not a copy.
  bool download(int card, std::int32_t channel, std::vector<std::uint16_t>&& samples, std::uint32_t pad_beg,
                std::uint32_t pad_end, const QString& source);

  FormContext form_;
  ClockRunControls& clock_run_;
  QLabel* output_frequency_ = nullptr;
};

}  // namespace orx
