// orx2500_gui's libraries loaded and nothing run: bench/startup.py measures
// its start beside the program's API mode, to tell the dynamic loader's and
// the kernel's share (before main) from the program's own.
#include "card/card_library.h"
#include "panel/main_form.h"
#include "scpi/qt_session_loop.h"
#include "scpi/tcp_server.h"
#include "scpi/vxi11_server.h"

int main(int argc, char* argv[]) {
  // Never true: the program is linked with what orx2500_gui links (the window,
  // both network servers), so it needs the same libraries, and returns
  // before using any.
  if (argc > 1 && argv[1][0] == '\x01') {
    orx::scpi::SessionLoop loop(orx::card_library());
    orx::scpi::TcpServer tcp(loop, orx::scpi::ServerLimits{});
    orx::scpi::Vxi11Server vxi11(loop, orx::scpi::ServerLimits{});
    return TMain_Form::staticMetaObject.className()[0];
  }
  return 0;
}
