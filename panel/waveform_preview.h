#pragma once
// The waveform view of the Single Segment tab: what both channels of the
// selected card hold, drawn from min/max summaries (waveforms/min_max_pyramid.h)
// so a memory of 8 million samples redraws at any zoom without reading every
// sample. The wheel zooms around the pointer, a drag pans, a double click shows
// everything again; a drag with Shift or Ctrl held draws a zoom box; with
// the focus, + and - (or Up and Down) zoom, Left and Right pan and Home
// shows everything; the readout names the sample, time and codes under the
// pointer; once a pixel holds less than a sample the samples are drawn as the
// steps the D/A converter plays.
#include <QString>
#include <QWidget>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "waveforms/min_max_pyramid.h"

namespace orx {

// Seconds for `samples` samples at `clock_hz`, as a short text with an SI
// prefix ("64 ns", "1.5 us", "8.389 ms"); "-" when the clock is not above 0.
std::string duration_text(double samples, double clock_hz);

// A D/A rate as the plot's title shows it: "2 GS/s", "250 MS/s".
std::string rate_text(double hz);

// One channel's trace: its samples (shared with the card's record, never
// copied) and where the segments of a sequence begin. A sequence may come as
// its segments' arrays (`pieces`, end to end) instead of `samples`; the view
// joins them only when it first draws them.
struct ViewTrace {
  using Samples = std::shared_ptr<const std::vector<std::uint16_t>>;
  Samples samples;
  std::vector<std::size_t> segment_starts;
  // The lane's label: "CH1: " + source + " " + state. Only the source (a file
  // name) is shortened when the lane is narrow, never the state.
  QString lane_name;  // "CH1"; empty: no lane for this channel
  QString source;
  QString state;
  std::vector<Samples> pieces;
};

class WaveformPreview : public QWidget {
  Q_OBJECT

 public:
  explicit WaveformPreview(QWidget* parent = nullptr);

  // The two channels and the title naming them. Traces whose samples are the
  // same objects as those shown keep their summaries and the zoom; new
  // samples show in full. The summaries are built when first needed (a
  // paint, columns(), a readout), so a view nobody sees costs nothing.
  void show_traces(const QString& title, const std::array<ViewTrace, 2>& traces);
  // One waveform on channel 1 alone (copied), channel 2 empty.
  void set_waveform(std::span<const std::uint16_t> samples);
  void set_clock_hz(double hz);
  // The line above the lanes: the board, its rate and power state (short, so
  // it is always readable whole); empty: the title is drawn there.
  void set_state_line(const QString& line) { state_line_ = line; }
  // The bits of a code that reach the outputs: 12, or 11 on the pattern
  // generator (its codes run 0 to 2047).
  void set_code_bits(int bits);
  void clear();

  const QString& title() const { return title_; }
  double clock_hz() const { return clock_hz_; }
  // The longest trace's length: the sample axis runs 0 .. sample_count().
  std::size_t sample_count() const;
  bool has_trace(int channel_index) const;

  // The samples in view, [view_begin, view_end).
  double view_begin() const { return view_begin_; }
  double view_end() const { return view_end_; }
  // Zooms by `factor` (above 1 zooms in) keeping the sample under pixel x where it is.
  void zoom_at(double x, double factor);
  // Moves the view by `dx` pixels, as a drag of that length does.
  void pan_pixels(double dx);
  void show_all();
  // Shows the samples [first, last] (as a zoom box chooses them).
  void zoom_to(double first, double last);
  // Less than one sample per pixel column: drawn as steps.
  bool drawing_steps() const;
  // The lanes drawn, one per channel with a lane name: channel index and
  // the rectangle of its trace (the label strip above it not included).
  std::vector<std::pair<int, QRect>> lanes() const;
  // The label of channel `index`'s lane as drawn at the lane's width.
  QString lane_label(int index) const;
  QFont small_font() const;

  // What the pointer at pixel x reads: the sample, its time and the code of
  // each channel there (nullopt where a channel has no sample).
  struct Readout {
    std::size_t sample = 0;
    double seconds = 0;
    std::array<std::optional<std::uint16_t>, 2> codes;
  };
  std::optional<Readout> readout_at(double x) const;
  // The readout line under the plot for the pointer's last position; empty
  // while the pointer is outside.
  const QString& readout_text() const { return readout_text_; }

  // The summary of channel `index` over the view, one column per pixel.
  std::vector<ColumnRange> columns(int index = 0) const;
  std::size_t column_budget() const;
  // Channels whose summaries were built since the view was made (a channel's
  // new samples are built once, when first needed).
  std::size_t summary_builds() const { return summary_builds_; }
  QRect plot_area() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  struct Channel {
    std::shared_ptr<const std::vector<std::uint16_t>> samples;
    std::vector<std::shared_ptr<const std::vector<std::uint16_t>>> pieces;  // joined into samples when built
    std::size_t count = 0;
    bool built = false;
    MinMaxPyramid pyramid;
    std::vector<std::size_t> segment_starts;
    QString lane_name, source, state;
  };
  // The summary of channel i, built first if it is not yet.
  const MinMaxPyramid& summary(std::size_t i) const;
  void clamp_view();
  double x_of_sample(double sample) const;
  double sample_of_x(double x) const;
  void update_readout(double x);

  mutable std::array<Channel, 2> channels_;
  mutable std::size_t summary_builds_ = 0;
  QString title_;
  QString state_line_;
  int code_bits_ = 12;
  double clock_hz_ = 0;
  double view_begin_ = 0, view_end_ = 0;
  std::optional<double> drag_from_;
  // A zoom box being drawn (Shift or Ctrl held with the drag): its two edges.
  std::optional<std::pair<double, double>> box_;
  // Where the pointer was last, for a readout that follows the keys.
  std::optional<double> pointer_x_;
  QString readout_text_;
};

}  // namespace orx
