#pragma once
// A card-library test fixture: fresh card state on a recording fake whose call
// log also shows the library's sleeps.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string_view>

#include "card/card_model.h"
#include "card/card_state.h"
#include "tests/support/recording_driver.h"

namespace orx::test {

// The model row called `name`; a name the table lacks ends the test program.
inline const CardModel& model_named(std::string_view name) {
  const CardModel* m = card_model_named(name);
  if (!m) throw std::logic_error("no card model " + std::string(name));
  return *m;
}

// Gives card `card` the model `name`, as opening a card of that model would.
inline void set_card_model(std::int32_t card, std::string_view name) {
  card_record(card).model = &model_named(name);
}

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
