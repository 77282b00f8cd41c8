#pragma once
// The segment-table file: an XML document whose root CONFIG holds the table
// under key paths ("grid/design/rowcount" is the attribute rowcount of the
// element design inside grid). Saved always with design, position and
// content; read with all the rules of loading a table file.
#include <string>
#include <string_view>

#include "waveforms/segment_table.h"

namespace orx {

// The file's text: XML 1.0, UTF-8 declaration, every key in the order of the
// format, elements in the order of first use.
std::string segment_table_file_text(const GridModel& table);

// Applies a table file's text to `table`. A text that is not well-formed XML,
// or has no "grid/version" key, or describes a table too large to hold, throws
// FileError "Not a valid grid file" (with the reason); the table is then left
// exactly as it was. A successful load applies the design (create), position
// and content keys as the file's save options say.
void load_segment_table_text(GridModel& table, std::string_view xml);

// Writes the file atomically (the old file stays whole if writing fails);
// failures throw FileError.
void save_segment_table(const GridModel& table, const std::string& path);

// Reads and applies the file. A file that cannot be opened or read throws
// FileError "Unable to open file \"<path>\"..."; other failures as
// load_segment_table_text. On any failure the table is unchanged.
void load_segment_table(GridModel& table, const std::string& path);

// Largest table a file may describe; more is treated as a damaged file.
inline constexpr int MAX_GRID_COLS = 1000;
inline constexpr int MAX_GRID_ROWS = 100000;
inline constexpr long MAX_GRID_CELLS = 1000000;

}  // namespace orx
