#pragma once
// Qt ends a program whose display cannot be opened with an abort and the
// advice to reinstall it. While a PlatformFailureGuard lives (around the
// QApplication's construction), that failure instead says on standard error
// what to do (a display, or API mode) and ends the program with status 1.
#include <QtGlobal>

namespace orx {

class PlatformFailureGuard {
 public:
  PlatformFailureGuard();
  ~PlatformFailureGuard();
  PlatformFailureGuard(const PlatformFailureGuard&) = delete;
  PlatformFailureGuard& operator=(const PlatformFailureGuard&) = delete;

 private:
  QtMessageHandler previous_;
};

}  // namespace orx
