#pragma once
// The window and the SCPI server share the cards. After a client's message
// acted on a card, the window reads the selected card's record again (the
// RUN captions, the clock, the waveform view), as it does after a command
// file, so it never shows what it last did itself.
class TMain_Form;

namespace orx {
namespace scpi {
class SessionLoop;
}

// After a unit of any SCPI transport's session (socket or VXI-11) acted.
void show_scpi_clients_actions(scpi::SessionLoop& loop, TMain_Form& form);

}  // namespace orx
