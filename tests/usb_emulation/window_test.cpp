// The window as a user starts it from the desktop menu, with no terminal to
// read: on the real backend over an emulated card, the explanation of a
// first-use failure is in the window itself.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <memory>

#include "card/card_library.h"
#include "automation/card_library_views.h"
#include "panel/main_form.h"
#include "panel/program_setup.h"
#include "panel/window_notices.h"
#include "tests/support/saved_environment.h"
#include "tests/support/scratch_dir.h"
#include "tests/usb_emulation/emulation_fixture.h"

namespace orx {
namespace {

using emulation::DeviceProfile;
using test::card_chip;

struct FirstUseCase {
  const char* name;
  bool node_forbidden;
  int port_a;
  const char* status;  // the status line, whole
  const char* memo;    // part of a Diag_Memo line
  bool stand_in;       // no card could be found: the simulated one stands in
};
void PrintTo(const FirstUseCase& c, std::ostream* os) { *os << c.name; }

class WindowOnEmulatedCards : public test::EmulatedCards, public ::testing::WithParamInterface<FirstUseCase> {
 protected:
  // One application for the suite, as the program has one; gone before the
  // process ends, as the program's is.
  static void SetUpTestSuite() {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "test_usb_emulation";
    static char* argv[] = {name, nullptr};
    app_ = std::make_unique<QApplication>(argc, argv);
  }
  static void TearDownTestSuite() { app_.reset(); }

  test::ScratchDir scratch;  // the window's running-indicator file
  test::SavedEnvironment environment{"ORX_SIMULATE", "ORX_SIM_DUMP", "ORX_USB_TRACE", "ORX_USB_IDS"};
  static inline std::unique_ptr<QApplication> app_;
};

TEST_P(WindowOnEmulatedCards, TheFirstUseFailureIsExplainedInTheWindow) {
  const FirstUseCase& c = GetParam();
  DeviceProfile chip = card_chip("Orx2500_E_SN253_M8");
  chip.eeprom.port_a = c.port_a;
  bus.add(chip);
  if (c.node_forbidden) bus.forbid(device());
  test::NoFileOverride user;

  // As main() starts the window.
  WindowNotices notices;
  CardLibrary library;
  CardLibraryViews views(library);
  auto form = std::make_unique<TMain_Form>(set_up_program(library.bus(), "/usr/bin/orx2500_gui", 0, &notices),
                                           library, &views);
  form->show();
  for (int i = 0; i < 1000 && form->mode() == TMain_Form::Mode::Starting; ++i) QApplication::processEvents();
  ASSERT_EQ(form->mode(), TMain_Form::Mode::Window);

  auto* status = form->findChild<QLabel*>("Status_Label");
  EXPECT_EQ(status->text().toStdString(), c.status);
  EXPECT_LE(status->fontMetrics().horizontalAdvance(status->text()), status->width()) << "readable whole";
  const QString memo = form->findChild<QPlainTextEdit*>("Diag_Memo")->toPlainText();
  EXPECT_TRUE(memo.contains(c.memo)) << memo.toStdString();
  EXPECT_EQ(form->windowTitle().contains("SIMULATED CARD"), c.stand_in) << form->windowTitle().toStdString();
  form->close();
}

INSTANTIATE_TEST_SUITE_P(
    Failures, WindowOnEmulatedCards,
    ::testing::Values(
        FirstUseCase{"node_the_user_may_not_open", true, emulation::PORT_A_245_FIFO,
                     "No access to /dev/bus/usb/001/002: install the udev rule 60-orx2500.rules and replug the card.",
                     "cannot read the description of the USB device at bus 1 port 1 (no permission to open "
                     "/dev/bus/usb/001/002; install the udev rule 60-orx2500.rules, reload the rules and replug "
                     "the card (see docs/troubleshooting.md))",
                     true},
        FirstUseCase{"chip_set_wrong", false, emulation::PORT_A_UART,
                     "Check the EEPROM of the USB chip of Orx2500_E_SN253_M8: port A 245 FIFO, C5, C6, C8 and C9 "
                     "IOMODE.",
                     "USB chip of \"Orx2500_E_SN253_M8\": port A is UART, not 245 FIFO (set port A to 245 FIFO, or "
                     "the card receives no data)",
                     false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orx
