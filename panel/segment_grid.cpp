#include "panel/segment_grid.h"

#include <QDir>
#include <algorithm>

namespace orx {

SegmentGridModel::SegmentGridModel(QObject* parent)
    : QAbstractTableModel(parent), grid_(make_segment_table()) {}

void SegmentGridModel::update(const std::function<void(GridModel&)>& change) {
  // Changed on a copy: a change that throws leaves the table as it was.
  GridModel next = grid_;
  change(next);
  const bool same_shape = next.col_count() == grid_.col_count() &&
                          next.row_count() == grid_.row_count() && next.fixed_rows == grid_.fixed_rows;
  if (!same_shape) {
    beginResetModel();
    grid_ = std::move(next);
    endResetModel();
    return;
  }
  // Same shape: the view keeps its current cell and selection.
  grid_ = std::move(next);
  if (rowCount() > 0 && columnCount() > 0)
    Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
  if (columnCount() > 0) Q_EMIT headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
}

int SegmentGridModel::fixed_rows() const {
  return std::clamp(grid_.fixed_rows, 0, grid_.row_count());
}

int SegmentGridModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : grid_.row_count() - fixed_rows();
}

int SegmentGridModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : grid_.col_count();
}

QVariant SegmentGridModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole)) return {};
  const int row = grid_row(index.row());
  if (!grid_.contains(index.column(), row)) return {};
  return QString::fromStdString(grid_.cell(index.column(), row));
}

bool SegmentGridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || role != Qt::EditRole) return false;
  const int row = grid_row(index.row());
  if (!grid_.contains(index.column(), row)) return false;
  grid_.set_cell(index.column(), row, value.toString().toStdString());
  Q_EMIT dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
  return true;
}

Qt::ItemFlags SegmentGridModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  // Only the loop counts are typed; file names come from the dialog and marks from clicks.
  if (grid_.options.has(GridOption::Editing) && segment_cell_editable(index.column()))
    f |= Qt::ItemIsEditable;
  return f;
}

QString shown_column_title(const QString& title) {
  // The table's files keep the title as written, with its example path of
  // another platform; the header shows an example path of this one.
  static const QString foreign = "C:\\temp\\wfm1.txt";
  if (!title.contains(foreign)) return title;
  return QString(title).replace(foreign, QDir::toNativeSeparators(QDir::tempPath() + "/wfm1.txt"));
}

QVariant SegmentGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return QAbstractTableModel::headerData(section, orientation, role);
  if (orientation == Qt::Vertical) return QString::number(grid_row(section));
  if (section < 0 || section >= grid_.col_count()) return {};
  if (grid_.columns_enabled()) return shown_column_title(QString::fromStdString(grid_.columns()[section].title));
  // A plain-column table shows its first fixed row as the titles.
  if (fixed_rows() > 0) return QString::fromStdString(grid_.cell(section, 0));
  return {};
}

void SegmentGridDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
  QStyledItemDelegate::initStyleOption(option, index);
  const auto* model = qobject_cast<const SegmentGridModel*>(index.model());
  if (prepare_ && model) prepare_(index.column(), model->grid_row(index.row()), *option);
}

}  // namespace orx
