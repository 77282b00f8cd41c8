#pragma once
// The Single Segment tab's plot of the last waveform made or loaded. A file
// may hold 16 million samples, so the widget keeps only a min/max summary per
// column (decimate_min_max, waveforms/min_max_columns.h), never the samples themselves.
#include <QString>
#include <QWidget>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "waveforms/min_max_columns.h"

namespace orx {

// Seconds for `samples` samples at `clock_hz`, as a short text with an SI
// prefix ("64 ns", "1.5 us", "8.389 ms"); "-" when the clock is not above 0.
std::string duration_text(double samples, double clock_hz);

// A D/A rate as the plot's title shows it: "2 GS/s", "250 MS/s".
std::string rate_text(double hz);

class WaveformPreview : public QWidget {
  Q_OBJECT

 public:
  explicit WaveformPreview(QWidget* parent = nullptr);

  // The codes the card plays are 12 bits: each sample is shown as its low
  // 12 bits (a file value of 4096 plays as 0). Summarised at once; the span
  // is not kept.
  void set_waveform(std::span<const std::uint16_t> samples);
  void set_clock_hz(double hz);
  void clear();
  // The card did not take the last waveform: the plot is emptied and its
  // title says why, in red, until the next waveform is shown.
  void show_refusal(const QString& why);
  const QString& refusal() const { return refusal_; }

  std::size_t sample_count() const { return sample_count_; }
  double clock_hz() const { return clock_hz_; }
  const std::vector<ColumnRange>& columns() const { return columns_; }
  // Columns kept per waveform: the plot area's width in pixels.
  std::size_t column_budget() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QRect plot_area() const;

  std::vector<ColumnRange> columns_;
  std::size_t sample_count_ = 0;
  double clock_hz_ = 0;
  QString refusal_;
};

}  // namespace orx
