#pragma once
// The cards' state for the reply, read from the card library's own per-card
// records: whatever changed a card (a command file, the window's buttons,
// start-up detection) shows. Nothing is sent to a card and nothing is
// enumerated again.
#include "automation/card_host_view.h"

namespace orx {

class CardLibraryViews : public CardViewSource {
 public:
  // The cards of the last enumeration, then any other card number that holds
  // an open handle.
  std::vector<HostCardView> cards() override;
};

}  // namespace orx
