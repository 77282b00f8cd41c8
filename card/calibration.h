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
#include "card/card_bus.h"

namespace orx {

// The band bounds every table of a shape has, highest first.
std::span<const Cal_Entry> cal_shape_bands(CalShape shape);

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
// then the built-in table of `shape`.
CalLookup lookup_cal(const CalibrationSet& set, const CalSearchList* edit_table, CalShape shape,
                     std::string_view description, long double freq);

// The lookup for one card: the editable table (the bus's) first, then the
// built-in rows of the card's model's shape; updates that card's
// Current_Cal_4G / Current_Cal_2G5 and Calibration_Missing.
std::uint8_t Lookup_Cal_Offsets(Card& card, const std::string& description, long double freq);

// What calibration a description gets with the built-in rows of its model's
// shape: its factory table, a placeholder (the row holds its shape's default
// until the factory values are known), or none (missing).
CalibrationKind calibration_kind_of(std::string_view description);
std::string_view calibration_kind_text(CalibrationKind kind);  // "factory", "placeholder", "missing"

// The notice a card with a placeholder table gets.
std::string placeholder_calibration_notice(std::string_view description);

// Sends placeholder_calibration_notice as a notice (common/notice.h) when
// `description` has a placeholder table and was not announced yet this run.
void announce_placeholder_calibration(CardBus& bus, const std::string& description);

// The calibration editor's operations (its table is the bus's, shared by all cards).
// Fills the editable table from the table of `card`'s last lookup (a 2.5 GS/s
// table with its generated lower bands; entries beyond keep their contents)
// and makes it active for the rest of the run.
void open_calibration_editor(Card& card);
// Stores `offsets` in the first non-empty entry whose band starts at or below
// `freq_hz`; nothing when none does.
void set_edit_cal_offsets(CalibrationState& edit, std::uint64_t freq_hz, std::uint8_t offsets);
// The entries the editor saves for `card`: 44 on a 4.0 GS/s model, the 12 of
// a 2.5 GS/s table otherwise (the generated bands are not saved).
std::span<const Cal_Entry> edit_cal_entries_to_save(Card& card);

// A table in the .cal layout, LF line ends, the last line included.
std::string format_cal_file(std::string_view description, std::span<const Cal_Entry> entries);

}  // namespace orx
