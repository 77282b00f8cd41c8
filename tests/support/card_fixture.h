#pragma once
// A card-library test fixture: a card library of the test's own on a
// recording fake whose call log also shows the library's sleeps.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string_view>

#include "card/card_library.h"
#include "card/card_model.h"
#include "tests/support/recording_driver.h"

namespace orx::test {

// The model row called `name`; a name the table lacks ends the test program.
inline const CardModel& model_named(std::string_view name) {
  const CardModel* m = card_model_named(name);
  if (!m) throw std::logic_error("no card model " + std::string(name));
  return *m;
}

// Gives `card` the model `name`, as opening a card of that model would.
inline void set_card_model(Card& card, std::string_view name) { card.record.model = &model_named(name); }

// A library as the program starts it, on `driver`, its sleeps told to `sleep`
// instead of spent.
inline std::unique_ptr<CardLibrary> library_on(FtdiDriver& driver, std::function<void(std::uint32_t)> sleep) {
  auto library = std::make_unique<CardLibrary>(&driver);
  library->bus().sleep_ms = std::move(sleep);
  return library;
}

class CardFixture : public ::testing::Test {
 protected:
  void SetUp() override { attach({"Orx2500_E_SN322_M8"}); }

  // These devices on the fake, and a new library on it.
  void attach(std::vector<std::string> descriptions) {
    fake.set_devices(std::move(descriptions));
    library_ = library_on(fake, [this](std::uint32_t ms) { fake.record_sleep(ms); });
    fake.clear_calls();
  }

  CardLibrary& lib() { return *library_; }
  Card& card(std::int32_t number) { return library_->card(number); }

  RecordingDriver fake;

 private:
  std::unique_ptr<CardLibrary> library_;
};

}  // namespace orx::test
