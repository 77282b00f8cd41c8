#include "scpi/scpi_text.h"

#include <cctype>

namespace orx::scpi {

std::string upper_ascii(std::string_view s) {
  std::string u(s);
  for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

std::string quoted_string(const std::string& text) {
  std::string q = "\"";
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    if (c == '"') q += '"';
    q += c;
  }
  return q + '"';
}

}  // namespace orx::scpi
