#include "panel/single_segment_column.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QStyleOptionGroupBox>
#include <QStylePainter>

#include "ui_main_form.h"

namespace orx {

namespace {

constexpr int TOP = 4;
constexpr int GAP = 4;
constexpr int LEFT = 6;
// The caption's text runs from here to as far from the right edge.
constexpr int TITLE_INDENT = 8;
// The clock group's height with a one-line caption.
constexpr int CLOCK_GROUP_HEIGHT = 90;
// The calibration editor's row: labels above the two lists, buttons to their right.
constexpr int EDITOR_LABEL_HEIGHT = 16;
constexpr int EDITOR_ROW_HEIGHT = 46;
// Where the group's contents stood before a caption's second line moved them.
const char* const CONTENT_SHIFT = "orx_content_shift";

QRect wrapped_title_rect(const QGroupBox& box, int lines) {
  return QRect(TITLE_INDENT, 0, box.width() - 2 * TITLE_INDENT, lines * box.fontMetrics().lineSpacing());
}

}  // namespace

WrappingGroupBox::WrappingGroupBox(QWidget* parent) : QGroupBox(parent) {}

int WrappingGroupBox::title_lines() const {
  const int room = width() - 2 * TITLE_INDENT;
  if (title().isEmpty() || room <= 0) return 1;
  const QRect needed = fontMetrics().boundingRect(QRect(0, 0, room, 10000), Qt::TextWordWrap, title());
  return std::max(1, (needed.height() + fontMetrics().lineSpacing() - 1) / fontMetrics().lineSpacing());
}

int WrappingGroupBox::extra_title_height() const { return (title_lines() - 1) * fontMetrics().lineSpacing(); }

void WrappingGroupBox::paintEvent(QPaintEvent* event) {
  const int lines = title_lines();
  if (lines == 1) {
    QGroupBox::paintEvent(event);
    return;
  }
  // The frame as for a caption of one line, lowered by the lines above it;
  // the caption itself drawn wrapped over the frame's top edge.
  QStylePainter p(this);
  QStyleOptionGroupBox option;
  initStyleOption(&option);
  const QString caption = option.text;
  option.text = " ";
  option.rect.setTop(option.rect.top() + extra_title_height());
  const QRect text_rect = wrapped_title_rect(*this, lines);
  // The frame's top edge runs behind the last line: it is left out there.
  const QRect text_used = fontMetrics().boundingRect(text_rect, Qt::TextWordWrap, caption).adjusted(-3, 0, 3, 0);
  p.setClipRegion(QRegion(rect()).subtracted(text_used));
  p.drawComplexControl(QStyle::CC_GroupBox, option);
  p.setClipping(false);
  p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
  p.drawText(text_rect, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, caption);
}

void arrange_single_segment_column(Ui::TMain_Form& ui) {
  int y = TOP;
  if (ui.Test_ComboBox->isVisibleTo(ui.Single_Segment_TabSheet)) {
    ui.MHz_Label->move(8, y);
    ui.Offset_Label->move(84, y);
    ui.Test_ComboBox->move(8, y + EDITOR_LABEL_HEIGHT);
    ui.Offset_ComboBox->move(84, y + EDITOR_LABEL_HEIGHT);
    ui.Update_Offset_Button->move(150, y + EDITOR_LABEL_HEIGHT - 2);
    ui.Save_Offset_Button->move(218, y + EDITOR_LABEL_HEIGHT - 2);
    y += EDITOR_ROW_HEIGHT;
  }

  auto* clock = ui.Set_D2A_Clock_GroupBox;
  const int extra = clock->extra_title_height();
  // The contents move down by the caption's extra height, once.
  const int moved = clock->property(CONTENT_SHIFT).toInt();
  if (extra != moved) {
    for (QWidget* w : clock->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) w->move(w->x(), w->y() + extra - moved);
    clock->setProperty(CONTENT_SHIFT, extra);
  }
  clock->setGeometry(LEFT, y, clock->width(), CLOCK_GROUP_HEIGHT + extra);
  y += clock->height() + GAP;
  for (QGroupBox* group : {static_cast<QGroupBox*>(ui.Create_WFM_GroupBox), static_cast<QGroupBox*>(ui.Load_WFM_GroupBox)}) {
    group->move(LEFT, y);
    y += group->height() + GAP;
  }
}

}  // namespace orx
