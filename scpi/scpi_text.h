#pragma once
// Text forms both the parser and the command handlers use.
#include <string>
#include <string_view>

namespace orx::scpi {

// Headers, mnemonics and units compare case-insensitively through their ASCII upper case.
std::string upper_ascii(std::string_view s);

// A string response: in double quotes, an inner quote doubled, control characters as spaces.
std::string quoted_string(const std::string& text);

// A download's source as clients see it: a path in it ("command file
// /home/ann/w.txt") reduced to its file name ("command file w.txt").
std::string source_without_folders(const std::string& source);

}  // namespace orx::scpi
