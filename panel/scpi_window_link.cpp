#include "panel/scpi_window_link.h"

#include "panel/main_form.h"
#include "scpi/tcp_server.h"
#include "scpi/vxi11_server.h"

namespace orx {

void show_scpi_clients_actions(scpi::TcpServer& server, TMain_Form& form) {
  QObject::connect(&server, &scpi::TcpServer::cards_acted, &form, [&form] { form.card_display().refresh(); });
}

void show_scpi_clients_actions(scpi::Vxi11Server& server, TMain_Form& form) {
  QObject::connect(&server, &scpi::Vxi11Server::cards_acted, &form, [&form] { form.card_display().refresh(); });
}

}  // namespace orx
