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

std::string source_without_folders(const std::string& source) {
  const std::size_t first = source.find_first_of("/\\");
  if (first == std::string::npos) return source;
  // The path begins with the word holding its first separator ("C:\\", "../", "/").
  const std::size_t word = source.find_last_of(" \t", first);
  const std::size_t begin = word == std::string::npos ? 0 : word + 1;
  const std::size_t last = source.find_last_of("/\\");
  return source.substr(0, begin) + source.substr(last + 1);
}

}  // namespace orx::scpi
