#include "card/cal_file.h"

#include "card/calibration.h"
#include "common/atomic_file.h"
#include "common/orx_error.h"

namespace orx {

std::size_t cal_file_entry_count(CalShape shape) { return cal_shape_entries(shape); }

std::string cal_file_name(std::string_view description) {
  const auto refuse = [&](const char* why) {
    std::string shown;
    for (unsigned char c : description) {
      if (c < 0x20 || c == 0x7F) {
        static constexpr char HEX[] = "0123456789ABCDEF";
        shown += "\\x";
        shown += HEX[c >> 4];
        shown += HEX[c & 0x0F];
      } else {
        shown += static_cast<char>(c);
      }
    }
    return FileError("Cannot name the calibration file after the card description \"" + shown +
                     "\": " + why);
  };
  if (description.empty()) throw refuse("the description is empty");
  if (description.front() == '.') throw refuse("it starts with '.'");
  if (description.find('/') != std::string_view::npos) throw refuse("it contains '/'");
  if (description.find("..") != std::string_view::npos) throw refuse("it contains \"..\"");
  for (unsigned char c : description) {
    if (c < 0x20 || c == 0x7F) throw refuse("it contains a control character");
  }
  std::string name = std::string(description) + ".cal";
  if (name.size() > 255) throw refuse("the file name would be longer than 255 bytes");
  return name;
}

std::string save_cal_file(std::string_view description, std::span<const Cal_Entry> entries) {
  std::string name = cal_file_name(description);
  write_file_atomically(name, format_cal_file(description, entries));
  return name;
}

}  // namespace orx
