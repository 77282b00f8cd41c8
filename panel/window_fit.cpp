/*
 * Lets a form with a fixed layout take other window sizes: its upper part moves into a scroll
 * area, and the strip below becomes a foot that does not scroll. make_form_fit_screens() sorts the
 * form's existing children by position, so they must be created and placed before it runs. From
 * then on a resize filter on each container hands room beyond the base size to the widgets named
 * in its table. fit_to_screen() chooses size and place from the screen's free area, with the
 * arithmetic in window_size_for().
 */
#include "panel/window_fit.h"

#include <QApplication>
#include <QEvent>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>

namespace orx {

namespace {

// Also the y in the form at which the foot begins.
constexpr int BODY_HEIGHT = FORM_HEIGHT - FORM_FOOT_HEIGHT;

// What grows or moves when the body is larger than the form's layout, by
// object name (a widget made later, or not at all, is looked up each time).
struct Stretch {
  const char* name;
  // Grow flags change the size and move flags the position, each by the full change in the
  // container's room: 100 pixels more width makes a grow_w widget 100 wider and shifts a move_x
  // widget 100 to the right.
  bool grow_w, grow_h, move_x, move_y;
};
constexpr Stretch BODY_STRETCH[] = {
    {"Panel1", true, false, false, false},
    {"Board_Number_ComboBox", false, false, true, false},
    {"USB_Diag_Panel", false, false, true, false},
    {"PageControl1", true, true, false, false},
    {"Waveform_Preview", true, true, false, false},
    {"Script_CheckBox", false, false, false, true},
    {"Run_Script_BitBtn", false, false, false, true},
    {"MSEG_StringGrid", true, false, false, false},
    {"Sequence_Preview", true, true, false, false},
    {"Download_SEGS_BitBtn", false, false, false, true},
    {"BegVal_Label", false, false, false, true},
    {"BegVal_LabeledEdit", false, false, false, true},
    {"EndVal_Label", false, false, false, true},
    {"EndVal_LabeledEdit", false, false, false, true},
    {"Clear_Segs_BitBtn", false, false, false, true},
    {"Save_Segs_BitBtn", false, false, false, true},
    {"Load_Segs_BitBtn", false, false, false, true},
    {"CH1_RadioButton", false, false, false, true},
    {"CH2_RadioButton", false, false, false, true},
    {"RUN_BitBtn1", false, false, false, true},
    {"Trigger_BitBtn1", false, false, false, true},
    {"Diag_Memo", false, true, false, false},
};
constexpr Stretch FOOT_STRETCH[] = {
    {"SN_Detail_Label", true, false, false, false},
    {"Status_Label", true, false, false, false},
    {"Calibration_Error_Label", true, false, false, false},
    {"Close_BitBtn", false, false, true, false},
};

// Applies the change of a container's extra room to its stretching widgets;
// only the change is applied, so places others set meanwhile are kept.
class StretchOnResize : public QObject {
 public:
  // N comes from the table itself, so the count cannot disagree with it. Only a pointer is kept,
  // so the table must outlive this object. The container is the parent and deletes it.
  template <std::size_t N>
  StretchOnResize(QWidget& container, QSize base, const Stretch (&rules)[N])
      : QObject(&container), container_(container), base_(base), rules_(rules), count_(N) {
    container.installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    // The filter returns false throughout, so the container still handles its own resize.
    if (event->type() != QEvent::Resize) return false;
    // Below the base size the extra room counts as 0: widgets keep their laid-out places and are
    // not squeezed.
    const QSize extra(std::max(0, container_.width() - base_.width()), std::max(0, container_.height() - base_.height()));
    // If the extra width goes from 100 to 160, dx is 60; back at the base size it is -160, which
    // undoes both steps.
    const int dx = extra.width() - applied_.width(), dy = extra.height() - applied_.height();
    if (dx == 0 && dy == 0) return false;
    applied_ = extra;
    for (std::size_t i = 0; i < count_; ++i) {
      const Stretch& s = rules_[i];
      // The search covers all depths, but geometry is relative to the direct parent, so a nested
      // widget keeps its margins only if its parent grows by the same amount.
      auto* w = container_.findChild<QWidget*>(s.name);
      if (!w) continue;
      QRect g = w->geometry();
      g.translate(s.move_x ? dx : 0, s.move_y ? dy : 0);
      g.setSize(g.size() + QSize(s.grow_w ? dx : 0, s.grow_h ? dy : 0));
      w->setGeometry(g);
    }
    return false;
  }

 private:
  QWidget& container_;
  QSize base_;
  const Stretch* rules_;
  std::size_t count_;
  // The room already handed out, the sum of all changes so far.
  QSize applied_{0, 0};
};

}  // namespace

void make_form_fit_screens(QWidget& form) {
  auto* area = new QScrollArea(&form);
  area->setObjectName("Form_ScrollArea");
  area->setFrameShape(QFrame::NoFrame);
  // The body follows the viewport's size but never goes below its minimum; past that point scroll
  // bars appear. These resizes are what drive the stretching.
  area->setWidgetResizable(true);
  auto* body = new QWidget;
  body->setObjectName("Form_Body");
  body->setMinimumSize(FORM_WIDTH, BODY_HEIGHT);
  auto* foot = new QWidget(&form);
  foot->setObjectName("Form_Foot");
  foot->setFixedHeight(FORM_FOOT_HEIGHT);
  foot->setMinimumWidth(FORM_WIDTH);

  // findChildren() returns its own list, so changing parents inside the loop is fine. The body has
  // no parent yet and is not in it.
  for (QWidget* w : form.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (w == area || w == foot || w->isWindow()) continue;
    const QRect g = w->geometry();
    const bool in_foot = g.top() >= BODY_HEIGHT;
    // Read before setParent(), which hides the widget; only those not hidden before are shown
    // again.
    const bool hidden = w->isHidden();
    w->setParent(in_foot ? foot : body);
    // Foot widgets change from form to foot coordinates, so one at the very top of the foot gets y
    // = 0.
    w->setGeometry(in_foot ? g.translated(0, -BODY_HEIGHT) : g);
    if (!hidden) w->show();
  }
  area->setWidget(body);

  auto* layout = new QVBoxLayout(&form);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // Stretch 1 against 0: spare height goes to the body, while the foot keeps its fixed height.
  layout->addWidget(area, 1);
  layout->addWidget(foot, 0);

  new StretchOnResize(*body, QSize(FORM_WIDTH, BODY_HEIGHT), BODY_STRETCH);
  new StretchOnResize(*foot, QSize(FORM_WIDTH, FORM_FOOT_HEIGHT), FOOT_STRETCH);

  // Smaller than the layout only on a small screen; larger at will.
  form.setMinimumSize(320, 240);
  form.setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
}

FitSize window_size_for(int available_w, int available_h, int scroll_bar) {
  if (available_w >= FORM_WIDTH && available_h >= FORM_HEIGHT) return {FORM_WIDTH, FORM_HEIGHT};
  const int height = std::min(available_h, FORM_HEIGHT);
  // A body cut in height needs the vertical bar beside it.
  const int wanted_w = height < FORM_HEIGHT ? FORM_WIDTH + scroll_bar : FORM_WIDTH;
  return {std::min(available_w, wanted_w), height};
}

void fit_to_screen(QWidget& form) {
  QScreen* screen = form.screen() ? form.screen() : QGuiApplication::primaryScreen();
  if (!screen) {
    // With no screen to measure, the form gets its full size and is not moved.
    form.resize(FORM_WIDTH, FORM_HEIGHT);
    return;
  }
  QRect available = screen->availableGeometry();
  // The frame a window manager adds is not known before the first show:
  // a small screen keeps room for a title bar.
  const QSize frame = form.isVisible() ? form.frameGeometry().size() - form.size() : QSize(0, 0);
  const bool small = available.width() < FORM_WIDTH + frame.width() || available.height() < FORM_HEIGHT + frame.height();
  const int title_room = small && !form.isVisible() ? 30 : 0;
  const int bar = form.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &form);
  const FitSize s = window_size_for(available.width() - frame.width(), available.height() - frame.height() - title_room, bar);
  form.resize(s.width, s.height);
  const QSize wanted = QSize(s.width, s.height) + frame;
  QPoint top_left = available.topLeft() + QPoint((available.width() - wanted.width()) / 2,
                                                 (available.height() - wanted.height()) / 2);
  // If the window is larger than the free area, centring gives a negative offset; the top left
  // corner, and with it the title bar, stays on the screen.
  top_left.setX(std::max(available.left(), top_left.x()));
  top_left.setY(std::max(available.top(), top_left.y()));
  form.move(top_left);
  // The body and the foot take their places now, not at the first show.
  if (form.layout()) form.layout()->activate();
}

}  // namespace orx
