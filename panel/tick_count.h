#pragma once
// The 32-bit millisecond tick read around one card call; differences are
// taken unsigned, so a wrap of the counter still gives the elapsed time.
#include <chrono>
#include <cstdint>

namespace orx {

inline std::uint32_t tick_count_ms() {
  using namespace std::chrono;
  return static_cast<std::uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace orx
