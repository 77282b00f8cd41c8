#pragma once
// Thousands separators in numbers people type: "2,000,000,000" means two
// billion, but in much of the world "2,5e8" means 2.5e8. Removing every comma
// would turn the latter into 25e8, a factor of ten, so only commas that
// separate groups of three digits of the integer part are taken.
#include <optional>
#include <string>
#include <string_view>

namespace orx {

// `text` without its thousands separators; nullopt when it holds any other
// comma ("2,5e8", "0,5e9", "1,00", "2,000.5,0"). Text without a comma comes
// back unchanged.
std::optional<std::string> strip_thousands_separators(std::string_view text);

}  // namespace orx
