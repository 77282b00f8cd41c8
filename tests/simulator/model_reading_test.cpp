// The simulator reads a card's description on its own, to check the card
// library's model table rather than repeat it. The two readings must agree for
// every model of the table and for descriptions that test the rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "card/card_model.h"
#include "simulator/simulated_card.h"

namespace orx::sim {
namespace {

void expect_same_reading(const std::string& description) {
  const orx::CardModel& library = card_model_for_description(description);
  const BoardKind sim = board_kind_of(description);
  EXPECT_EQ(sim.model, library.name) << description;
  EXPECT_EQ(sim.four_gs, library.memory.samples_per_word == 8) << description;
  EXPECT_EQ(sim.four_gs, library.memory.planes == 6) << description;
  EXPECT_EQ(sim.pattern_generator, library.pair_swap) << description;
  EXPECT_EQ(sim.pattern_generator, library.clock == ClockSource::HalfRateSynthesizer) << description;
  // The channels the simulated memory holds are the channels the layout writes.
  SimulatedCard card(description);
  EXPECT_EQ(card.channel_images().size(), library.memory.channel_ignored ? 1u : 2u) << description;
}

TEST(ModelReading, SimulatorAndCardLibraryAgreeOnEveryModel) {
  for (const orx::CardModel& m : card_models()) expect_same_reading(std::string(m.example_description));
}

TEST(ModelReading, SimulatorAndCardLibraryAgreeOnTheRules) {
  for (const char* d : {"Orx2500_E_SN322_M8", "Orx2500_Z_Orx41X1_SN368_M16", "Orx2500_Z_Orx41C_SN374_M16",
                        "Orx2500_Z_Orxel_SN0900_M8", "Orx2500_Orxel_Orx41X_SN1", "Orx2500_Orxel_Orx41_SN1",
                        "Orx2500_Z_orx41X_orxel", "Orx2500_abcdefghijklmnOrx41", "Orx2500_abcdefghijklmnOrx41X_Orxel",
                        "Orx2500_abcdefghijklmnopqrstuvOrxel", "", "USB Serial Converter"})
    expect_same_reading(d);
}

}  // namespace
}  // namespace orx::sim
