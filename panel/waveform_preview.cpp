#include "panel/waveform_preview.h"

#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "common/c_number.h"

namespace orx {

namespace {
constexpr int CODE_MAX = 4095;
constexpr std::uint16_t PLAYED_BITS = 0x0FFF;
constexpr int MARGIN_LEFT = 40, MARGIN_RIGHT = 10, MARGIN_TOP = 18, MARGIN_BOTTOM = 32;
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
}

QRect WaveformPreview::plot_area() const {
  return QRect(MARGIN_LEFT, MARGIN_TOP, std::max(1, width() - MARGIN_LEFT - MARGIN_RIGHT),
               std::max(1, height() - MARGIN_TOP - MARGIN_BOTTOM));
}

std::size_t WaveformPreview::column_budget() const {
  return static_cast<std::size_t>(plot_area().width());
}

void WaveformPreview::set_waveform(std::span<const std::uint16_t> samples) {
  columns_ = decimate_min_max(samples, column_budget(), PLAYED_BITS);
  sample_count_ = samples.size();
  refusal_.clear();
  update();
}

void WaveformPreview::set_clock_hz(double hz) {
  clock_hz_ = hz;
  update();
}

void WaveformPreview::clear() {
  columns_.clear();
  sample_count_ = 0;
  refusal_.clear();
  update();
}

void WaveformPreview::show_refusal(const QString& why) {
  columns_.clear();
  sample_count_ = 0;
  refusal_ = why;
  update();
}

void WaveformPreview::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().color(QPalette::Window));
  const QRect area = plot_area();
  p.fillRect(area, QColor(16, 24, 32));

  // Code axis: 0 to 4095, grid at the quarters.
  const auto y_of = [&](double code) {
    return area.bottom() - code * (area.height() - 1) / CODE_MAX;
  };
  QFont small = font();
  small.setPointSizeF(std::max(6.0, small.pointSizeF() - 1.5));
  p.setFont(small);
  const QFontMetrics fm(small);
  for (int code : {0, 1024, 2048, 3072, 4095}) {
    const int y = static_cast<int>(std::lround(y_of(code)));
    p.setPen(QColor(60, 70, 80));
    p.drawLine(area.left(), y, area.right(), y);
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(QRect(0, y - fm.height() / 2, MARGIN_LEFT - 4, fm.height()),
               Qt::AlignRight | Qt::AlignVCenter, QString::number(code));
  }
  p.setPen(refusal_.isEmpty() ? palette().color(QPalette::WindowText) : QColor(255, 0, 0));
  p.drawText(QRect(0, 0, width(), MARGIN_TOP), Qt::AlignLeft | Qt::AlignVCenter,
             !refusal_.isEmpty() ? "  " + refusal_
             : sample_count_ ? QString("  Waveform: %1 samples at %2  (code 0-4095)")
                                 .arg(sample_count_)
                                 .arg(QString::fromStdString(rate_text(clock_hz_)))
                           : QString("  Waveform: none yet (Make WFM or Load File)"));

  // Time axis: samples on the first line, seconds at the current clock on the second.
  const std::size_t n = sample_count_;
  for (int t = 0; t <= 4; ++t) {
    const int x = area.left() + t * (area.width() - 1) / 4;
    p.setPen(QColor(60, 70, 80));
    p.drawLine(x, area.top(), x, area.bottom());
    if (!n) continue;
    p.setPen(palette().color(QPalette::WindowText));
    const double at = static_cast<double>(n) * t / 4;
    const Qt::Alignment align = t == 0 ? Qt::AlignLeft : t == 4 ? Qt::AlignRight : Qt::AlignHCenter;
    const int w = 90;
    const int left = t == 0 ? x : t == 4 ? x - w : x - w / 2;
    p.drawText(QRect(left, area.bottom() + 2, w, fm.height()), align,
               QString::number(static_cast<qulonglong>(std::llround(at))));
    p.drawText(QRect(left, area.bottom() + 2 + fm.height(), w, fm.height()), align,
               QString::fromStdString(duration_text(at, clock_hz_)));
  }
  if (columns_.empty()) return;

  // One column per summary; a vertical stroke over its range, joined to the
  // one before where the waveform crosses between them.
  p.setPen(QColor(90, 220, 120));
  const std::size_t k = columns_.size();
  const auto x_of = [&](std::size_t c) {
    return area.left() + (k == 1 ? 0.0 : static_cast<double>(c) * (area.width() - 1) / (k - 1));
  };
  for (std::size_t c = 0; c < k; ++c) {
    const ColumnRange& r = columns_[c];
    const double x = x_of(c);
    if (c > 0) p.drawLine(QPointF(x_of(c - 1), y_of(columns_[c - 1].last)), QPointF(x, y_of(r.first)));
    p.drawLine(QPointF(x, y_of(r.min)), QPointF(x, y_of(r.max)));
  }
}

}  // namespace orx
