#pragma once
// The multi-segment table (MSEG_StringGrid) as data: its cells, its column
// objects and design settings, its table options and scroll/cursor position,
// and the segment rules the window's handlers apply to it. The window shows
// this model and forwards clicks and edits; the table file
// (segment_table_file.h) reads and writes it.
#include <array>
#include <bitset>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orx {

// ---- the grid as the table file describes it -------------------------------

struct GridFont {
  std::string name;
  int size = 0;
  std::string color;
  int style = 0;  // bits: 1 bold, 2 italic, 4 underline, 8 strike-out
  bool operator==(const GridFont&) const = default;
};

// One column object. Optional fields are the ones written only "when set".
struct GridColumn {
  std::optional<int> width;
  std::optional<int> alignment;
  std::optional<int> layout;
  int button_style = 0;
  std::optional<std::string> color;
  std::optional<std::string> value_checked;
  std::optional<std::string> value_unchecked;
  std::optional<std::string> pick_list;  // items as comma-separated text
  std::optional<int> size_priority;
  std::optional<GridFont> font;
  std::string title;
  std::optional<GridFont> title_font;
  std::optional<int> title_alignment;
  std::optional<std::string> title_color;
  std::optional<int> title_layout;
  bool operator==(const GridColumn&) const = default;
};

// Table options in the order the file lists them.
inline constexpr std::array<std::string_view, 24> GRID_OPTION_NAMES = {
    "goFixedVertLine",   "goFixedHorzLine",     "goVertLine",
    "goHorzLine",        "goRangeSelect",       "goDrawFocusSelected",
    "goRowSizing",       "goColSizing",         "goRowMoving",
    "goColMoving",       "goEditing",           "goAutoAddRows",
    "goTabs",            "goRowSelect",         "goAlwaysShowEditor",
    "goThumbTracking",   "goColSpanning",       "goRelaxedRowSelect",
    "goDblClickAutoSize", "goSmoothScroll",     "goAutoAddRowsSkipContentCheck",
    "goRowHighlight",    "goScrollToLastCol",   "goScrollToLastRow"};

enum class GridOption {
  FixedVertLine, FixedHorzLine, VertLine, HorzLine, RangeSelect, DrawFocusSelected,
  RowSizing, ColSizing, RowMoving, ColMoving, Editing, AutoAddRows, Tabs, RowSelect,
  AlwaysShowEditor, ThumbTracking, ColSpanning, RelaxedRowSelect, DblClickAutoSize,
  SmoothScroll, AutoAddRowsSkipContentCheck, RowHighlight, ScrollToLastCol, ScrollToLastRow
};

struct GridOptions {
  std::bitset<GRID_OPTION_NAMES.size()> bits;
  bool has(GridOption o) const { return bits.test(static_cast<std::size_t>(o)); }
  void set(GridOption o, bool on = true) { bits.set(static_cast<std::size_t>(o), on); }
  bool operator==(const GridOptions&) const = default;
};

struct GridRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const GridRect&) const = default;
};

struct GridPosition {
  int top_left_col = 0, top_left_row = 1;  // first visible cell
  int col = 0, row = 1;                    // current cell
  GridRect selection{0, 1, 0, 1};
  bool operator==(const GridPosition&) const = default;
};

// A table of text cells. Columns are either column objects (the program's
// own table) or plain columns that carry a width only.
class GridModel {
 public:
  // A table of `cols` plain columns and `rows` rows, all cells empty.
  GridModel(int cols = 5, int rows = 5);

  int col_count() const { return static_cast<int>(col_widths_.size()); }
  int row_count() const { return rows_; }

  // Cell text; a cell outside the table is a RangeError.
  const std::string& cell(int col, int row) const;
  void set_cell(int col, int row, std::string text);
  bool contains(int col, int row) const { return col >= 0 && col < col_count() && row >= 0 && row < rows_; }
  void clear_cells();

  // Column objects: when on, columns() has one entry per column.
  bool columns_enabled() const { return columns_enabled_; }
  const std::vector<GridColumn>& columns() const { return columns_; }
  GridColumn& column(int col);
  // Replaces all columns by these column objects (the column count follows).
  void set_columns(std::vector<GridColumn> columns);
  // Removes any column objects and makes `cols` plain columns; cells that stay
  // inside keep their text.
  void set_plain_columns(int cols);
  void set_row_count(int rows);

  // Width of a plain column, nullopt when it uses the default width. For
  // column objects the width is the column's own.
  std::optional<int> col_width(int col) const;
  void set_col_width(int col, std::optional<int> width);

  // Rows whose height differs from the default: row -> height.
  std::map<int, int> row_heights;

  int fixed_cols = 1;
  int fixed_rows = 1;
  int default_col_width = 64;
  bool is_default_col_width = false;
  int default_row_height = 20;
  bool is_default_row_height = false;
  std::string color = "clWindow";
  GridOptions options;
  GridPosition position;

  bool operator==(const GridModel&) const = default;

 private:
  void check(int col, int row) const;

  int rows_ = 0;
  bool columns_enabled_ = false;
  std::vector<GridColumn> columns_;                // when columns_enabled_
  std::vector<std::optional<int>> col_widths_;     // one per column; plain widths
  std::vector<std::string> cells_;                 // row-major, col_count() x rows_
};

// ---- the segment table --------------------------------------------------------

inline constexpr int SEGMENT_COUNT = 7;
inline constexpr int SEG_COL = 0, CH_COL = 1, ENABLE_COL = 2, FILE_COL = 3, TRIG_COL = 4,
                     LOOPS_COL = 5;
inline constexpr int SEGMENT_TABLE_COLS = 6;
inline constexpr int SEGMENT_TABLE_ROWS = 15;
inline constexpr std::string_view DEFAULT_SEGMENT_TABLE_FILE = "MSeg_Default.txt";

// The table as the window is built: six column objects with their titles and
// widths, 15 rows, no fixed column, one fixed row, the program's options, and
// the contents of form creation (segment numbers, channels a and b, loop
// counts 1, "-" in the Trig? cells of segment 1). Loading "MSeg_Default.txt"
// when it exists is the caller's next step.
GridModel make_segment_table();

// Clear: files and marks removed, loop counts back to 1, "-" in the Trig?
// cells of segment 1; columns 0 and 1 untouched.
void clear_segments(GridModel& table);

// What a click at the current cell (col, row) asks of the window.
enum class TableClick {
  None,      // nothing to do
  Toggled,   // an Enable or Trig? mark was set or cleared on both rows of the pair
  PickFile,  // show the open dialog; on a choice call set_waveform_file(row, path)
};
TableClick segment_table_click(GridModel& table, int col, int row);

// The path picked for a file cell; only that row changes.
void set_waveform_file(GridModel& table, int row, std::string path);

// End of an in-place edit in column `current_col`: for the loop-count column
// each a row's count is copied to its b row.
void segment_table_editing_done(GridModel& table, int current_col);

// Painting rules.
enum class CellAlignment { Left, Center };
CellAlignment segment_cell_alignment(int col);   // column 3 left, the rest centred
bool segment_cell_editable(int col);             // only the loop counts are typed
bool segment_cell_bold_italic(int col);          // columns 0 and 1
inline constexpr int SEG_COLUMN_WIDTH = 40;      // column 0's width, set at every paint

// ---- Download Segments ----------------------------------------------------------

// Most lines a segment file may have.
inline constexpr std::uint32_t MAX_SEGMENT_FILE_LINES = 1048576;

// The window's sample store: one slot per segment, holding the samples of the
// last download. A slot's array is shared with the card's record the download
// handed it to, so the samples are in memory once: a slot no one else holds
// is read into again in place; one the record still keeps is replaced by an
// array from the sample pool (the record's comes back there when it lets go).
struct SegmentStore {
  // Slot j's array to read into (made on first use).
  std::vector<std::uint16_t>& writable(std::size_t j);
  std::array<std::shared_ptr<std::vector<std::uint16_t>>, SEGMENT_COUNT> slots;
};

// Reads the waveform file `path` into `samples` (replacing them) and returns
// true; returns false, with `samples` empty, when no file of that name exists.
// Lines are waveform lines of 0 to 65535, at most MAX_SEGMENT_FILE_LINES; an
// invalid line, a value out of range or too many lines throw.
using SegmentFileReader =
    std::function<bool(const std::string& path, std::vector<std::uint16_t>& samples)>;

// One entry of the download's segment list, field for field a SegmentRecord.
// An enabled segment whose file does not exist stays all zero.
struct PlannedSegment {
  const std::uint16_t* data = nullptr;
  std::uint32_t num_points = 0;
  std::uint32_t num_loops = 0;
  std::int32_t trig_enable = 0;
  int table_segment = 0;  // the table's segment number, 1 to 7
};

struct SegmentDownload {
  bool loop_forever = false;
  std::vector<PlannedSegment> segments;  // NumSegs = segments.size()
  std::uint32_t pad_beg = 0;
  std::uint32_t pad_end = 0;
};

// Everything Download Segments does between reloading the default table file
// and calling Orx2500_CreateSegments(1, 1, ...): the loop-forever flag from the
// Loop Count item, the enabled a rows in segment order with their files read
// into the store, loop counts and trigger marks, then the end and begin pads.
// Throws ConvertError for a text that is not an integer, RangeError for a loop
// count outside 0 to 65535, and whatever the reader throws; no sample has gone
// anywhere at that point.
SegmentDownload plan_segment_download(const GridModel& table, std::string_view loop_count_item,
                                      std::string_view beg_val_text, std::string_view end_val_text,
                                      const SegmentFileReader& read_file, SegmentStore& store);

}  // namespace orx
