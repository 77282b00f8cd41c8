#include "panel/program_setup.h"

#include "common/notice.h"
#include "panel/program_start.h"

namespace orx {

ProgramStart set_up_program(CardBus& bus, const QString& executable_path, int argument_count, WindowNotices* notices) {
  ProgramStart start{executable_path, argument_count};
  start.notices = notices;
  const std::string note = install_usb_backend(bus, argument_count == 0);
  if (!note.empty()) send_notice(note);
  // The window says plainly when its cards are not real ones.
  start.stand_in_card = !note.empty();
  start.simulated_cards = start.stand_in_card || simulated_cards_requested();
  return start;
}

}  // namespace orx
