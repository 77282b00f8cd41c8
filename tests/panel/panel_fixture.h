#pragma once
// A window on cards of the test's own: a card library on a recording fake
// whose command-file operations a recorder sees instead, and a scratch working
// directory.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <memory>

#include "panel/main_form.h"
#include "tests/automation/recording_commands.h"
#include "tests/support/recording_driver.h"
#include "tests/support/scratch_dir.h"

namespace orx::test {

class PanelFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    card.bus().sleep_ms = [this](std::uint32_t ms) { fake.record_sleep(ms); };
    attach({});
  }

  // The devices on the fake's bus, before the window starts.
  void attach(std::vector<std::string> descriptions) {
    fake.set_devices(std::move(descriptions));
    fake.clear_calls();
  }

  // A form as the program makes it, and shown as the event loop would show it.
  // `notifications` false: command files are looked for by CMD_Timer alone.
  // `lock_held`: the program holds the folder's server lock, as API mode's main does.
  TMain_Form& start(const QString& path, int arguments, bool notifications = true, bool lock_held = false) {
    ProgramStart program{path, arguments, notifications};
    program.server_lock_held = lock_held;
    form = std::make_unique<TMain_Form>(std::move(program), card);
    QObject::connect(form.get(), &TMain_Form::closed, [this] { ++closed_signals; });
    form->show();
    for (int i = 0; i < 1000 && form->mode() == TMain_Form::Mode::Starting; ++i)
      QCoreApplication::processEvents();
    // The recorder shows what comes after start-up, not the detection's own calls.
    card.calls.clear();
    return *form;
  }

  ScratchDir scratch;
  RecordingDriver fake;
  RecordingCommands card{&fake};
  std::unique_ptr<TMain_Form> form;
  int closed_signals = 0;
};

inline bool exists(const char* name) { return std::filesystem::exists(name); }

}  // namespace orx::test
