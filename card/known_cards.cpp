#include "card/known_cards.h"

#include "card/card_open.h"
#include "card/card_state.h"
#include "card/usb_link.h"

namespace orx {

std::vector<KnownCard> known_cards() {
  std::vector<KnownCard> cards;
  CardState& s = card_state();
  if (!s.driver) return cards;
  // An enumeration fills the slots from card 1 with rising device indices and
  // marks the rest with an index past the list; before any enumeration every
  // slot holds index 0. So the table ends where the index stops rising, or
  // where the device list has no card of the family at that index.
  for (std::int32_t card = 1; card <= MAX_CARDS; ++card) {
    const CardSlot& slot = s.slots[static_cast<std::size_t>(card - 1)];
    if (card > 1 && slot.DeviceIndex <= s.slots[static_cast<std::size_t>(card - 2)].DeviceIndex) break;
    FT_Device_Info_Node node{};
    if (s.driver->get_device_info_detail(slot.DeviceIndex, node) != FT_OK) break;
    const std::string description = device_text(node.Description, sizeof node.Description);
    if (!description_matches(description, s.DescriptionFilter)) break;
    cards.push_back(KnownCard{card, description, slot.Handle != 0});
  }
  return cards;
}

}  // namespace orx
