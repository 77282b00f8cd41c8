/*
 * Passes card calls on to the wrapped CardCommands and afterwards notes their effect in a record
 * per card, which cards() later joins with the table of known cards. The record is looked up after
 * the call, through reached(), so a call to a card that is not open leaves the view as it was. The
 * wrapped call's result is returned unaltered.
 */
#include "automation/card_view_tracker.h"

#include "card/card_open.h"
#include "card/known_cards.h"
#include "common/orx_error.h"

namespace orx {

CardViewTracker::Tracked* CardViewTracker::reached(std::int32_t card) {
  // This test must come before the slot lookup, which would otherwise index outside the table.
  // Cards count from 1 and the arrays from 0, so card 1 uses element 0.
  if (card < 1 || card > MAX_CARDS) return nullptr;
  if (card_state().slots[static_cast<std::size_t>(card - 1)].Handle == 0) return nullptr;
  return &tracked_[static_cast<std::size_t>(card - 1)];
}

void CardViewTracker::initialized(std::int32_t card) {
  // The start values: stopped, external trigger input, the synthesizer at its
  // start words (a rate this view does not know), power on again.
  if (Tracked* t = reached(card)) *t = Tracked{};
}

std::uint32_t CardViewTracker::Initialize(std::int32_t card) {
  const std::uint32_t status = inner_.Initialize(card);
  if (status == 0) initialized(card);
  return status;
}

std::uint32_t CardViewTracker::Ext10MHz(std::int32_t card, std::int32_t flag) {
  // Choosing the reference initializes the card again.
  const std::uint32_t status = inner_.Ext10MHz(card, flag);
  // This also forgets a rate set earlier: clock_hz is null again until the next accepted
  // SetClkRate.
  initialized(card);
  return status;
}

double CardViewTracker::SetClkRate(std::int32_t card, double rate_hz) {
  const double actual = inner_.SetClkRate(card, rate_hz);
  // A result of 0 means nothing was written, so the rate recorded before still holds.
  if (Tracked* t = reached(card); t && actual > 0) t->clock_hz = actual;
  return actual;
}

std::uint32_t CardViewTracker::SelExtTrig(std::int32_t card, bool external) {
  const std::uint32_t status = inner_.SelExtTrig(card, external);
  if (Tracked* t = reached(card)) t->external_trigger = external;
  return status;
}

std::uint32_t CardViewTracker::Run(std::int32_t card, bool trigger) {
  const std::uint32_t status = inner_.Run(card, trigger);
  // A powered-down card is not shown as running. Only the reset in initialized() sets `powered`
  // again.
  if (Tracked* t = reached(card); t && t->powered) t->running = true;
  return status;
}

std::uint32_t CardViewTracker::Stop(std::int32_t card) {
  const std::uint32_t status = inner_.Stop(card);
  if (Tracked* t = reached(card)) t->running = false;
  return status;
}

std::uint32_t CardViewTracker::PWR_DWN(std::int32_t card) {
  const std::uint32_t status = inner_.PWR_DWN(card);
  if (Tracked* t = reached(card)) {
    t->powered = false;
    t->running = false;
  }
  return status;
}

std::vector<HostCardView> CardViewTracker::cards() {
  std::vector<HostCardView> views;
  for (const KnownCard& k : known_cards()) {
    HostCardView v;
    v.card = k.card;
    v.description = k.description;
    v.model = model_name(k.description);
    try {
      const std::int32_t n = SerialNumber_From_Description(k.description);
      // A negative number counts as no serial number, like a ConvertError; the field then stays
      // empty.
      if (n >= 0) v.serial = std::to_string(n);
    } catch (const ConvertError&) {
      // No serial number in this description.
    }
    v.open = k.open;
    // The record is read for closed cards too, and Close does not reset it, so they show the state
    // last noted. The index relies on card numbers from 1 to MAX_CARDS.
    const Tracked& t = tracked_[static_cast<std::size_t>(k.card - 1)];
    v.clock_hz = t.clock_hz;
    v.running = t.running;
    v.external_trigger = t.external_trigger;
    v.powered = t.powered;
    v.calibration = calibration_kind(k.description);
    views.push_back(std::move(v));
  }
  return views;
}

}  // namespace orx
