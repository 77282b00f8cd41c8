#include "panel/program_start.h"

#include <cstdlib>

namespace orx {

namespace {
bool set_and_not_empty(const char* name) {
  const char* v = std::getenv(name);
  return v && *v;
}
}  // namespace

bool choose_headless_platform(bool api_mode) {
  if (!api_mode) return false;
  if (set_and_not_empty("DISPLAY") || set_and_not_empty("WAYLAND_DISPLAY") ||
      std::getenv("QT_QPA_PLATFORM"))
    return false;
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  return true;
}

}  // namespace orx
