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
// The codes the card plays are 12 bits (11 on the pattern generator): a file
// value of 4096 plays as 0.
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
    c.pyramid = MinMaxPyramid(c.samples, static_cast<std::uint16_t>((1u << code_bits_) - 1));
    if (c.count) ++summary_builds_;
  }
  return c.pyramid;
}

void WaveformPreview::show_traces(const QString& title, const std::array<ViewTrace, 2>& traces) {
  bool changed = false;
  for (std::size_t i = 0; i < 2; ++i) {
    Channel& c = channels_[i];
    const ViewTrace& t = traces[i];
    c.lane_name = t.lane_name;
    c.source = t.source;
    c.state = t.state;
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
  ViewTrace one;
  one.samples = std::make_shared<const std::vector<std::uint16_t>>(samples.begin(), samples.end());
  show_traces(title_, {std::move(one), ViewTrace{}});
}

void WaveformPreview::set_clock_hz(double hz) {
  if (hz == clock_hz_) return;
  clock_hz_ = hz;
  update();
}

void WaveformPreview::set_code_bits(int bits) {
  if (bits == code_bits_ || bits < 1 || bits > 16) return;
  code_bits_ = bits;
  // The summaries hold the played bits: made again for the new width.
  for (Channel& c : channels_) {
    // Rebuilt when next needed: a hidden view builds nothing.
    c.built = false;
    c.pyramid = MinMaxPyramid();
  }
  update();
}

void WaveformPreview::clear() { show_traces(QString(), {}); }

std::vector<std::pair<int, QRect>> WaveformPreview::lanes() const {
  std::vector<int> shown;
  for (int i = 0; i < 2; ++i)
    if (!channels_[static_cast<std::size_t>(i)].lane_name.isEmpty() || has_trace(i)) shown.push_back(i);
  std::vector<std::pair<int, QRect>> out;
  if (shown.empty()) return out;
  const QRect area = plot_area();
  const int strip = QFontMetrics(small_font()).height() + 2;
  const int each = area.height() / static_cast<int>(shown.size());
  for (std::size_t k = 0; k < shown.size(); ++k) {
    const int top = area.top() + static_cast<int>(k) * each;
    out.emplace_back(shown[k], QRect(area.left(), top + strip, area.width(), std::max(1, each - strip - 2)));
  }
  return out;
}

QString WaveformPreview::lane_label(int index) const {
  const Channel& c = channels_.at(static_cast<std::size_t>(index));
  const QFontMetrics fm(small_font());
  const QString name = c.lane_name.isEmpty() ? QString("CH%1").arg(index + 1) : c.lane_name;
  const QString fixed = name + ": " + (c.source.isEmpty() ? QString() : QString(" ")) + c.state;
  // The state stays whole; the file name gives way, in its middle.
  const int room = plot_area().width() - fm.horizontalAdvance(fixed) - 4;
  const QString source = c.source.isEmpty() ? QString() : fm.elidedText(c.source, Qt::ElideMiddle, std::max(room, 0));
  return name + ": " + source + (source.isEmpty() ? QString() : QString(" ")) + c.state;
}

QFont WaveformPreview::small_font() const {
  QFont small = font();
  small.setPointSizeF(std::max(6.0, small.pointSizeF() - 1.5));
  return small;
}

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
  const int code_max = (1 << code_bits_) - 1;

  const QFont small = small_font();
  p.setFont(small);
  const QFontMetrics fm(small);
  p.setPen(palette().color(QPalette::WindowText));
  const QString title = !state_line_.isEmpty() ? state_line_ : title_.isEmpty() ? QString("Waveform: none") : title_;
  p.drawText(QRect(2, 0, width() - 4, MARGIN_TOP), Qt::AlignLeft | Qt::AlignVCenter,
             fm.elidedText(title, Qt::ElideRight, width() - 4));

  // One lane per channel, each with its own code axis and its label above
  // it, so two channels never hide each other and no label sits on a trace.
  std::vector<std::pair<int, QRect>> lane_list = lanes();
  if (lane_list.empty()) lane_list.emplace_back(-1, area);
  const auto y_in = [code_max](const QRect& lane, double code) {
    return lane.bottom() - code * (lane.height() - 1) / code_max;
  };
  for (const auto& [index, lane] : lane_list) {
    for (int code : {0, (code_max + 1) / 2, code_max}) {
      const int y = static_cast<int>(std::lround(y_in(lane, code)));
      p.setPen(QColor(60, 70, 80));
      p.drawLine(lane.left(), y, lane.right(), y);
      p.setPen(palette().color(QPalette::WindowText));
      p.drawText(QRect(0, y - fm.height() / 2, MARGIN_LEFT - 4, fm.height()), Qt::AlignRight | Qt::AlignVCenter,
                 QString::number(code));
    }
    if (index < 0) continue;
    // A lighter shade than the trace's: the label names the colour without
    // being taken for samples.
    p.setPen(CHANNEL_COLOURS[index].lighter(125));
    p.drawText(QRect(lane.left() + 2, lane.top() - fm.height() - 2, lane.width() - 4, fm.height()),
               Qt::AlignLeft | Qt::AlignVCenter, lane_label(index));
  }

  // Time axis: samples on the first line, seconds at the card's clock on the second.
  const std::size_t n = sample_count();
  for (int t = 0; t <= 4; ++t) {
    const int x = area.left() + t * (area.width() - 1) / 4;
    p.setPen(QColor(60, 70, 80));
    for (const auto& lane : lane_list) p.drawLine(x, lane.second.top(), x, lane.second.bottom());
    if (!n) continue;
    p.setPen(palette().color(QPalette::WindowText));
    const double at = view_begin_ + (view_end_ - view_begin_) * t / 4;
    const Qt::Alignment align = t == 0 ? Qt::AlignLeft : t == 4 ? Qt::AlignRight : Qt::AlignHCenter;
    const int w = 90;
    const int left = t == 0 ? x : t == 4 ? x - w : x - w / 2;
    p.drawText(QRect(left, area.bottom() + 2, w, fm.height()), align,
               QString::number(static_cast<qulonglong>(std::llround(at))));
    p.drawText(QRect(left, area.bottom() + 2 + fm.height(), w, fm.height()), align,
               QString::fromStdString(duration_text(at, clock_hz_)));
  }
  if (!n) return;

  const bool steps = drawing_steps();
  for (const auto& [i, lane] : lane_list) {
    if (i < 0) continue;
    const Channel& c = channels_[static_cast<std::size_t>(i)];
    if (!c.count) continue;
    const MinMaxPyramid& pyramid = summary(static_cast<std::size_t>(i));
    const std::size_t size = pyramid.size();
    const QRect r_lane = lane;
    const auto y_of = [&](double code) { return y_in(r_lane, code); };
    p.setClipRect(lane.adjusted(0, 0, 1, 1));
    // Where a sequence's segments begin.
    p.setPen(QPen(CHANNEL_COLOURS[i].darker(180), 1, Qt::DashLine));
    for (std::size_t start : c.segment_starts) {
      const double x = x_of_sample(static_cast<double>(start));
      if (x >= lane.left() && x <= lane.right()) p.drawLine(QPointF(x, lane.top()), QPointF(x, lane.bottom()));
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

  if (!readout_text_.isEmpty()) {
    const QRect box(area.left() + 2, area.bottom() - fm.height() - 3, fm.horizontalAdvance(readout_text_) + 8,
                    fm.height() + 2);
    p.fillRect(box, QColor(0, 0, 0, 170));
    p.setPen(QColor(230, 230, 230));
    p.drawText(box, Qt::AlignCenter, readout_text_);
  }
}

}  // namespace orx
