#pragma once
// The program's own errors as a fuzz target compares them: which kind, and
// the message. Anything else (a crash, another exception) stays a finding.
#include <optional>
#include <string>

#include "common/orx_error.h"

struct FuzzError {
  int kind;  // 1 ConvertError, 2 RangeError, 3 FileError
  std::string message;
};

// Runs `f`; the error it ended with, or nullopt when it ended normally.
template <class F>
std::optional<FuzzError> fuzz_error_of(F&& f) {
  try {
    f();
  } catch (const orx::ConvertError& e) {
    return FuzzError{1, e.what()};
  } catch (const orx::RangeError& e) {
    return FuzzError{2, e.what()};
  } catch (const orx::FileError& e) {
    return FuzzError{3, e.what()};
  }
  return std::nullopt;
}
