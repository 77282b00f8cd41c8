#pragma once
// The cards' state for the reply, read from the cards' own records: whatever
// changed a card (a command file, the window's buttons, start-up detection)
// shows. Nothing is sent to a card and nothing is enumerated again.
#include "automation/card_host_view.h"
#include "card/card_commands.h"

namespace orx {

class CardLibraryViews : public CardViewSource {
 public:
  explicit CardLibraryViews(CardCommands& cards) : cards_(cards) {}

  // The cards of the last enumeration, then any other card number that holds
  // an open handle.
  std::vector<HostCardView> cards() override;

 private:
  CardCommands& cards_;
};

}  // namespace orx
