#include "panel/waveform_file_messages.h"

#include <QFileInfo>
#include <algorithm>
#include <fstream>
#include <optional>
#include <string>

#include "waveforms/line_conversion.h"
#include "waveforms/waveform_file.h"

namespace orx {

namespace {

// More lines than any reader takes: the scan stops there.
constexpr std::size_t SCAN_LIMIT = LOAD_FILE_MAX_LINES + 1;
constexpr std::size_t SHOWN_CHARS = 40;

}  // namespace

QString waveform_file_problem(const QString& path, const QString& reader_message, std::size_t max_lines) {
  const QString name = QFileInfo(path).fileName();
  std::ifstream in(path.toStdString(), std::ios::binary);
  if (in) {
    // Lines end in LF, CR or CR LF, as the readers take them.
    std::string line;
    std::size_t number = 0;
    const auto check = [&]() -> std::optional<QString> {
      ++number;
      const std::optional<std::int32_t> v = parse_integer_word(line);
      if (v && *v >= 0 && *v <= 0xFFFF) return std::nullopt;
      QString shown = QString::fromStdString(line.substr(0, SHOWN_CHARS));
      if (line.size() > SHOWN_CHARS) shown += "...";
      return name + ", line " + QString::number(number) + ": \"" + shown + "\" is not a whole number from 0 to 65535.";
    };
    char c = 0;
    bool after_cr = false, pending = false;
    const std::size_t scan_limit = std::min(SCAN_LIMIT, max_lines + 1);
    while (number < scan_limit && in.get(c)) {
      if (c == '\n' && after_cr) {
        after_cr = false;
        continue;
      }
      after_cr = c == '\r';
      if (c == '\n' || c == '\r') {
        if (auto problem = check()) return *problem;
        line.clear();
        pending = false;
        continue;
      }
      // A .npy file or any binary file: no line to name.
      if (c == '\0') break;
      line.push_back(c);
      pending = true;
    }
    if (pending && in.eof())
      if (auto problem = check()) return *problem;
    if (number > max_lines)
      return name + " has more than " + QString::number(max_lines) + " lines; a file takes at most " +
             QString::number(max_lines) + ".";
  }
  // Readers that name the file themselves (the .npy checks) are not named twice.
  if (reader_message.contains(name)) return reader_message;
  return name + ": " + reader_message;
}


}  // namespace orx
