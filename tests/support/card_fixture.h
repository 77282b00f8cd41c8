#pragma once
// A card-library test fixture: fresh card state on a recording fake whose call
// log also shows the library's sleeps.
#include <gtest/gtest.h>

#include "card/card_state.h"
#include "tests/support/recording_driver.h"

namespace orx::test {

class CardFixture : public ::testing::Test {
 protected:
  void SetUp() override { attach({"Orx2500_E_SN322_M8"}); }

  void attach(std::vector<std::string> descriptions) {
    fake.set_devices(std::move(descriptions));
    reset_card_state(&fake);
    card_state().sleep_ms = [this](std::uint32_t ms) { fake.record_sleep(ms); };
    fake.clear_calls();
  }

  RecordingDriver fake;
};

}  // namespace orx::test
