#include "scpi/card_access.h"

#include <string>

#include "scpi/scpi_error.h"

namespace orx::scpi {

CardView selected_view(Session& session) { return session.cards.view(session.settings.card); }

const CardModel& selected_model(Session& session) { return *selected_view(session).model; }

std::int32_t open_card(Session& session) {
  const CardView view = selected_view(session);
  if (!view.open)
    throw CommandFailure(HARDWARE_MISSING, "card " + std::to_string(view.card) + " is not open");
  return view.card;
}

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
