#pragma once
// Takes turns between the sessions of every transport, so that none holds the
// event loop for more than one card operation: a turn runs the next unit of
// each session whose next unit touches no card (replies from records and
// settings: *IDN?, SYSTem:ERRor?, STATus, readbacks), then one unit that acts
// on a card, of the next such session in turn. The event loop (the window, the
// command file) runs between turns. Qt-free: a transport's event loop calls
// turn() while has_work().
#include <cstddef>
#include <functional>
#include <vector>

#include "scpi/session_runner.h"

namespace orx::scpi {

class SessionScheduler {
 public:
  void add(SessionRunner* runner);
  void remove(SessionRunner* runner);

  bool has_work() const;
  // One turn; true when a unit of it acted on a card.
  bool turn(Clock::time_point now);

  // Called when work may have appeared (the loop driving turn() wakes).
  std::function<void()> on_work;
  void work_arrived() {
    if (on_work) on_work();
  }

  const std::vector<SessionRunner*>& runners() const { return runners_; }

 private:
  std::vector<SessionRunner*> runners_;
  std::size_t next_actor_ = 0;  // where the search for the next card operation begins
};

}  // namespace orx::scpi
