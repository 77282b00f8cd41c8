#pragma once
// A window on a recording fake: fresh card state, a scratch working
// directory, and the command-file calls seen by a recorder.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <memory>

#include "card/card_state.h"
#include "panel/main_form.h"
#include "tests/automation/recording_commands.h"
#include "tests/support/recording_driver.h"
#include "tests/support/scratch_dir.h"

namespace orx::test {

class PanelFixture : public ::testing::Test {
 protected:
  void SetUp() override { attach({}); }

  void attach(std::vector<std::string> descriptions) {
    fake.set_devices(std::move(descriptions));
    reset_card_state(&fake);
    card_state().sleep_ms = [this](std::uint32_t ms) { fake.record_sleep(ms); };
    fake.clear_calls();
  }

  // A form as the program makes it, and shown as the event loop would show it.
  // `notifications` false: command files are looked for by CMD_Timer alone.
  TMain_Form& start(const QString& path, int arguments, bool notifications = true) {
    form = std::make_unique<TMain_Form>(ProgramStart{path, arguments, notifications}, card);
    QObject::connect(form.get(), &TMain_Form::closed, [this] { ++closed_signals; });
    form->show();
    for (int i = 0; i < 1000 && form->mode() == TMain_Form::Mode::Starting; ++i)
      QCoreApplication::processEvents();
    return *form;
  }

  ScratchDir scratch;
  RecordingDriver fake;
  RecordingCommands card;
  std::unique_ptr<TMain_Form> form;
  int closed_signals = 0;
};

inline bool exists(const char* name) { return std::filesystem::exists(name); }

}  // namespace orx::test
