#pragma once
// The multi-segment table's Qt face: a table model that shows an
// orx::GridModel (the table file's own model) in a QTableView. The grid's
// fixed title rows become the view's header, so view row v is grid row
// v + fixed_rows; there are no fixed columns in the program's table.
#include <QAbstractTableModel>
#include <QStyledItemDelegate>
#include <functional>

#include "waveforms/segment_table.h"

namespace orx {

// A column title as the header shows it: an example path written for another
// platform ("C:\temp\wfm1.txt") becomes one of this platform ("/tmp/wfm1.txt").
QString shown_column_title(const QString& title);

class SegmentGridModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  explicit SegmentGridModel(QObject* parent = nullptr);

  const GridModel& grid() const { return grid_; }
  // Applies `change` to a copy of the grid and, when it returns, shows the
  // result (a load may change the table's shape). When it throws, the grid
  // stays as it was.
  void update(const std::function<void(GridModel&)>& change);

  int grid_row(int view_row) const { return view_row + fixed_rows(); }
  int view_row(int grid_row) const { return grid_row - fixed_rows(); }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  int fixed_rows() const;
  GridModel grid_;
};

// Paints the table's cells after asking the form how (the prepare-canvas
// event of the table): alignment and fonts per cell.
class SegmentGridDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  using Prepare = std::function<void(int col, int row, QStyleOptionViewItem& option)>;
  SegmentGridDelegate(Prepare prepare, QObject* parent) : QStyledItemDelegate(parent), prepare_(std::move(prepare)) {}

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

 private:
  Prepare prepare_;
};

}  // namespace orx
