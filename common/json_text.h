#pragma once
// Text as a JSON string, for every JSON file the program writes (the reply to
// a command file, the USB trace, the simulator dump). Their texts come from
// outside (command lines, USB descriptions) and may hold any bytes; a reader
// must still get valid JSON.
#include <string>
#include <string_view>

namespace orx {

// `text` as a JSON string literal, quotes included. Control characters and
// DEL are escaped as \u00XX; bytes that are not UTF-8 become U+FFFD.
std::string json_string(std::string_view text);

}  // namespace orx
