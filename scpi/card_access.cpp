#include "scpi/card_access.h"

#include <string>

#include "scpi/scpi_error.h"

namespace orx::scpi {

bool card_present(Session& session) {
  const std::int32_t card = session.settings.card;
  if (card < 1 || static_cast<std::size_t>(card) > session.cards.known_cards().size()) return false;
  return session.cards.view(card).open;
}

CardView selected_view(Session& session) {
  if (!card_present(session)) {
    const std::size_t count = session.cards.known_cards().size();
    throw CommandFailure(HARDWARE_MISSING, count == 0 ? std::string("no card on the bus")
                                                      : "card " + std::to_string(session.settings.card) +
                                                            " is not open");
  }
  return session.cards.view(session.settings.card);
}

const CardModel& selected_model(Session& session) { return *selected_view(session).model; }

std::int32_t open_card(Session& session) { return selected_view(session).card; }

std::int32_t ready_card(Session& session) {
  const std::int32_t card = open_card(session);
  if (!session.cards.view(card).powered)
    throw CommandFailure(HARDWARE_ERROR, "card " + std::to_string(card) + " is powered down (POWer ON)");
  return card;
}

void check_status(std::string_view operation, std::uint32_t status) {
  if (status == 0) return;
  throw CommandFailure(HARDWARE_ERROR, std::string(operation) + " answered status " + std::to_string(status));
}

std::uint32_t max_code(const CardModel& model) { return (1u << model.code_bits) - 1; }

std::uint32_t mid_scale_code(const CardModel& model) { return max_code(model) / 2; }

}  // namespace orx::scpi
