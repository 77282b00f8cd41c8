#include "waveforms/segment_table.h"
#include "waveforms/line_conversion.h"

#include <algorithm>
#include <iterator>

#include "common/orx_error.h"
#include "common/sample_buffers.h"
#include "waveforms/number_text.h"

namespace orx {

// ---- GridModel ---------------------------------------------------------------

GridModel::GridModel(int cols, int rows) {
  set_plain_columns(cols);
  set_row_count(rows);
  position = GridPosition{1, 1, 1, 1, GridRect{1, 1, 1, 1}};
}

void GridModel::check(int col, int row) const {
  if (!contains(col, row)) throw RangeError(range_check_message());
}

const std::string& GridModel::cell(int col, int row) const {
  check(col, row);
  return cells_[static_cast<std::size_t>(col) * rows_ + row];
}

void GridModel::set_cell(int col, int row, std::string text) {
  check(col, row);
  cells_[static_cast<std::size_t>(col) * rows_ + row] = std::move(text);
}

void GridModel::clear_cells() {
  for (auto& c : cells_) c.clear();
}

GridColumn& GridModel::column(int col) {
  if (!columns_enabled_ || col < 0 || col >= col_count()) throw RangeError(range_check_message());
  return columns_[col];
}

namespace {

// Cells are stored column by column, so a new column count keeps every
// column's run of rows as it is.
void resize_cells(std::vector<std::string>& cells, int cols, int rows) {
  cells.resize(static_cast<std::size_t>(cols) * rows);
}

}  // namespace

void GridModel::set_columns(std::vector<GridColumn> columns) {
  columns_enabled_ = true;
  columns_ = std::move(columns);
  col_widths_.assign(columns_.size(), std::nullopt);
  resize_cells(cells_, col_count(), rows_);
}

void GridModel::set_plain_columns(int cols) {
  if (cols < 0) throw RangeError(range_check_message());
  columns_enabled_ = false;
  columns_.clear();
  col_widths_.resize(cols);
  resize_cells(cells_, cols, rows_);
}

void GridModel::set_row_count(int rows) {
  if (rows < 0) throw RangeError(range_check_message());
  std::vector<std::string> cells(static_cast<std::size_t>(col_count()) * rows);
  const int keep = std::min(rows, rows_);
  for (int c = 0; c < col_count(); ++c) {
    for (int r = 0; r < keep; ++r) {
      cells[static_cast<std::size_t>(c) * rows + r] =
          std::move(cells_[static_cast<std::size_t>(c) * rows_ + r]);
    }
  }
  cells_ = std::move(cells);
  rows_ = rows;
  for (auto it = row_heights.begin(); it != row_heights.end();) {
    it = it->first >= rows ? row_heights.erase(it) : std::next(it);
  }
}

std::optional<int> GridModel::col_width(int col) const {
  if (col < 0 || col >= col_count()) throw RangeError(range_check_message());
  return columns_enabled_ ? columns_[col].width : col_widths_[col];
}

void GridModel::set_col_width(int col, std::optional<int> width) {
  if (col < 0 || col >= col_count()) throw RangeError(range_check_message());
  if (columns_enabled_) {
    columns_[col].width = width;
  } else {
    col_widths_[col] = width;
  }
}

// ---- segment table -------------------------------------------------------------

namespace {

void reset_segment_columns(GridModel& t) {
  for (int r = 1; r < SEGMENT_TABLE_ROWS; ++r) {
    t.set_cell(ENABLE_COL, r, "");
    t.set_cell(FILE_COL, r, "");
    t.set_cell(TRIG_COL, r, r <= 2 ? "-" : "");
    t.set_cell(LOOPS_COL, r, "1");
  }
}

// Rows of segment 1: its Trig? cells are fixed, a first segment has nothing to wait after.
bool is_first_segment_row(int row) { return row < 3; }

}  // namespace

GridModel make_segment_table() {
  GridModel t(0, SEGMENT_TABLE_ROWS);
  const std::pair<const char*, int> titles[SEGMENT_TABLE_COLS] = {
      {"Seg", 40},
      {"Ch", 35},
      {"Enable", 58},
      {"Waveform File   (example: C:\\temp\\wfm1.txt)", 400},
      {"Trig?", 56},
      {"Loop Cnt (0=inf)", 110}};
  std::vector<GridColumn> columns;
  for (const auto& [title, width] : titles) {
    GridColumn c;
    c.title = title;
    c.width = width;
    columns.push_back(std::move(c));
  }
  t.set_columns(std::move(columns));
  t.fixed_cols = 0;
  t.fixed_rows = 1;
  for (GridOption o : {GridOption::FixedVertLine, GridOption::FixedHorzLine, GridOption::VertLine,
                       GridOption::HorzLine, GridOption::RangeSelect, GridOption::ColSizing,
                       GridOption::Editing, GridOption::SmoothScroll}) {
    t.options.set(o);
  }
  t.position = GridPosition{0, 1, 0, 1, GridRect{0, 1, 0, 1}};

  t.set_cell(SEG_COL, 0, "Seg");
  for (int s = 1; s <= SEGMENT_COUNT; ++s) {
    t.set_cell(SEG_COL, 2 * s - 1, std::to_string(s));
    t.set_cell(CH_COL, 2 * s - 1, "a");
    t.set_cell(SEG_COL, 2 * s, " ");
    t.set_cell(CH_COL, 2 * s, "b");
  }
  reset_segment_columns(t);
  return t;
}

void clear_segments(GridModel& table) {
  if (table.col_count() < SEGMENT_TABLE_COLS || table.row_count() < SEGMENT_TABLE_ROWS) {
    throw RangeError(range_check_message());
  }
  reset_segment_columns(table);
}

TableClick segment_table_click(GridModel& table, int col, int row) {
  if (col == ENABLE_COL || col == TRIG_COL) {
    if (col == TRIG_COL && is_first_segment_row(row)) return TableClick::None;
    // Row 0 is the title row; its "partner" would be row 1, which a title
    // click must not touch.
    if (row < 1 || !table.contains(col, row)) return TableClick::None;
    const int partner = row % 2 == 1 ? row + 1 : row - 1;
    if (!table.contains(col, partner)) return TableClick::None;
    const std::string mark = table.cell(col, row) == "x" ? "" : "x";
    table.set_cell(col, row, mark);
    table.set_cell(col, partner, mark);
    return TableClick::Toggled;
  }
  if (col == FILE_COL && row >= 1 && row <= 2 * SEGMENT_COUNT && table.contains(col, row)) {
    return TableClick::PickFile;
  }
  return TableClick::None;
}

void set_waveform_file(GridModel& table, int row, std::string path) {
  if (row < 1) throw RangeError(range_check_message());
  table.set_cell(FILE_COL, row, std::move(path));
}

void segment_table_editing_done(GridModel& table, int current_col) {
  if (current_col != LOOPS_COL) return;
  for (int r = 1; r < 2 * SEGMENT_COUNT && r + 1 < table.row_count(); r += 2) {
    table.set_cell(LOOPS_COL, r + 1, table.cell(LOOPS_COL, r));
  }
}

CellAlignment segment_cell_alignment(int col) {
  return col == FILE_COL ? CellAlignment::Left : CellAlignment::Center;
}

bool segment_cell_editable(int col) { return col == LOOPS_COL; }

bool segment_cell_bold_italic(int col) { return col == SEG_COL || col == CH_COL; }

// ---- Download Segments ----------------------------------------------------------

std::vector<std::uint16_t>& SegmentStore::writable(std::size_t j) {
  auto& slot = slots.at(j);
  if (!slot || slot.use_count() > 1) {
    SampleBuffers& pool = SampleBuffers::shared();
    std::vector<std::uint16_t> v = pool.take(MAX_SEGMENT_FILE_LINES);
    v.clear();  // the reader fills it from the start
    slot = pool.share_owned(std::move(v));
  }
  return *slot;
}

SegmentDownload plan_segment_download(const GridModel& table, std::string_view loop_count_item,
                                      std::string_view beg_val_text, std::string_view end_val_text,
                                      const SegmentFileReader& read_file, SegmentStore& store) {
  if (table.col_count() < SEGMENT_TABLE_COLS || table.row_count() < SEGMENT_TABLE_ROWS) {
    throw RangeError(range_check_message());
  }
  SegmentDownload plan;
  plan.loop_forever = convert_integer_word(loop_count_item) == 0;

  std::size_t j = 0;
  for (int s = 1; s <= SEGMENT_COUNT; ++s) {
    const int r = 2 * s - 1;
    if (table.cell(ENABLE_COL, r) != "x") continue;
    PlannedSegment seg;
    seg.table_segment = s;
    std::vector<std::uint16_t>& slot = store.writable(j);
    slot.clear();
    if (read_file(table.cell(FILE_COL, r), slot)) {
      if (slot.size() > MAX_SEGMENT_FILE_LINES) throw RangeError(range_check_message());
      const std::int32_t loops = convert_integer_word(table.cell(LOOPS_COL, r));
      // The sequencer's loop fields hold 16 bits; a larger count would play a
      // different number of loops than the one typed.
      if (loops < 0 || loops > 65535) throw RangeError(range_check_message());
      seg.data = slot.data();
      seg.num_points = static_cast<std::uint32_t>(slot.size());
      seg.num_loops = static_cast<std::uint32_t>(loops);
      seg.trig_enable = table.cell(TRIG_COL, r) == "x" ? 1 : 0;
    }
    plan.segments.push_back(seg);
    ++j;
  }

  // A negative pad wraps to a value above 65535, which the download refuses.
  plan.pad_end = static_cast<std::uint32_t>(convert_integer_word(end_val_text));
  plan.pad_beg = static_cast<std::uint32_t>(convert_integer_word(beg_val_text));
  return plan;
}

}  // namespace orx
