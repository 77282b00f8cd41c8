// The segment-table file reader: any text either loads or is refused with a
// FileError that leaves the table exactly as it was; a table that loaded
// saves to a file that loads back to the same table.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/orx_error.h"
#include "fuzz/fuzz_check.h"
#include "waveforms/segment_table.h"
#include "waveforms/segment_table_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view xml(reinterpret_cast<const char*>(data), size);
  static const orx::GridModel initial = orx::make_segment_table();

  orx::GridModel table = initial;
  try {
    orx::load_segment_table_text(table, xml);
  } catch (const orx::FileError&) {
    FUZZ_CHECK(table == initial);
    return 0;
  }

  FUZZ_CHECK(table.col_count() <= orx::MAX_GRID_COLS);
  FUZZ_CHECK(table.row_count() <= orx::MAX_GRID_ROWS);
  FUZZ_CHECK(static_cast<long>(table.col_count()) * table.row_count() <= orx::MAX_GRID_CELLS);

  const std::string saved = orx::segment_table_file_text(table);
  orx::GridModel again = orx::make_segment_table();
  try {
    orx::load_segment_table_text(again, saved);
  } catch (const orx::FileError& e) {
    std::fprintf(stderr, "a saved table does not load: %s\n", e.what());
    FUZZ_CHECK(false);
  }
  FUZZ_CHECK(again == table);
  FUZZ_CHECK(orx::segment_table_file_text(again) == saved);
  return 0;
}
