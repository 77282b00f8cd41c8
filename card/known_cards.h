#pragma once
// The cards of the last enumeration as the card table and the driver's device
// list hold them: card numbers, USB descriptions, open or not. Nothing is sent
// to a card and nothing is enumerated again.
#include <cstdint>
#include <string>
#include <vector>

namespace orx {

struct KnownCard {
  std::int32_t card = 0;     // 1..10
  std::string description;   // the card's USB description
  bool open = false;         // the card number holds an open handle
};

std::vector<KnownCard> known_cards();

// The model a description names: "Orx4200" (an Orx4200 board), "Orx4100",
// "Orxel" or "Orx2500".
std::string model_name(const std::string& description);

// What the built-in calibration holds for a description: "factory" (its
// measured table), "placeholder" (a row that holds its shape's default table
// until the factory values are known) or "missing" (no row; the default table
// is used).
std::string calibration_kind(const std::string& description);

}  // namespace orx
