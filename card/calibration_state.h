#pragma once
// One calibration point, the two table shapes, and the run-time calibration
// state: per card, the table its last lookup chose and whether a lookup found
// no row for it; for the whole program, the editor's table, which once active
// answers first for every card.
#include <array>
#include <cstdint>

namespace orx {

struct Cal_Entry {
  std::uint64_t Freq = 0;    // lower band bound in Hz; 0 marks an empty entry
  std::uint8_t Offsets = 0;  // high nibble: channel 1 window adjust, low nibble: channel 2

  friend bool operator==(const Cal_Entry&, const Cal_Entry&) = default;
};

// The two table shapes: 44 bands for 4.0 GS/s boards, 12 for 2.5 GS/s ones.
enum class CalShape { Rate4G, Rate2G5 };

inline constexpr std::size_t CAL_4G_ENTRIES = 44;
inline constexpr std::size_t CAL_2G5_ENTRIES = 12;
inline constexpr std::size_t CAL_2G5_EXTENDED = 28;  // the 12 bands plus 16 generated below 1700 MHz
inline constexpr std::size_t CAL_SEARCH_ENTRIES = 101;

// The entries of one table of the shape. Every choice by shape is a switch
// without a default, so a third shape cannot compile into one of these two.
constexpr std::size_t cal_shape_entries(CalShape shape) {
  switch (shape) {
    case CalShape::Rate4G: return CAL_4G_ENTRIES;
    case CalShape::Rate2G5: return CAL_2G5_ENTRIES;
  }
  return 0;  // not a shape
}

using CalSearchList = std::array<Cal_Entry, CAL_SEARCH_ENTRIES>;

// What calibration a card uses: its own factory table; a table that only
// holds its shape's default because the factory values are not known yet;
// or none at all (no row for its description, so the shape's default).
enum class CalibrationKind { Factory, Placeholder, Missing };

// One card's calibration as its lookups left it.
struct CardCalibration {
  std::array<Cal_Entry, CAL_4G_ENTRIES> Current_Cal_4G{};
  std::array<Cal_Entry, CAL_2G5_ENTRIES> Current_Cal_2G5{};
  bool Calibration_Missing = false;  // set by a lookup without a row, never cleared
};

// The calibration editor's table, shared by all cards: once the editor made it
// active it answers first for every card, as the editor's users rely on.
struct CalibrationState {
  CalSearchList Edit_Cal_Table{};
  bool Edit_Cal_Active = false;   // once set by the editor, stays set for the run
};

}  // namespace orx
