#pragma once
// The cards of the last enumeration as the card table and the driver's device
// list hold them: card numbers, USB descriptions, open or not. Nothing is sent
// to a card and nothing is enumerated again.
#include <cstdint>
#include <string>
#include <vector>

#include "card/card_bus.h"

namespace orx {

struct KnownCard {
  std::int32_t card = 0;     // 1..10
  std::string description;   // the card's USB description
  bool open = false;         // the card number holds an open handle
};

std::vector<KnownCard> known_cards(CardBus& bus);

}  // namespace orx
