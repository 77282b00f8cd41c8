#pragma once
// The built-in factory calibration (data compiled in from calibration_data.txt),
// the lookup of a card's window adjust offsets by description and clock rate,
// and the .cal text layout shared by the built-in data and the editor's files.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "card/calibration_state.h"

namespace orx {

enum class CalShape { Rate4G, Rate2G5 };

// The band bounds every table of a shape has, highest first.
std::span<const Cal_Entry> cal_shape_bands(CalShape shape);
inline CalShape cal_shape_for(bool board_orx41) { return board_orx41 ? CalShape::Rate4G : CalShape::Rate2G5; }

// The tables used for a card without a row.
inline constexpr std::string_view CAL_DEFAULT_KEY_4G = "Orx2500_Z_Orx41_A_SN231_M16";
inline constexpr std::string_view CAL_DEFAULT_KEY_2G5 = "Orx2500_E_SN253_M8";

struct CalTable {
  CalShape shape = CalShape::Rate2G5;
  std::vector<std::string> keys;     // full USB descriptions sharing this table
  std::vector<Cal_Entry> entries;    // 44 or 12, highest band first
  bool awaiting_factory_values = false;  // holds the shape's default until measured values arrive
};

class CalibrationSet {
 public:
  // Reads blocks in the .cal layout (several description lines may share one
  // table). A malformed text is a FileError naming the line.
  static CalibrationSet parse(std::string_view text);

  const std::vector<CalTable>& tables() const { return tables_; }
  // The table whose key equals `description` (whole text, case-sensitive) among that shape's rows.
  const CalTable* find(CalShape shape, std::string_view description) const;
  // The shape's default table; nullptr when the set lacks its key.
  const CalTable* default_table(CalShape shape) const;
  std::size_t key_count(CalShape shape) const;

 private:
  std::vector<CalTable> tables_;
  std::unordered_map<std::string, std::size_t> index_;  // key -> table
};

// The built-in set, parsed once from the compiled-in text.
const CalibrationSet& builtin_calibration();
std::string_view builtin_calibration_text();

// The 101-entry search list: the table, and for a 2.5 GS/s table the 16 bands
// below 1700 MHz, each repeating the value of the band 400 MHz above it.
CalSearchList build_cal_search_list(CalShape shape, std::span<const Cal_Entry> table);

// The Offsets of the first non-empty entry whose Freq is not above `freq`.
std::optional<std::uint8_t> first_band_offsets(std::span<const Cal_Entry> list, long double freq);

struct CalLookup {
  std::uint8_t offsets = 0;
  const CalTable* table = nullptr;  // the built-in table used; nullptr when the editable table answered
  bool missing = false;             // no row for the description: the default table was used
};

// The whole lookup as a pure function: the editable table first (when given),
// then the built-in table of the shape chosen by `board_orx41`.
CalLookup lookup_cal(const CalibrationSet& set, const CalSearchList* edit_table, bool board_orx41,
                     std::string_view description, long double freq);

// The lookup on the program's state: reads Board_Orx41 and the editable table,
// updates Current_Cal_4G / Current_Cal_2G5 and Calibration_Missing.
std::uint8_t Lookup_Cal_Offsets(const std::string& description, long double freq);

// A table in the .cal layout, LF line ends, the last line included.
std::string format_cal_file(std::string_view description, std::span<const Cal_Entry> entries);

}  // namespace orx
