#include "panel/sequence_preview_widget.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>
#include <algorithm>
#include <cmath>

#include "card/card_model.h"
#include "card/multi_segment.h"
#include "panel/segment_grid.h"
#include "panel/segment_table_tab.h"
#include "panel/waveform_file_messages.h"
#include "waveforms/waveform_file.h"
#include "common/orx_error.h"

namespace orx {

namespace {
constexpr int CODE_MAX = 4095;
constexpr std::uint16_t PLAYED_BITS = 0x0FFF;  // the card plays 12 bits, as the single-segment plot shows
constexpr int MARGIN_LEFT = 40, MARGIN_RIGHT = 10, MARGIN_TOP = 18, MARGIN_BOTTOM = 18;

const QColor PLOT_BACKGROUND(16, 24, 32), GRID(60, 70, 80), SEGMENT_TRACE(90, 220, 120), PAD_TRACE(150, 150, 160),
    PIECE_SHADE(28, 40, 52), TRIGGER_MARK(255, 170, 40), MISSING_MARK(235, 70, 70), LABEL(220, 225, 230);

QString loops_text(std::uint32_t loops) {
  return loops == 0 ? QString::fromUtf8("\u00d7\u221e") : QString::fromUtf8("\u00d7") + QString::number(loops);
}
}  // namespace

SequencePreviewWidget::SequencePreviewWidget(QWidget* parent) : QWidget(parent), refresh_timer_(new QTimer(this)) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  refresh_timer_->setSingleShot(true);
  refresh_timer_->setInterval(0);
  connect(refresh_timer_, &QTimer::timeout, this, &SequencePreviewWidget::refresh);
}

SequencePreviewWidget::~SequencePreviewWidget() = default;

void SequencePreviewWidget::follow(const SegmentGridModel& table, const QComboBox& loop_count,
                                   const QLineEdit& beg_val, const QLineEdit& end_val,
                                   std::function<const CardModel&()> target_model) {
  table_ = &table;
  target_model_ = std::move(target_model);
  loop_count_ = &loop_count;
  beg_val_ = &beg_val;
  end_val_ = &end_val;
  const auto later = [this] { refresh_timer_->start(); };
  // Every way the table model tells its views of a change.
  connect(&table, &QAbstractItemModel::dataChanged, this, later);
  connect(&table, &QAbstractItemModel::modelReset, this, later);
  connect(&table, &QAbstractItemModel::rowsInserted, this, later);
  connect(&table, &QAbstractItemModel::rowsRemoved, this, later);
  connect(&table, &QAbstractItemModel::columnsInserted, this, later);
  connect(&table, &QAbstractItemModel::columnsRemoved, this, later);
  connect(&loop_count, &QComboBox::currentTextChanged, this, later);
  connect(&beg_val, &QLineEdit::textChanged, this, later);
  connect(&end_val, &QLineEdit::textChanged, this, later);
  refresh();
}

void SequencePreviewWidget::refresh() {
  refresh_timer_->stop();
  if (!table_ || !target_model_) return;
  if (!store_) store_ = std::make_unique<SegmentStore>();
  const CardModel& model = target_model_();
  const SequenceLimits limits{model.memory.address_unit, multi_segment_max_total(model)};
  const SegmentFileReader reader = [this](const std::string& path, std::vector<std::uint16_t>& samples) {
    // A file at fault is named with its line, as the download names it.
    return read_waveform_naming_file(QString::fromStdString(path), SEGMENT_FILE_MAX_LINES,
                                     [&] { return cache_.read(path, samples); });
  };
  try {
    // The cell at fault is named as the download names it.
    check_download_cells(table_->grid(), beg_val_->text(), end_val_->text(), model);
  } catch (const OrxError& e) {
    preview_ = SequencePreview{};
    preview_.problem = e.what();
    update();
    return;
  }
  preview_ = sequence_preview(table_->grid(), loop_count_->currentText().toStdString(),
                              beg_val_->text().toStdString(), end_val_->text().toStdString(), reader, *store_,
                              column_budget(), limits, PLAYED_BITS);
  update();
}

std::size_t SequencePreviewWidget::column_budget() const {
  return static_cast<std::size_t>(std::max(0, plot_area().width()));
}

QRect SequencePreviewWidget::plot_area() const {
  return QRect(MARGIN_LEFT, MARGIN_TOP, width() - MARGIN_LEFT - MARGIN_RIGHT, height() - MARGIN_TOP - MARGIN_BOTTOM);
}

void SequencePreviewWidget::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (table_) refresh_timer_->start();  // the column budget changed
}

QString SequencePreviewWidget::title() const {
  const SequencePreview& p = preview_;
  if (!p.problem.empty() && p.pieces.empty())
    return "  Table to send: cannot be downloaded: " + QString::fromStdString(p.problem);
  std::size_t segments = 0;
  for (const SequencePiece& piece : p.pieces) segments += piece.kind == PieceKind::Segment;
  // The table being edited, not what a card holds (the Single Segment tab's view shows that).
  QString t = segments == 0 ? QString("  Table to send: no segment enabled, pads only")
                            : QString("  Table to send: %1 segment%2, %3 samples between the pads")
                                  .arg(segments)
                                  .arg(segments == 1 ? "" : "s")
                                  .arg(static_cast<qulonglong>(p.total_samples));
  if (p.pieces.size() >= 2)
    t += QString(", pads %1/%2").arg(p.pieces.front().pad_value).arg(p.pieces.back().pad_value);
  if (p.loop_forever) t += QString::fromUtf8(", repeats (Loop Count 0)");
  if (!p.problem.empty()) t += "; refused: " + QString::fromStdString(p.problem);
  return t;
}

void SequencePreviewWidget::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().color(QPalette::Window));
  const QRect area = plot_area();
  p.fillRect(area, PLOT_BACKGROUND);
  QFont small = font();
  small.setPointSizeF(std::max(6.0, small.pointSizeF() - 1.5));
  p.setFont(small);
  const QFontMetrics fm(small);

  p.setPen(preview_.problem.empty() ? palette().color(QPalette::WindowText) : MISSING_MARK);
  p.drawText(QRect(0, 0, width(), MARGIN_TOP), Qt::AlignLeft | Qt::AlignVCenter,
             fm.elidedText(title(), Qt::ElideRight, width()));

  const auto y_of = [&](double code) { return area.bottom() - code * (area.height() - 1) / CODE_MAX; };
  for (int code : {0, 2048, 4095}) {
    const int y = static_cast<int>(std::lround(y_of(code)));
    p.setPen(GRID);
    p.drawLine(area.left(), y, area.right(), y);
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(QRect(0, y - fm.height() / 2, MARGIN_LEFT - 4, fm.height()), Qt::AlignRight | Qt::AlignVCenter,
               QString::number(code));
  }
  const std::size_t k = preview_.columns.size();
  if (k == 0 && preview_.pieces.empty()) return;

  // Columns spread over the plot's width; a piece without columns (a segment
  // without samples) sits at the boundary where it would start.
  const auto x_of = [&](std::size_t c) {
    return area.left() + (k <= 1 ? 0.0 : static_cast<double>(c) * (area.width() - 1) / (k - 1));
  };
  const auto edge_of = [&](std::size_t c) {
    return area.left() + (k == 0 ? 0.0 : static_cast<double>(c) * area.width() / k);
  };
  bool shade = false;
  for (const SequencePiece& piece : preview_.pieces) {
    const double left = edge_of(piece.first_column), right = edge_of(piece.first_column + piece.columns);
    if (piece.kind == PieceKind::Segment && (shade = !shade))
      p.fillRect(QRectF(left, area.top(), right - left, area.height()), PIECE_SHADE);
  }
  for (std::size_t c = 0; c < k; ++c) {
    const ColumnRange& r = preview_.columns[c];
    const double x = x_of(c);
    const bool on_pad = std::any_of(preview_.pieces.begin(), preview_.pieces.end(), [&](const SequencePiece& piece) {
      return piece.kind != PieceKind::Segment && c >= piece.first_column && c < piece.first_column + piece.columns;
    });
    p.setPen(on_pad ? PAD_TRACE : SEGMENT_TRACE);
    if (c > 0) p.drawLine(QPointF(x_of(c - 1), y_of(preview_.columns[c - 1].last)), QPointF(x, y_of(r.first)));
    p.drawLine(QPointF(x, y_of(r.min)), QPointF(x, y_of(r.max)));
  }

  // Marks: segment number and loops over each segment, trigger waits and
  // segments without samples as lines at their start.
  for (const SequencePiece& piece : preview_.pieces) {
    const double left = edge_of(piece.first_column), right = edge_of(piece.first_column + piece.columns);
    if (piece.kind != PieceKind::Segment) continue;  // the title gives the pad values
    const QString name = "S" + QString::number(piece.table_segment);
    if (piece.samples == 0) {
      p.setPen(QPen(MISSING_MARK, 2));
      p.drawLine(QPointF(left, area.top()), QPointF(left, area.bottom()));
      p.drawText(QRectF(left + 3, area.top() + 2, 120, fm.height()), Qt::AlignLeft, name + ": no file");
      continue;
    }
    if (piece.waits_for_trigger) {
      p.setPen(QPen(TRIGGER_MARK, 2, Qt::DashLine));
      p.drawLine(QPointF(left, area.top()), QPointF(left, area.bottom()));
      p.drawText(QRectF(left + 3, area.top() + 2 + fm.height(), 60, fm.height()), Qt::AlignLeft, "Trig");
    }
    p.setPen(LABEL);
    p.drawText(QRectF(left + 3, area.top() + 2, std::max(right - left - 3, 60.0), fm.height()), Qt::AlignLeft,
               name + " " + loops_text(piece.loops));
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(QRectF(left, area.bottom() + 2, right - left, fm.height()), Qt::AlignHCenter,
               QString::number(piece.samples));
  }
}

}  // namespace orx
