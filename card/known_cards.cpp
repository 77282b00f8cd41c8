#include "card/known_cards.h"

#include "card/usb_link.h"

namespace orx {

std::vector<KnownCard> known_cards(CardBus& bus) {
  std::vector<KnownCard> cards;
  if (!bus.has_driver()) return cards;
  const std::span<Card, MAX_CARDS> table = bus.cards();
  // An enumeration fills the slots from card 1 with rising device indices and
  // marks the rest with an index past the list; before any enumeration every
  // slot holds index 0. So the table ends where the index stops rising, or
  // where the device list has no card of the family at that index.
  for (std::size_t i = 0; i < table.size(); ++i) {
    const CardSlot& slot = table[i].slot;
    if (i > 0 && slot.DeviceIndex <= table[i - 1].slot.DeviceIndex) break;
    FT_Device_Info_Node node{};
    if (bus.driver().get_device_info_detail(slot.DeviceIndex, node) != FT_OK) break;
    const std::string description = device_text(node.Description, sizeof node.Description);
    if (!description_matches(description, bus.DescriptionFilter)) break;
    cards.push_back(KnownCard{table[i].number(), description, slot.Handle != 0});
  }
  return cards;
}

}  // namespace orx
