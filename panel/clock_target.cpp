/*
 * Turns a typed clock rate into Hz, and a clock with its sample and cycle counts into a frequency
 * text. A typed text is trimmed, loses its unit, then its thousands commas, and is converted last.
 * The suggestion in a comma error goes through the same parse as the input, so it is itself a text
 * that converts.
 */
#include "panel/clock_target.h"

#include <cctype>
#include <optional>

#include "common/c_number.h"
#include "common/orx_error.h"
#include "waveforms/number_text.h"
#include "waveforms/thousands_separators.h"

namespace orx {

namespace {

// Wording for the error only: clock_target_hz returns a parsed rate without comparing it with this
// range.
const char* const RANGE_AND_EXAMPLES = "the rate in Hz from 25 MHz to 5 GHz, such as 2.0e9, 2,000,000,000, 1.5 GHz or 250M";

std::string_view trimmed(std::string_view t) {
  while (!t.empty() && std::isspace(static_cast<unsigned char>(t.front()))) t.remove_prefix(1);
  while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back()))) t.remove_suffix(1);
  return t;
}

// Only t is lowered, so suffix must be given in lower case.
bool ends_with_nocase(std::string_view t, std::string_view suffix) {
  if (t.size() < suffix.size()) return false;
  for (std::size_t i = 0; i < suffix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(t[t.size() - suffix.size() + i])) != suffix[i]) return false;
  return true;
}

// The number and the factor of its unit; nullopt when the text has no number.
std::optional<double> parse(std::string_view text) {
  std::string_view t = trimmed(text);
  if (ends_with_nocase(t, "hz")) t = trimmed(t.substr(0, t.size() - 2));
  double factor = 1;
  if (!t.empty()) {
    switch (std::tolower(static_cast<unsigned char>(t.back()))) {
      case 'k': factor = 1e3; break;
      case 'm': factor = 1e6; break;
      case 'g': factor = 1e9; break;
      default: break;
    }
    // A factor other than 1 means a prefix letter was found: "1.5 GHz" is "1.5 G" by now, leaves
    // "1.5" and gives 1.5e9.
    if (factor != 1) t = trimmed(t.substr(0, t.size() - 1));
  }
  const std::optional<std::string> plain = strip_thousands_separators(t);
  if (!plain) return std::nullopt;
  try {
    return number_text::to_double(*plain) * factor;
  } catch (const ConvertError&) {
    return std::nullopt;
  }
}

}  // namespace

std::string decimal_point_example(std::string_view text) {
  std::string t(trimmed(text));
  const auto comma = t.find(',');
  if (comma == std::string::npos || t.find(',', comma + 1) != std::string::npos) return {};
  t[comma] = '.';
  return parse(t) ? t : std::string();
}

double clock_target_hz(std::string_view text) {
  const std::string shown(text);
  if (const std::optional<double> hz = parse(text)) return *hz;
  // parse gives nullopt both for a misplaced comma and for a text that is no number; the comma
  // check run again tells which message fits.
  if (!strip_thousands_separators(trimmed(text))) {
    const std::string example = decimal_point_example(text);
    throw ConvertError("Clock target \"" + shown +
                       "\" not used: a comma may only separate thousands (2,000,000,000); write decimals with a point" +
                       (example.empty() ? std::string(" (2.5e9)") : " (" + example + ")") + ".");
  }
  throw ConvertError("Clock target \"" + shown + "\" is an invalid float: Target takes " + RANGE_AND_EXAMPLES + ".");
}

QString output_frequency_text(double clock_hz, std::uint32_t num_samples, std::uint32_t cycles) {
  // The negated test refuses a NaN clock along with zero and negative ones.
  if (!(clock_hz > 0) || num_samples == 0 || cycles == 0) return "Output -";
  const double hz = clock_hz * cycles / num_samples;
  struct Unit {
    double scale;
    const char* name;
  };
  // Largest first, as the loop stops at the first unit that fits; scale 1 takes whatever is left,
  // even below 1 Hz.
  static constexpr Unit units[] = {{1e9, "GHz"}, {1e6, "MHz"}, {1e3, "kHz"}, {1, "Hz"}};
  for (const Unit& u : units)
    if (hz >= u.scale || u.scale == 1)
      return QString("Output ") + QString::fromStdString(c_number(hz / u.scale, NumberStyle::General, 5)) + " " + u.name;
  return "Output -";
}

}  // namespace orx
