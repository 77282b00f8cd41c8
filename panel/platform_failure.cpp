/*
 * Swaps in a Qt message handler for the guard's lifetime, which answers a fatal platform-plugin
 * message itself and passes other messages on.
 */
#include "panel/platform_failure.h"

#include <QString>

#include <cstdlib>
#include <iostream>
#include <string>

#include "common/notice.h"
#include "panel/program_start.h"

namespace orx {

namespace {

// Qt takes a plain function as handler, which cannot reach the guard's member.
QtMessageHandler previous_handler = nullptr;

void on_message(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type == QtFatalMsg && message.contains("platform plugin")) {
    // Instead of Qt's advice to reinstall, what will help.
    std::cerr << error_line(unusable_display_text()) << std::endl;
    // Returning would let Qt abort after the fatal message.
    std::_Exit(1);
  }
  if (previous_handler) previous_handler(type, context, message);
}

}  // namespace

PlatformFailureGuard::PlatformFailureGuard() : previous_(qInstallMessageHandler(on_message)) {
  previous_handler = previous_;
}

PlatformFailureGuard::~PlatformFailureGuard() {
  qInstallMessageHandler(previous_);
  previous_handler = nullptr;
}

}  // namespace orx
