#pragma once
// The left column of the Single Segment tab, top down: the calibration
// editor's row (while it is revealed), the clock group, the waveform group and
// the file group. It is placed by code because two things come and go: the
// editor's row, and the second line of a clock caption too long for one.
#include <QGroupBox>

namespace Ui {
class TMain_Form;
}

namespace orx {

// A group box whose caption wraps onto a second line when it is wider than
// the box, instead of being cut off. title() stays the whole caption.
class WrappingGroupBox : public QGroupBox {
  Q_OBJECT

 public:
  explicit WrappingGroupBox(QWidget* parent = nullptr);
  // Height the caption takes beyond the single line a group box reserves: 0
  // when it fits on one line.
  int extra_title_height() const;
  // The caption's lines as drawn.
  int title_lines() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// Places the column (call after the editor's row is shown or hidden and after
// the clock caption changes). The groups' contents move down with the
// caption's second line.
void arrange_single_segment_column(Ui::TMain_Form& ui);

}  // namespace orx
