#pragma once
// What the program does before and around the window: the platform choice for
// machines without a display, and the USB backend.
#include <string>

namespace orx {

// API mode must also run where no display exists (a service, a lab PC without
// a desktop, CI): with no DISPLAY, no WAYLAND_DISPLAY and no QT_QPA_PLATFORM
// it selects Qt's offscreen platform. True when it did. Call before the
// QApplication is made.
bool choose_headless_platform(bool api_mode);

}  // namespace orx
