#pragma once
// What the program does between its QApplication and its window: installs the
// USB backend the environment asks for and says what the window is to show
// of it.
#include <QString>

#include "panel/life_cycle.h"

namespace orx {

class CardBus;
class WindowNotices;

// Installs the USB backend of `bus` (install_usb_backend; a simulated card stands in
// for a missing one only in window mode, `argument_count` 0) and sends the
// stand-in's notice. `notices`: where the window is to find the notices of
// the run (null in API mode, which leaves them on standard error). Throws
// FileError when the trace file cannot be opened.
ProgramStart set_up_program(CardBus& bus, const QString& executable_path, int argument_count, WindowNotices* notices);

}  // namespace orx
