#pragma once
// Text forms both the parser and the command handlers use.
#include <string>
#include <string_view>

namespace orx::scpi {

// Headers, mnemonics and units compare case-insensitively through their ASCII upper case.
std::string upper_ascii(std::string_view s);

// A string response: in double quotes, an inner quote doubled, control characters as spaces.
std::string quoted_string(const std::string& text);

}  // namespace orx::scpi
