#include "card/card_state.h"

#include <chrono>
#include <stdexcept>
#include <thread>

#include "common/orx_error.h"

namespace orx {

namespace {
void real_sleep(std::uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
}  // namespace

CardState::CardState() : sleep_ms(real_sleep) {
  // At program start slot N names device N-1.
  for (int i = 0; i < MAX_CARDS; ++i) slots[i].DeviceIndex = static_cast<std::uint32_t>(i);
}

CardState& card_state() {
  static CardState state;
  return state;
}

void reset_card_state(FtdiDriver* driver) {
  CardState& s = card_state();
  s = CardState();
  s.driver = driver;
}

void install_driver(std::unique_ptr<FtdiDriver> driver) {
  CardState& s = card_state();
  s.driver = driver.get();
  s.owned_driver = std::move(driver);
}

FtdiDriver& card_driver() {
  FtdiDriver* d = card_state().driver;
  if (!d) throw std::logic_error("no USB driver installed");
  return *d;
}

CardSlot& card_slot(std::int32_t card) {
  if (card < 1 || card > MAX_CARDS) throw RangeError(range_check_message());
  return card_state().slots[static_cast<std::size_t>(card - 1)];
}

CardRecord& card_record(std::int32_t card) {
  if (card < 1 || card > MAX_CARDS) throw RangeError(range_check_message());
  return card_state().cards[static_cast<std::size_t>(card - 1)];
}

}  // namespace orx
