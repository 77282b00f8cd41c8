#pragma once
// The window and the SCPI server share the cards. After a client's message
// acted on a card, the window reads the selected card's record again (the
// RUN captions, the clock, the waveform view), as it does after a command
// file, so it never shows what it last did itself.
class TMain_Form;

namespace orx {
namespace scpi {
class TcpServer;
class Vxi11Server;
}

void show_scpi_clients_actions(scpi::TcpServer& server, TMain_Form& form);
void show_scpi_clients_actions(scpi::Vxi11Server& server, TMain_Form& form);

}  // namespace orx
