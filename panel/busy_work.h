#pragma once
// Work that takes a person's notice (computing a large test waveform) runs
// off the GUI thread while the window keeps painting; past
// BUSY_PROGRESS_AFTER_MS a busy indicator says what is being done. The
// person's clicks and keys wait until the work is done (the handler that
// started it still holds the window), while paints and timer ticks go on.
// Card calls stay on the GUI thread: only work that touches no card runs here.
#include <QString>
#include <chrono>
#include <exception>
#include <future>
#include <type_traits>

class QWidget;

namespace orx {

inline constexpr int BUSY_PROGRESS_AFTER_MS = 300;

namespace busy_detail {
// Waits for `ready` while the event loop paints, with a busy indicator over
// `window` once the wait passes BUSY_PROGRESS_AFTER_MS.
void wait_painting(QWidget& window, const QString& what, const std::function<bool()>& ready);
}  // namespace busy_detail

// Runs `work` on a thread of its own and returns its result (or throws what
// it threw), keeping `window` painted meanwhile; `what` names the work
// ("Computing 16775168 samples").
template <class Work>
auto run_keeping_window_painted(QWidget& window, const QString& what, Work&& work) -> std::invoke_result_t<Work> {
  auto result = std::async(std::launch::async, std::forward<Work>(work));
  busy_detail::wait_painting(window, what, [&] {
    return result.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready;
  });
  return result.get();
}

}  // namespace orx
