// orx2500_gui: the instrument panel and, with any argument, the command-file
// automation server; in either mode, when asked, the SCPI server.
#include <QApplication>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "automation/card_library_views.h"
#include "automation/command_server.h"
#include "automation/server_lock.h"
#include "card/card_library.h"
#include "common/notice.h"
#include "panel/idle_release.h"
#include "panel/main_form.h"
#include "panel/platform_failure.h"
#include "panel/program_setup.h"
#include "panel/program_start.h"
#include "panel/scpi_window_link.h"
#include "panel/stop_signals.h"
#include "panel/window_notices.h"
#include "scpi/listen_address.h"
#include "scpi/qt_session_loop.h"
#include "scpi/tcp_server.h"
#include "scpi/vxi11_server.h"

int main(int argc, char* argv[]) {
  // Asked for usage or the version: said, and nothing started.
  if (const std::string text = orx::help_or_version_text(argc, argv); !text.empty()) {
    std::cout << text << std::flush;
    return 0;
  }
#if defined(__GLIBC__)
  // Arrays of a megabyte or more get pages of their own, always: glibc would
  // otherwise raise this threshold after the first large free and take the
  // next 16 MiB arrays from its heap, which it seldom hands back, so the
  // sample pool's release when idle (common/sample_buffers.h) would free
  // nothing the system sees. The pool is what spares the page faults.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
  const bool api_mode = argc > 1;
  // The SCPI server: --scpi[=ADDRESS:PORT] (an argument, so API mode) or ORX_SCPI.
  std::string scpi_error;
  const std::optional<orx::scpi::ListenAddress> scpi_address = orx::scpi::requested_listen_address(
      std::vector<std::string>(argv + 1, argv + argc), std::getenv("ORX_SCPI"), scpi_error);
  if (!scpi_error.empty()) {
    std::cerr << orx::error_line("SCPI server: " + scpi_error) << std::endl;
    return 1;
  }
  // The VXI-11 server (TCPIP::host::INSTR): --vxi11[=ADDRESS[:PORT]] or ORX_VXI11.
  std::string vxi11_error;
  const std::optional<orx::scpi::ListenAddress> vxi11_address = orx::scpi::requested_listen_address(
      std::vector<std::string>(argv + 1, argv + argc), std::getenv("ORX_VXI11"), vxi11_error, "--vxi11",
      orx::scpi::VXI11_DEFAULT_PORT);
  if (!vxi11_error.empty()) {
    std::cerr << orx::error_line("VXI-11 server: " + vxi11_error) << std::endl;
    return 1;
  }
  // One automation server per working directory: a second would race the
  // first for every command file.
  // A program under a name without "orx2500" serves nothing: it must not hold
  // the folder's lock, which tells clients that a server is there.
  std::optional<orx::ServerLock> lock;
  if (api_mode && orx::executable_name_passes(orx::running_executable_name())) {
    if (const std::string why = orx::folder_write_problem(); !why.empty()) {
      std::cerr << orx::error_line(why) << std::endl;
      return 1;
    }
    lock.emplace();
    if (!lock->held()) {
      std::cerr << orx::error_line(lock->error()) << std::endl;
      return 1;
    }
  }
  if (const std::string why = orx::missing_display_text(api_mode); !why.empty()) {
    std::cerr << orx::error_line(why) << std::endl;
    return 1;
  }
  if (orx::choose_headless_platform(api_mode))
    orx::send_notice("no display found; running headless (QT_QPA_PLATFORM=offscreen)");
  std::optional<orx::PlatformFailureGuard> display_failure;
  display_failure.emplace();
  QApplication app(argc, argv);
  display_failure.reset();
  // QApplication set the C library's locale from the environment. Numbers in
  // the program's texts, files and replies have a decimal point whatever the
  // user's locale; the program's own code formats them without the C library
  // (common/c_number.h), and this keeps any library call that reads the
  // locale (printf, strtod) from writing "2,5" either.
  std::setlocale(LC_NUMERIC, "C");
  // The close operation ends the program, whatever windows (error boxes) are left.
  app.setQuitOnLastWindowClosed(false);

  // In the window, notices reach Diag_Memo and the status line as well; made
  // before the backend, whose search for cards may already have one.
  std::optional<orx::WindowNotices> notices;
  if (!api_mode) notices.emplace();
  orx::CardLibrary& cards = orx::card_library();
  std::optional<orx::ProgramStart> start;
  try {
    start = orx::set_up_program(cards.bus(), QCoreApplication::applicationFilePath(), argc - 1,
                                notices ? &*notices : nullptr);
  } catch (const std::exception& e) {
    std::cerr << orx::error_line(e.what()) << std::endl;
    return 1;
  }

  start->server_lock_held = lock && lock->held();
  start->hidden_start = api_mode;
  // Download-sized arrays kept between downloads go back to the system when idle.
  orx::IdleRelease idle_release;
  orx::CardLibraryViews views(cards);
  TMain_Form form(std::move(*start), cards, &views);
  QObject::connect(&form, &TMain_Form::closed, &app, &QCoreApplication::quit);
  // A service stop or Ctrl-C closes as "unload_api" does.
  orx::StopSignals stop_signals;
  QObject::connect(&stop_signals, &orx::StopSignals::stop_requested, &form, [&form](int number) {
    orx::send_notice("signal " + std::to_string(number) + " received; closing the cards and ending");
    form.close();
  });

  // On the window's cards, in this event loop; they go before the form does.
  // Both servers' sessions take turns in one loop and share one lock on the cards.
  orx::scpi::SessionLoop scpi_loop(cards);
  const orx::scpi::ServerLimits limits{orx::scpi::idle_limit_from_environment(std::getenv("ORX_SCPI_IDLE_S")),
                                       orx::scpi::max_clients_from_environment(std::getenv("ORX_SCPI_MAX_CLIENTS"))};
  if (scpi_address || vxi11_address) orx::show_scpi_clients_actions(scpi_loop, form);
  std::unique_ptr<orx::scpi::TcpServer> scpi;
  if (scpi_address) {
    scpi = std::make_unique<orx::scpi::TcpServer>(scpi_loop, limits);
    if (!scpi->listen(*scpi_address, scpi_error)) {
      std::cerr << orx::error_line("SCPI server: " + scpi_error) << std::endl;
      return 1;
    }
    orx::send_notice("SCPI server listening on " + scpi->address_text());
  }
  std::unique_ptr<orx::scpi::Vxi11Server> vxi11;
  if (vxi11_address) {
    vxi11 = std::make_unique<orx::scpi::Vxi11Server>(scpi_loop, limits);
    if (!vxi11->listen(*vxi11_address, vxi11_error)) {
      std::cerr << orx::error_line("VXI-11 server: " + vxi11_error) << std::endl;
      return 1;
    }
    if (vxi11->register_with_port_mapper(vxi11_error))
      orx::send_notice("VXI-11 server listening on " + vxi11->address_text() + ", registered with the port mapper");
    else
      orx::send_notice("VXI-11 server listening on " + vxi11->address_text() + "; " + vxi11_error);
  }
  form.start();
  const int status = app.exec();
#if defined(__SANITIZE_ADDRESS__)
  // Taken apart under AddressSanitizer, whose leak check at the end is to see
  // only what the program itself left.
  return status;
#endif
  if (!api_mode) return status;
  // API mode leaves without taking the window and Qt apart: what others can
  // see goes first (the servers and the port mapper's entry, the roles' files
  // and locks, the folder's lock, the card driver with its trace and dump),
  // the rest is the process's memory, which the system takes back at once.
  // Taking it apart would cost more than the whole start of a small Qt
  // program: the widgets one by one, and Qt's font database, which loads the
  // font configuration only to destroy it when nothing used it.
  vxi11.reset();
  scpi.reset();
  form.release_roles();
  lock.reset();
  cards.bus().install_driver(nullptr);
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  std::_Exit(status);
}
