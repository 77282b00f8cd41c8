/*
 * Shares running time between the runners. A turn first offers a step to runners whose next unit
 * leaves the cards alone, then runs at most one unit that acts on a card, chosen in rotation from
 * next_actor_. The runners are not owned here, so each must be removed before it is destroyed.
 */
#include "scpi/session_scheduler.h"

#include <algorithm>

namespace orx::scpi {

void SessionScheduler::add(SessionRunner* runner) { runners_.push_back(runner); }

void SessionScheduler::remove(SessionRunner* runner) {
  const auto at = std::find(runners_.begin(), runners_.end(), runner);
  if (at == runners_.end()) return;
  const auto index = static_cast<std::size_t>(at - runners_.begin());
  runners_.erase(at);
  // Removing index 0 while next_actor_ is 2 makes it 1, which is still the same runner.
  if (next_actor_ > index) --next_actor_;
  if (next_actor_ >= runners_.size()) next_actor_ = 0;
}

bool SessionScheduler::has_work() const {
  return std::any_of(runners_.begin(), runners_.end(), [](const SessionRunner* r) { return r->ready(); });
}

bool SessionScheduler::turn(Clock::time_point now) {
  bool acted = false;
  // A step may close its connection (on_step), which removes the runner: walk a copy.
  const std::vector<SessionRunner*> all = runners_;
  auto alive = [this](SessionRunner* r) { return std::find(runners_.begin(), runners_.end(), r) != runners_.end(); };
  for (SessionRunner* r : all) {
    // The alive() test must come first, since an earlier step may have removed this runner.
    if (!alive(r) || !r->ready() || r->next_acts()) continue;
    r->step(now);
    acted = acted || r->session().last_step_acted();
  }
  for (std::size_t k = 0; k < runners_.size(); ++k) {
    const std::size_t i = (next_actor_ + k) % runners_.size();
    SessionRunner* r = runners_[i];
    if (!r->ready() || !r->next_acts()) continue;
    // Moved on before the step, so that a remove() made from on_step corrects the new value.
    next_actor_ = (i + 1) % runners_.size();
    r->step(now);
    acted = acted || r->session().last_step_acted();
    break;
  }
  // The status conditions follow the cards at every turn, whoever changed them.
  for (SessionRunner* r : runners_) r->session().update_status();
  return acted;
}

}  // namespace orx::scpi
