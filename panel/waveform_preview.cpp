#include "panel/waveform_preview.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "common/c_number.h"
#include "panel/time_axis.h"

namespace orx {

namespace {
constexpr int CODE_MAX = 4095;
// The codes the card plays are 12 bits: a file value of 4096 plays as 0.
constexpr std::uint16_t PLAYED_BITS = 0x0FFF;
constexpr int MARGIN_LEFT = 40, MARGIN_RIGHT = 10, MARGIN_TOP = 18, MARGIN_BOTTOM = 32;
// The narrowest view: this many samples across the plot.
constexpr double MIN_VIEW_SAMPLES = 8;
// One wheel notch zooms by this factor.
constexpr double WHEEL_STEP = 1.25;
// The keys zoom by a factor of two about the middle and pan by an eighth of the view.
constexpr double KEY_ZOOM = 2.0;
constexpr double KEY_PAN = 0.125;
const QColor CHANNEL_COLOURS[2] = {QColor(90, 220, 120), QColor(255, 200, 60)};
}  // namespace

std::string rate_text(double hz) {
  if (hz >= 1e9) return c_number(hz / 1e9, NumberStyle::General, 4) + " GS/s";
  if (hz >= 1e6) return c_number(hz / 1e6, NumberStyle::General, 4) + " MS/s";
  return c_number(hz, NumberStyle::General, 4) + " S/s";
}

std::string duration_text(double samples, double clock_hz) {
  if (!(clock_hz > 0)) return "-";
  const double s = samples / clock_hz;
  struct Unit {
    double scale;
    const char* name;
  };
  static constexpr Unit units[] = {{1, "s"}, {1e-3, "ms"}, {1e-6, "us"}, {1e-9, "ns"}, {1e-12, "ps"}};
  const Unit* u = &units[4];
  for (const Unit& candidate : units) {
    if (std::fabs(s) >= candidate.scale) {
      u = &candidate;
      break;
    }
  }
  if (s == 0) u = &units[0];
  return c_number(s / u->scale, NumberStyle::General, 4) + " " + u->name;
}

WaveformPreview::WaveformPreview(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMouseTracking(true);  // the readout follows the pointer without a button held
  setCursor(Qt::CrossCursor);
  setFocusPolicy(Qt::StrongFocus);  // keyboard zoom and pan
}

QRect WaveformPreview::plot_area() const {
  return QRect(MARGIN_LEFT, MARGIN_TOP, std::max(1, width() - MARGIN_LEFT - MARGIN_RIGHT),
               std::max(1, height() - MARGIN_TOP - MARGIN_BOTTOM));
}

std::size_t WaveformPreview::column_budget() const { return static_cast<std::size_t>(plot_area().width()); }

std::size_t WaveformPreview::sample_count() const {
  std::size_t n = 0;
  for (const Channel& c : channels_) n = std::max(n, c.count);
  return n;
}

bool WaveformPreview::has_trace(int channel_index) const {
  return channels_.at(static_cast<std::size_t>(channel_index)).count > 0;
}

const MinMaxPyramid& WaveformPreview::summary(std::size_t i) const {
  Channel& c = channels_.at(i);
  if (!c.built) {
    c.built = true;
    if (!c.pieces.empty()) {
      auto joined = std::make_shared<std::vector<std::uint16_t>>();
      joined->reserve(c.count);
      for (const auto& piece : c.pieces)
        if (piece) joined->insert(joined->end(), piece->begin(), piece->end());
      c.samples = std::move(joined);
    }
    c.pyramid = MinMaxPyramid(c.samples, PLAYED_BITS);
    if (c.count) ++summary_builds_;
  }
  return c.pyramid;
}

void WaveformPreview::show_traces(const QString& title, const std::array<ViewTrace, 2>& traces) {
  bool changed = false;
  for (std::size_t i = 0; i < 2; ++i) {
    Channel& c = channels_[i];
    const ViewTrace& t = traces[i];
    // Same samples: summary and zoom stay.
    if (t.pieces.empty() ? c.pieces.empty() && c.samples == t.samples : c.pieces == t.pieces) continue;
    changed = true;
    c.samples = t.samples;
    c.pieces = t.pieces;
    c.count = 0;
    if (c.pieces.empty()) {
      c.count = c.samples ? c.samples->size() : 0;
    } else {
      for (const auto& piece : c.pieces) c.count += piece ? piece->size() : 0;
    }
    c.built = false;
    c.pyramid = MinMaxPyramid();
    c.segment_starts = t.segment_starts;
  }
  // A refresh that finds the same card state paints nothing (the timed trigger refreshes often).
  if (!changed && title == title_) return;
  title_ = title;
  if (changed) show_all();
  update();
  // What is under the pointer has changed: the readout says it now.
  if (changed && pointer_x_ && !readout_text_.isEmpty()) update_readout(*pointer_x_);
}

void WaveformPreview::set_waveform(std::span<const std::uint16_t> samples) {
  auto copy = std::make_shared<const std::vector<std::uint16_t>>(samples.begin(), samples.end());
  show_traces(title_, {ViewTrace{std::move(copy), {}}, ViewTrace{}});
}

void WaveformPreview::set_clock_hz(double hz) {
  if (hz == clock_hz_) return;
  clock_hz_ = hz;
  update();
}

void WaveformPreview::clear() { show_traces(QString(), {}); }

// ---- zoom and pan --------------------------------------------------------------------

void WaveformPreview::show_all() {
  view_begin_ = 0;
  view_end_ = static_cast<double>(sample_count());
  update();
}

void WaveformPreview::clamp_view() {
  const double n = static_cast<double>(sample_count());
  double span = std::clamp(view_end_ - view_begin_, std::min(MIN_VIEW_SAMPLES, n), n);
  if (n == 0) span = 0;
  view_begin_ = std::clamp(view_begin_, 0.0, n - span);
  view_end_ = view_begin_ + span;
}

double WaveformPreview::x_of_sample(double sample) const {
  const QRect a = plot_area();
  const double span = view_end_ - view_begin_;
  return a.left() + (span > 0 ? (sample - view_begin_) * a.width() / span : 0.0);
}

double WaveformPreview::sample_of_x(double x) const {
  const QRect a = plot_area();
  return view_begin_ + (x - a.left()) * (view_end_ - view_begin_) / a.width();
}

void WaveformPreview::zoom_at(double x, double factor) {
  if (sample_count() == 0 || !(factor > 0)) return;
  const double anchor = sample_of_x(x);
  view_begin_ = anchor - (anchor - view_begin_) / factor;
  view_end_ = anchor + (view_end_ - anchor) / factor;
  clamp_view();
  update();
}

void WaveformPreview::pan_pixels(double dx) {
  const double shift = dx * (view_end_ - view_begin_) / plot_area().width();
  view_begin_ -= shift;
  view_end_ -= shift;
  clamp_view();
  update();
}

bool WaveformPreview::drawing_steps() const {
  return sample_count() > 0 && view_end_ - view_begin_ <= plot_area().width();
}

// ---- readout -------------------------------------------------------------------------

std::optional<WaveformPreview::Readout> WaveformPreview::readout_at(double x) const {
  const QRect a = plot_area();
  if (sample_count() == 0 || x < a.left() || x > a.right() + 1) return std::nullopt;
  const double s = std::floor(sample_of_x(x));
  if (s < 0 || s >= static_cast<double>(sample_count())) return std::nullopt;
  Readout r;
  r.sample = static_cast<std::size_t>(s);
  r.seconds = clock_hz_ > 0 ? s / clock_hz_ : 0;
  for (std::size_t i = 0; i < 2; ++i)
    if (r.sample < channels_[i].count) r.codes[i] = summary(i).at(r.sample);
  return r;
}

void WaveformPreview::update_readout(double x) {
  pointer_x_ = x;
  const auto r = readout_at(x);
  QString text;
  if (r) {
    // One sample's time apart from the next: the digits of a sample period.
    const QString t = clock_hz_ > 0 ? QString::fromStdString(time_label(r->seconds, 1.0 / clock_hz_)) : QString("-");
    text = QString("sample %1   t = %2").arg(r->sample).arg(t);
    for (std::size_t i = 0; i < 2; ++i)
      if (has_trace(static_cast<int>(i)))
        text += QString("   CH%1 %2").arg(i + 1).arg(r->codes[i] ? QString::number(*r->codes[i]) : QString("-"));
  }
  if (text == readout_text_) return;
  readout_text_ = text;
  update();
}

std::vector<ColumnRange> WaveformPreview::columns(int index) const {
  const MinMaxPyramid& pyramid = summary(static_cast<std::size_t>(index));
  const auto begin = static_cast<std::size_t>(std::floor(view_begin_));
  const auto end = static_cast<std::size_t>(std::ceil(view_end_));
  return pyramid.columns(begin, end, column_budget());
}

// ---- events --------------------------------------------------------------------------

void WaveformPreview::wheelEvent(QWheelEvent* event) {
  const double notches = event->angleDelta().y() / 120.0;
  if (notches == 0) return;
  zoom_at(event->position().x(), std::pow(WHEEL_STEP, notches));
  update_readout(event->position().x());
  event->accept();
}

void WaveformPreview::mousePressEvent(QMouseEvent* event) {
  setFocus(Qt::MouseFocusReason);
  if (event->button() != Qt::LeftButton) return;
  if (event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier)) {
    // A zoom box: from here to where the button comes up.
    box_ = std::pair{event->position().x(), event->position().x()};
    return;
  }
  drag_from_ = event->position().x();
  setCursor(Qt::ClosedHandCursor);
}

void WaveformPreview::mouseMoveEvent(QMouseEvent* event) {
  const double x = event->position().x();
  if (box_ && (event->buttons() & Qt::LeftButton)) {
    box_->second = x;
    update();
  } else if (drag_from_ && (event->buttons() & Qt::LeftButton)) {
    pan_pixels(x - *drag_from_);
    drag_from_ = x;
  }
  update_readout(x);
}

void WaveformPreview::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  if (box_) {
    const auto [a, b] = *box_;
    box_.reset();
    // A box narrower than a few pixels is a click, not a choice.
    if (std::fabs(b - a) >= 3) zoom_to(sample_of_x(std::min(a, b)), sample_of_x(std::max(a, b)));
    update();
    update_readout(event->position().x());
    return;
  }
  drag_from_.reset();
  setCursor(Qt::CrossCursor);
}

void WaveformPreview::mouseDoubleClickEvent(QMouseEvent* event) {
  show_all();
  update_readout(event->position().x());
}

void WaveformPreview::keyPressEvent(QKeyEvent* event) {
  const QRect a = plot_area();
  const double centre = a.left() + a.width() / 2.0;
  switch (event->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:
    case Qt::Key_Up:
      zoom_at(centre, KEY_ZOOM);
      break;
    case Qt::Key_Minus:
    case Qt::Key_Underscore:
    case Qt::Key_Down:
      zoom_at(centre, 1 / KEY_ZOOM);
      break;
    case Qt::Key_Left:
      pan_pixels(a.width() * KEY_PAN);
      break;
    case Qt::Key_Right:
      pan_pixels(-a.width() * KEY_PAN);
      break;
    case Qt::Key_Home:
      show_all();
      break;
    default:
      QWidget::keyPressEvent(event);
      return;
  }
  event->accept();
  // The readout names what is under the pointer now.
  if (pointer_x_ && !readout_text_.isEmpty()) update_readout(*pointer_x_);
}

void WaveformPreview::zoom_to(double first, double last) {
  if (sample_count() == 0 || !(last > first)) return;
  view_begin_ = first;
  view_end_ = last;
  clamp_view();
  update();
}

void WaveformPreview::leaveEvent(QEvent*) {
  pointer_x_.reset();
  if (readout_text_.isEmpty()) return;
  readout_text_.clear();
  update();
}

// ---- painting ------------------------------------------------------------------------

void WaveformPreview::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().color(QPalette::Window));
  const QRect area = plot_area();
  p.fillRect(area, QColor(16, 24, 32));

  const auto y_of = [&](double code) { return area.bottom() - code * (area.height() - 1) / CODE_MAX; };
  QFont small = font();
  small.setPointSizeF(std::max(6.0, small.pointSizeF() - 1.5));
  p.setFont(small);
  const QFontMetrics fm(small);
  for (int code : {0, 1024, 2048, 3072, 4095}) {
    const int y = static_cast<int>(std::lround(y_of(code)));
    p.setPen(QColor(60, 70, 80));
    p.drawLine(area.left(), y, area.right(), y);
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(QRect(0, y - fm.height() / 2, MARGIN_LEFT - 4, fm.height()), Qt::AlignRight | Qt::AlignVCenter,
               QString::number(code));
  }
  p.setPen(palette().color(QPalette::WindowText));
  const QString title = title_.isEmpty() ? QString("Waveform: none") : title_;
  p.drawText(QRect(2, 0, width() - 4, MARGIN_TOP), Qt::AlignLeft | Qt::AlignVCenter,
             fm.elidedText(title, Qt::ElideRight, width() - 4));

  // Time axis: round sample numbers on the first line, their time at the
  // card's clock on the second, with the digits the tick spacing needs.
  const std::size_t n = sample_count();
  const int label_w = std::max(60, fm.horizontalAdvance("00000000.0000000 ms") / 2 + 8);
  const int most_ticks = std::clamp(area.width() / label_w + 1, 2, 9);
  const AxisTicks ticks = n ? round_ticks(view_begin_, view_end_, most_ticks) : AxisTicks{};
  for (double at : ticks.samples) {
    const int x = static_cast<int>(std::lround(x_of_sample(at)));
    p.setPen(QColor(60, 70, 80));
    p.drawLine(x, area.top(), x, area.bottom());
    p.setPen(palette().color(QPalette::WindowText));
    const int w = label_w * 2;
    const int left = std::clamp(x - w / 2, 0, std::max(0, width() - w));
    p.drawText(QRect(left, area.bottom() + 2, w, fm.height()), Qt::AlignHCenter,
               QString::number(static_cast<qulonglong>(std::llround(at))));
    const QString t = clock_hz_ > 0 ? QString::fromStdString(time_label(at / clock_hz_, ticks.step / clock_hz_,
                                                                         ticks.samples.back() / clock_hz_))
                                    : QString("-");
    p.drawText(QRect(left, area.bottom() + 2 + fm.height(), w, fm.height()), Qt::AlignHCenter, t);
  }
  if (!n) return;

  p.setClipRect(area);
  const bool steps = drawing_steps();
  // Channel 2 first, so channel 1 is drawn on top where they meet.
  for (int i = 1; i >= 0; --i) {
    const Channel& c = channels_[static_cast<std::size_t>(i)];
    if (!c.count) continue;
    const MinMaxPyramid& pyramid = summary(static_cast<std::size_t>(i));
    const std::size_t size = pyramid.size();
    // Where a sequence's segments begin.
    p.setPen(QPen(CHANNEL_COLOURS[i].darker(180), 1, Qt::DashLine));
    for (std::size_t start : c.segment_starts) {
      const double x = x_of_sample(static_cast<double>(start));
      if (x >= area.left() && x <= area.right()) p.drawLine(QPointF(x, area.top()), QPointF(x, area.bottom()));
    }
    p.setPen(CHANNEL_COLOURS[i]);
    const auto first = static_cast<std::size_t>(std::max(0.0, std::floor(view_begin_)));
    const std::size_t last = std::min(size, static_cast<std::size_t>(std::ceil(view_end_)));
    if (first >= last) continue;
    if (steps) {
      // Each sample holds its code for one sample period, as the converter plays it.
      const double px_per_sample = area.width() / (view_end_ - view_begin_);
      for (std::size_t s = first; s < last; ++s) {
        const double x0 = x_of_sample(static_cast<double>(s)), x1 = x_of_sample(static_cast<double>(s + 1));
        const double y = y_of(pyramid.at(s));
        p.drawLine(QPointF(x0, y), QPointF(x1, y));
        if (s + 1 < size) p.drawLine(QPointF(x1, y), QPointF(x1, y_of(pyramid.at(s + 1))));
        if (px_per_sample >= 8) p.drawEllipse(QPointF(x0, y), 1.5, 1.5);
      }
      continue;
    }
    // One column per pixel over the part of the view this channel covers.
    const double px = x_of_sample(static_cast<double>(last)) - x_of_sample(static_cast<double>(first));
    const auto k = static_cast<std::size_t>(std::max(1.0, std::round(px)));
    const std::vector<ColumnRange> cols = pyramid.columns(first, last, k);
    const double per_col = static_cast<double>(last - first) / static_cast<double>(cols.size());
    const auto x_of_col = [&](std::size_t col) {
      return x_of_sample(static_cast<double>(first) + (static_cast<double>(col) + 0.5) * per_col);
    };
    for (std::size_t col = 0; col < cols.size(); ++col) {
      const ColumnRange& r = cols[col];
      const double x = x_of_col(col);
      if (col > 0) p.drawLine(QPointF(x_of_col(col - 1), y_of(cols[col - 1].last)), QPointF(x, y_of(r.first)));
      p.drawLine(QPointF(x, y_of(r.min)), QPointF(x, y_of(r.max)));
    }
  }
  p.setClipping(false);

  if (box_) {
    const double l = std::clamp(std::min(box_->first, box_->second), double(area.left()), double(area.right()));
    const double r = std::clamp(std::max(box_->first, box_->second), double(area.left()), double(area.right()));
    p.fillRect(QRectF(l, area.top(), r - l, area.height()), QColor(120, 170, 255, 60));
    p.setPen(QColor(120, 170, 255));
    p.drawRect(QRectF(l, area.top(), r - l, area.height() - 1));
  }

  // Legend at the top right, readout at the top left of the plot.
  int legend_right = area.right() - 4;
  for (int i = 1; i >= 0; --i) {
    if (!has_trace(i)) continue;
    const QString name = QString("CH%1").arg(i + 1);
    const int w = fm.horizontalAdvance(name);
    p.setPen(CHANNEL_COLOURS[i]);
    p.drawText(QRect(legend_right - w, area.top() + 2, w, fm.height()), Qt::AlignRight, name);
    legend_right -= w + 8;
  }
  if (!readout_text_.isEmpty()) {
    const QRect box(area.left() + 2, area.top() + 2, fm.horizontalAdvance(readout_text_) + 8, fm.height() + 2);
    p.fillRect(box, QColor(0, 0, 0, 170));
    p.setPen(QColor(230, 230, 230));
    p.drawText(box, Qt::AlignCenter, readout_text_);
  }
}

}  // namespace orx
