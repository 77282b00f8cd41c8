#pragma once
// The calibration editor's file: the editable table written as text laid out
// like a built-in calibration row, named after the card's USB description.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orx {

// One calibration point as the file shows it (the fields of Cal_Entry).
struct CalFileEntry {
  std::uint64_t Freq = 0;     // lower frequency bound, Hz
  std::uint8_t Offsets = 0;   // channel 1 in the high nibble, channel 2 in the low
};

// Entries saved: 44 for a 4.0 GS/s board (Board_Orx41), else the 12 of the
// 2.5 GS/s table (the generated lower bands are not saved).
std::size_t cal_file_entry_count(bool board_orx41);

// The file's text: "   <description>", "      (", one line per entry
// "         (Freq: <Hz>; Offsets: $<HL>)" with "," after all but the last,
// then "      );"; every line ends with LF.
std::string cal_file_text(std::string_view description, std::span<const CalFileEntry> entries);

// Any entries with Freq and Offsets members (Cal_Entry) converted for the above.
template <class Range>
std::vector<CalFileEntry> to_cal_file_entries(const Range& entries, std::size_t count) {
  std::vector<CalFileEntry> out;
  for (const auto& e : entries) {
    if (out.size() == count) break;
    out.push_back(CalFileEntry{static_cast<std::uint64_t>(e.Freq), static_cast<std::uint8_t>(e.Offsets)});
  }
  return out;
}

// "<description>.cal", checked to be a plain file name in the working folder.
// The description comes from the USB device, so one that is empty, contains
// '/', "..", a control character, starts with '.', or makes a name longer
// than 255 bytes throws FileError and nothing is written.
std::string cal_file_name(std::string_view description);

// Writes cal_file_text to cal_file_name(description) in the working folder,
// replacing an existing file atomically; returns the file name. Failures throw
// FileError and leave an existing file as it was.
std::string save_cal_file(std::string_view description, std::span<const CalFileEntry> entries);

}  // namespace orx
