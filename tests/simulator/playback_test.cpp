#include <gtest/gtest.h>

#include "tests/simulator/sim_fixture.h"

namespace orx::sim {
namespace {

using test::SimFixture;

class Playback : public SimFixture {
 protected:
  void SetUp() override {
    SimFixture::SetUp();
    open_and_reset();
    lib().Write_Reg(1, Ctrl_Reg, 0x0C000100);
  }
  void strobe(bool level) {
    if (level)
      set_ctrl_bits(lib().card(1), ctrl::START_LEVEL);
    else
      clear_ctrl_bits(lib().card(1), ctrl::START_LEVEL);
    set_ctrl_bits(lib().card(1), ctrl::START_STROBE);
    clear_ctrl_bits(lib().card(1), ctrl::START_STROBE);
  }
};

TEST_F(Playback, StartSequenceThenRunCountsOnce) {
  run_start();
  EXPECT_EQ(card().run_starts(), 1u);
  EXPECT_TRUE(card().ctrl().run);
  clear_ctrl_bits(lib().card(1), ctrl::RUN);
  set_ctrl_bits(lib().card(1), ctrl::RUN);  // run bit again without a sequence
  EXPECT_EQ(card().run_starts(), 1u);
  run_start();
  EXPECT_EQ(card().run_starts(), 2u);
}

TEST_F(Playback, RestartWhileRunningCountsOnce) {
  run_start();
  run_start();  // run bit already set during the strobes
  EXPECT_EQ(card().run_starts(), 2u);
}

struct StartCase {
  const char* name;
  std::vector<bool> levels;
  std::uint64_t starts;
};

class StartSequences : public Playback, public ::testing::WithParamInterface<StartCase> {};

TEST_P(StartSequences, OnlyFourHighThenThreeLowStarts) {
  for (bool level : GetParam().levels) strobe(level);
  set_ctrl_bits(lib().card(1), ctrl::RUN);
  EXPECT_EQ(card().run_starts(), GetParam().starts);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StartSequences,
    ::testing::Values(StartCase{"exact", {1, 1, 1, 1, 0, 0, 0}, 1},
                      StartCase{"none", {}, 0},
                      StartCase{"three_high", {1, 1, 1, 0, 0, 0}, 0},
                      StartCase{"two_low", {1, 1, 1, 1, 0, 0}, 0},
                      StartCase{"four_low", {1, 1, 1, 1, 0, 0, 0, 0}, 0},
                      StartCase{"extra_high_before", {1, 1, 1, 1, 1, 0, 0, 0}, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Playback, SoftTriggerCountsAndRestoresTheSource) {
  soft_trigger();
  soft_trigger();
  EXPECT_EQ(card().soft_triggers(), 2u);
  EXPECT_FALSE(card().ctrl().internal_trigger);
}

TEST_F(Playback, StrobeWithExternalSourceIsNotATrigger) {
  set_ctrl_bits(lib().card(1), ctrl::SOFT_TRIG);
  clear_ctrl_bits(lib().card(1), ctrl::SOFT_TRIG);
  EXPECT_EQ(card().soft_triggers(), 0u);
  set_ctrl_bits(lib().card(1), ctrl::INT_TRIG);
  set_ctrl_bits(lib().card(1), ctrl::SOFT_TRIG);
  EXPECT_EQ(card().soft_triggers(), 0u);  // counted when the strobe completes
  clear_ctrl_bits(lib().card(1), ctrl::SOFT_TRIG);
  EXPECT_EQ(card().soft_triggers(), 1u);
}

TEST_F(Playback, ResetStopsPlaybackAndForgetsHalfASequence) {
  strobe(true);
  strobe(true);
  strobe(true);
  strobe(true);
  ASSERT_EQ(lib().USB_ResetFPGA(1), 0u);
  strobe(false);
  strobe(false);
  strobe(false);
  set_ctrl_bits(lib().card(1), ctrl::RUN);
  EXPECT_EQ(card().run_starts(), 0u);
}

}  // namespace
}  // namespace orx::sim
