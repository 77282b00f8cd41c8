// The notices of a run in the window: every one in Diag_Memo, the first-use
// failures in the status line with what to do, standard error as well.
#include "panel/window_notices.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <optional>

#include "card/calibration.h"
#include "panel/life_cycle.h"
#include "tests/panel/board_fixture.h"

namespace orx {
namespace {

const Notice NO_ACCESS{NoticeKind::DeviceAccess,
                       "cannot read the description of the USB device at bus 1 port 1 (no permission to open "
                       "/dev/bus/usb/001/002; install the udev rule 60-orx2500.rules, reload the rules and "
                       "replug the card (see docs/troubleshooting.md))",
                       "No access to /dev/bus/usb/001/002: install the udev rule 60-orx2500.rules and replug the card."};

class Notices : public test::BoardPanel {
 protected:
  // The window as the program starts it in window mode, with the notices of
  // the run, shown until its first show has decided the mode.
  void start_program(bool stand_in = false) {
    form.reset();
    ProgramStart start{"/opt/velmar/orx2500_gui", 0};
    start.simulated_cards = true;
    start.stand_in_card = stand_in;
    start.notices = &*notices;
    form = std::make_unique<TMain_Form>(start, lib());
    form->show();
    for (int i = 0; i < 1000 && form->mode() == TMain_Form::Mode::Starting; ++i) QApplication::processEvents();
    ASSERT_EQ(form->mode(), TMain_Form::Mode::Window);
  }
  QLabel* status_line() const { return child<QLabel>("Status_Label"); }
  // Whether the status line's text is readable whole in its place.
  bool status_fits() const {
    return status_line()->fontMetrics().horizontalAdvance(status_line()->text()) <= status_line()->width();
  }

  std::optional<WindowNotices> notices{std::in_place};
};

TEST_F(Notices, EveryNoticeOfTheRunLandsInDiagMemoInOrderAndOnStandardError) {
  simulate({"Orx2500_E_SN322_M8"});  // its factory calibration is not on file
  ::testing::internal::CaptureStderr();
  send_notice("no Orx card on the USB bus; using one simulated card (Orx2500_E_SN253_M8)");  // before the window
  start_program();
  send_notice("no file notifications (none here); command files are looked for every 1000 ms");  // after
  const std::string err = ::testing::internal::GetCapturedStderr();

  const QStringList lines = memo_lines();
  const QString calibration = QString::fromStdString(placeholder_calibration_notice("Orx2500_E_SN322_M8"));
  ASSERT_GE(lines.size(), 4);
  // The memo is cleared at the first show; what came before follows, then detection's lines.
  EXPECT_EQ(lines[0], "no Orx card on the USB bus; using one simulated card (Orx2500_E_SN253_M8)");
  const qsizetype at = lines.indexOf(calibration);
  ASSERT_GT(at, 0) << memo()->toPlainText().toStdString();
  EXPECT_LT(at, lines.indexOf("Orx2500 #1 Initialized Successfully."));
  EXPECT_EQ(lines.back(), "no file notifications (none here); command files are looked for every 1000 ms");
  EXPECT_EQ(lines.count(calibration), 1);

  EXPECT_NE(err.find("orx2500: no Orx card on the USB bus; using one simulated card (Orx2500_E_SN253_M8)\n"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("orx2500: " + calibration.toStdString() + "\n"), std::string::npos) << err;
  EXPECT_NE(err.find("orx2500: no file notifications"), std::string::npos) << err;
}

TEST_F(Notices, APlaceholderCalibrationIsSaidInTheStatusLineWithWhatToDo) {
  simulate({"Orx2500_E_SN322_M8"});
  start_program();
  EXPECT_EQ(status_line()->text(),
            "Orx2500_E_SN322_M8 runs on default calibration: ask Velmar for its factory values.");
  EXPECT_TRUE(status_fits()) << status_line()->text().toStdString();
  EXPECT_EQ(status_line()->toolTip().toStdString(), placeholder_calibration_notice("Orx2500_E_SN322_M8"));
}

TEST_F(Notices, ANodeThatMayNotBeOpenedOutweighsTheStandInText) {
  simulate({"Orx2500_E_SN253_M8"});
  send_notice(NO_ACCESS);  // the start's search of the real bus, before the window
  start_program(/*stand_in=*/true);
  EXPECT_EQ(status_line()->text().toStdString(), NO_ACCESS.hint);
  EXPECT_TRUE(status_fits()) << status_line()->text().toStdString();
  EXPECT_EQ(status_line()->toolTip().toStdString(), NO_ACCESS.text);
  EXPECT_EQ(memo_lines().value(0).toStdString(), NO_ACCESS.text);
}

TEST_F(Notices, TheWeightiestFailureSoFarKeepsTheStatusLine) {
  simulate({"Orx2500_E_SN322_M8"});
  start_program();
  const QString placeholder = status_line()->text();
  ASSERT_TRUE(placeholder.contains("default calibration")) << placeholder.toStdString();
  const auto send_and_read = [&](NoticeKind kind, const std::string& text) {
    send_notice(Notice{kind, text, kind == NoticeKind::General ? "" : "hint: " + text});
    return status_line()->text().toStdString();
  };
  EXPECT_EQ(send_and_read(NoticeKind::General, "said"), placeholder.toStdString());
  EXPECT_EQ(send_and_read(NoticeKind::ChipSettings, "chip 1"), "hint: chip 1");
  EXPECT_EQ(send_and_read(NoticeKind::PlaceholderCalibration, "card 2"), "hint: chip 1");
  EXPECT_EQ(send_and_read(NoticeKind::ChipSettings, "chip 2"), "hint: chip 1");  // the first one stays
  EXPECT_EQ(send_and_read(NoticeKind::DeviceAccess, "node"), "hint: node");
  EXPECT_EQ(send_and_read(NoticeKind::ChipSettings, "chip 3"), "hint: node");
  // Every one of them is in the memo.
  const QStringList lines = memo_lines();
  for (const char* text : {"said", "chip 1", "card 2", "chip 2", "node", "chip 3"})
    EXPECT_TRUE(lines.contains(text)) << text;
}

TEST_F(Notices, WithoutFirstUseFailuresTheStandInTextStays) {
  simulate({"Orx2500_E_SN253_M8"});
  send_notice("no Orx card on the USB bus; using one simulated card (Orx2500_E_SN253_M8)");
  start_program(/*stand_in=*/true);
  EXPECT_EQ(status_line()->text(), NO_CARD_ON_BUS_TEXT);
}

TEST_F(Notices, AfterTheWindowIsGoneTheyAreKeptAndWhenTheNoticesGoStandardErrorIsBack) {
  simulate({"Orx2500_E_SN253_M8"});
  start_program();
  form.reset();
  ::testing::internal::CaptureStderr();
  send_notice("after the window");
  notices.reset();
  send_notice("after the notices");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "orx2500: after the window\norx2500: after the notices\n");
}

}  // namespace
}  // namespace orx
