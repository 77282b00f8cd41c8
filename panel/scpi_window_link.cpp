#include "panel/scpi_window_link.h"

#include "panel/main_form.h"
#include "scpi/qt_session_loop.h"

namespace orx {

void show_scpi_clients_actions(scpi::SessionLoop& loop, TMain_Form& form) {
  QObject::connect(&loop, &scpi::SessionLoop::cards_acted, &form, [&form] { form.card_display().refresh(); });
}

}  // namespace orx
