#pragma once
// The SCPI tests' cards: simulated cards on a card library of the test's own
// (tests/support/card_fixture.h), each opened and initialized as the
// program's start leaves them, and the servers' shared state on that library.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "scpi/session.h"
#include "simulator/simulated_driver.h"
#include "tests/support/card_fixture.h"

namespace orx::test {

class SimulatedCardsTest : public ::testing::Test {
 protected:
  void SetUp() override { attach({"Orx2500_E_SN253_M8"}); }

  // These cards, in place of any before. What refers to the shared state (a
  // session holds its lock there) must be gone first.
  void attach(std::vector<std::string> descriptions) {
    shared_.reset();
    library_.reset();
    driver_ = std::make_unique<sim::SimulatedDriver>(std::move(descriptions));
    library_ = library_on(*driver_, [](std::uint32_t) {});
    const std::int32_t n = library_->GetNumCards();
    for (std::int32_t card = 1; card <= n; ++card) {
      ASSERT_EQ(library_->Open(card), 0u);
      ASSERT_EQ(library_->Initialize(card), 0u);
    }
    shared_ = std::make_unique<scpi::SharedState>(*library_);
  }

  const sim::SimulatedCard& sim(std::size_t index = 0) { return driver_->card(index); }

  // Declared before the fixtures' sessions, so destroyed after them.
  std::unique_ptr<sim::SimulatedDriver> driver_;
  std::unique_ptr<CardLibrary> library_;
  std::unique_ptr<scpi::SharedState> shared_;
};

}  // namespace orx::test
