#pragma once
// One calibration point and the run-time calibration state (the tables the
// last lookups chose, the editor's table, the missing-row flag).
#include <array>
#include <cstdint>

namespace orx {

struct Cal_Entry {
  std::uint64_t Freq = 0;    // lower band bound in Hz; 0 marks an empty entry
  std::uint8_t Offsets = 0;  // high nibble: channel 1 window adjust, low nibble: channel 2

  friend bool operator==(const Cal_Entry&, const Cal_Entry&) = default;
};

inline constexpr std::size_t CAL_4G_ENTRIES = 44;
inline constexpr std::size_t CAL_2G5_ENTRIES = 12;
inline constexpr std::size_t CAL_2G5_EXTENDED = 28;  // the 12 bands plus 16 generated below 1700 MHz
inline constexpr std::size_t CAL_SEARCH_ENTRIES = 101;

using CalSearchList = std::array<Cal_Entry, CAL_SEARCH_ENTRIES>;

struct CalibrationState {
  std::array<Cal_Entry, CAL_4G_ENTRIES> Current_Cal_4G{};
  std::array<Cal_Entry, CAL_2G5_ENTRIES> Current_Cal_2G5{};
  CalSearchList Edit_Cal_Table{};
  bool Edit_Cal_Active = false;   // once set by the editor, stays set for the run
  bool Calibration_Missing = false;  // set by a lookup without a row, never cleared
};

}  // namespace orx
