#include "automation/card_library_views.h"

#include "card/calibration.h"
#include "card/card_model.h"
#include "card/card_query.h"
#include "card/known_cards.h"
#include "card/single_segment.h"

namespace orx {

namespace {

// What is known to be wrong with the card, as the reply lists it.
std::vector<std::string> problems_of(const HostCardView& v, const std::string& chip) {
  std::vector<std::string> out;
  if (!chip.empty()) out.push_back("USB chip EEPROM settings wrong: " + chip + "; nothing reaches the card");
  if (v.calibration == "placeholder")
    out.push_back("calibration: placeholder values, not this card's factory ones");
  else if (v.calibration == "missing")
    out.push_back("calibration: missing for this card; default values are used");
  if (!v.powered) out.push_back("powered down; nothing reaches it until Initialize");
  return out;
}

HostCardView host_view(const KnownCard& known, const CardView& card) {
  HostCardView v;
  v.card = known.card;
  v.description = known.description;
  v.open = card.open;
  // The record speaks for this card only if it was last opened as this very
  // device; a card never opened (or a record left by another device at that
  // number) shows the facts its description gives and the start state.
  const bool record_is_this_card = card.open || card.description == known.description;
  const CardModel& model = card_model_for_description(known.description);
  v.model = std::string(model.name);
  v.channels = model.channels;
  v.address_unit = model.memory.address_unit;
  v.max_samples = single_segment_max_points(model);
  v.clock_min_hz = model.rated_min_hz;
  v.clock_max_hz = model.rated_max_hz;
  v.code_bits = model.code_bits;
  v.pattern_generator = model.pattern_generator;
  if (const auto serial = serial_of_description(known.description)) v.serial = std::to_string(*serial);
  if (record_is_this_card) {
    if (card.clock_hz > 0) v.clock_hz = card.clock_hz;
    v.running = card.running;
    v.external_trigger = card.external_trigger;
    v.powered = card.powered;
    v.calibration = std::string(calibration_kind_text(card.calibration));
  } else {
    v.external_trigger = true;  // the start state: initialization selects the external input
    v.calibration = std::string(calibration_kind_text(calibration_kind_of(known.description)));
  }
  return v;
}

}  // namespace

std::vector<HostCardView> CardLibraryViews::cards() {
  std::vector<HostCardView> views;
  std::vector<bool> listed(MAX_CARDS + 1, false);
  for (const KnownCard& k : cards_.known_cards()) {
    views.push_back(host_view(k, cards_.view(k.card)));
    views.back().problems = problems_of(views.back(), cards_.chip_configuration_problem(k.card));
    listed[static_cast<std::size_t>(k.card)] = true;
  }
  for (std::int32_t n = 1; n <= MAX_CARDS; ++n) {
    if (listed[static_cast<std::size_t>(n)]) continue;
    const CardView card = cards_.view(n);
    if (!card.open) continue;
    views.push_back(host_view(KnownCard{n, card.description, true}, card));
    views.back().problems = problems_of(views.back(), cards_.chip_configuration_problem(n));
  }
  return views;
}

}  // namespace orx
