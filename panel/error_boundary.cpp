#include "panel/error_boundary.h"

namespace orx {

std::string error_line(const std::string& message) { return "orx2500: " + message; }

}  // namespace orx
