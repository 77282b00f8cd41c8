#pragma once
// The single-segment waveform group of the Single Segment tab: Make WFM (a
// test waveform computed here), Load File (a waveform text file) and the
// preview of what the card took.
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "panel/form_context.h"

namespace orx {

class ClockRunControls;
struct CardModel;

// What the window says when `card`, of model `model`, did not take a download
// of `num_samples` samples (status `status` of the single-segment download):
// why, and that the card keeps what it played before.
QString download_refused_text(int card, const CardModel& model, std::uint32_t num_samples, std::uint32_t status);

class SingleSegmentGroup : public QObject {
  Q_OBJECT

 public:
  SingleSegmentGroup(const FormContext& form, ClockRunControls& clock_run, QObject* parent = nullptr);

  // ---- handlers ----
  void Make_WFM_BitBtnClick();
  void Load_WFM_File_BitBtnClick();

  // The Load File dialog (an empty path means cancelled); tests replace it.
  std::function<QString()> choose_waveform_file;
  // The D/A rate the time axis of the waveform preview is drawn at.
  double preview_clock_hz() const { return preview_clock_hz_; }
  void set_preview_clock(double hz);

 private:
  void connect_controls();
  QString show_open_dialog();
  // Downloads `samples` as one segment to `card`, with the selected card's
  // playback paused around it, and shows what came of it: the preview and the
  // transfer rate when the card took it, the refusal when it did not.
  void download(int card, std::int32_t channel, std::span<std::uint16_t> samples, std::uint32_t pad_beg,
                std::uint32_t pad_end);

  FormContext form_;
  ClockRunControls& clock_run_;
  double preview_clock_hz_ = 2.0e9;
};

}  // namespace orx
