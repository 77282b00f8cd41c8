#include "common/c_number.h"

#include <charconv>
#include <system_error>

namespace orx {

std::string c_number(double value, NumberStyle style, int precision) {
  std::chars_format format = std::chars_format::general;
  if (style == NumberStyle::Fixed) format = std::chars_format::fixed;
  if (style == NumberStyle::Scientific) format = std::chars_format::scientific;
  // Room for the largest double in fixed notation (309 digits) with the
  // fraction digits any caller asks for.
  char buf[400];
  if (precision < 0) precision = 0;
  if (precision > 60) precision = 60;
  auto r = std::to_chars(buf, buf + sizeof buf, value, format, precision);
  if (r.ec != std::errc()) r = std::to_chars(buf, buf + sizeof buf, value);  // shortest form
  return std::string(buf, r.ptr);
}

}  // namespace orx
