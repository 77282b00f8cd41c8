#pragma once
// The calibration editor's file: the editable table written in the layout of
// a built-in calibration row (format_cal_file of card/calibration.h, the one
// formatter of that layout), named after the card's USB description. It lives
// beside the calibration it formats.
#include <span>
#include <string>
#include <string_view>

#include "card/calibration_state.h"

namespace orx {

// Entries saved: 44 for a 4.0 GS/s table, the 12 of a 2.5 GS/s table (the
// generated lower bands are not saved).
std::size_t cal_file_entry_count(CalShape shape);

// "<description>.cal", checked to be a plain file name in the working folder.
// The description comes from the USB device, so one that is empty, contains
// '/', "..", a control character, starts with '.', or makes a name longer
// than 255 bytes throws FileError and nothing is written.
std::string cal_file_name(std::string_view description);

// Writes format_cal_file(description, entries) to cal_file_name(description)
// in the working folder, replacing an existing file atomically; returns the
// file name. Failures throw FileError and leave an existing file as it was.
std::string save_cal_file(std::string_view description, std::span<const Cal_Entry> entries);

}  // namespace orx
