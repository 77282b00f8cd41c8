#pragma once
// The Multi-Segment tab's plot of the sequence its table defines, before it
// is sent (what a card holds is the waveform view's, waveform_preview.h): the begin
// pad, each enabled segment once in table order, the end pad; each segment
// labelled with its number and loop count, a trigger wait marked where the
// sequencer stops for one, and what would stop the download in the title. It
// follows every change of the table, the pads and the Loop Count choice.
#include <QWidget>
#include <cstddef>
#include <functional>
#include <memory>

#include "waveforms/sequence_preview.h"

class QComboBox;
class QLineEdit;
class QTimer;

namespace orx {

struct CardModel;
class SegmentGridModel;

class SequencePreviewWidget : public QWidget {
  Q_OBJECT

 public:
  explicit SequencePreviewWidget(QWidget* parent = nullptr);
  ~SequencePreviewWidget() override;

  // Reads the sequence from these controls now and after each of their
  // changes; a burst of changes is read once, when the event loop next runs.
  // `target_model` tells the model of the card the sequence goes to, whose
  // memory sets its limits.
  void follow(const SegmentGridModel& table, const QComboBox& loop_count, const QLineEdit& beg_val,
              const QLineEdit& end_val, std::function<const CardModel&()> target_model);
  void refresh();

  const SequencePreview& preview() const { return preview_; }
  // Columns per sequence: the plot area's width in pixels.
  std::size_t column_budget() const;
  // Segment files read from disk so far (unchanged files are not read again).
  std::size_t file_reads() const { return cache_.file_reads(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QRect plot_area() const;
  QString title() const;

  const SegmentGridModel* table_ = nullptr;
  const QComboBox* loop_count_ = nullptr;
  const QLineEdit* beg_val_ = nullptr;
  const QLineEdit* end_val_ = nullptr;
  std::function<const CardModel&()> target_model_;
  QTimer* refresh_timer_;
  SegmentFileCache cache_;
  std::unique_ptr<SegmentStore> store_;  // made at the first read
  SequencePreview preview_;
};

}  // namespace orx
