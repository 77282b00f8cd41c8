#pragma once
// The one error boundary of the window: every handler body and every poll of
// the command file runs inside it, so the project's errors never cross the
// event loop.
#include <exception>
#include <optional>
#include <string>

#include "common/orx_error.h"

namespace orx {

// Runs `body`; the message of an OrxError or any other std::exception it
// throws is returned instead of propagating. nullopt: the body completed.
template <class Body>
std::optional<std::string> catch_errors(Body&& body) noexcept {
  try {
    body();
    return std::nullopt;
  } catch (const OrxError& e) {
    return std::string(e.what());
  } catch (const std::exception& e) {
    return std::string(e.what());
  }
}

}  // namespace orx
