#pragma once
// How commands reach the selected card: its model and view, the checks that
// it can take a command, and card statuses as SCPI errors.
#include <cstdint>
#include <string_view>

#include "card/card_model.h"
#include "card/card_query.h"
#include "scpi/session.h"

namespace orx::scpi {

// The selected card is on the bus (listed at the last search) and open.
bool card_present(Session& session);
// The selected card's view (the card library's record; nothing is sent);
// -241 when the card is not present: no answer names a card that is not there.
CardView selected_view(Session& session);
const CardModel& selected_model(Session& session);

// The selected card's number when it is open and powered; -241 when it is
// not open, -240 when it is powered down.
std::int32_t ready_card(Session& session);
// The same, but a powered-down card is taken too (power up, queries).
std::int32_t open_card(Session& session);

// A card status other than 0 is -240 naming the operation and the status.
void check_status(std::string_view operation, std::uint32_t status);

// The mid-scale code of a model's samples, the pads' default.
std::uint32_t mid_scale_code(const CardModel& model);
// The largest code a model's samples take.
std::uint32_t max_code(const CardModel& model);

}  // namespace orx::scpi
