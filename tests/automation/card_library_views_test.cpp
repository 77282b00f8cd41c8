// The cards' state the reply reports: the known cards from the last
// enumeration, their state from the card library's record of each card,
// whoever changed it (a command file or the window's own calls).
#include "automation/card_library_views.h"

#include <gtest/gtest.h>

#include "automation/interpreter.h"
#include "tests/support/card_fixture.h"

namespace orx {
namespace {

class Views : public test::CardFixture {
 protected:
  void SetUp() override {
    attach({"Orx2500_E_SN253_M8", "USB Serial Converter", "Orx2500_Z_Orx41X1_SN368_M16",
            "Orx2500_Orxel_SN12_M8"});
    lib().SetDescription("orx2500");
  }
  void lines(const std::vector<std::string>& text) { execute_command_lines(text, lib()); }
  // The views of the test's current library.
  CardLibraryViews views() { return CardLibraryViews(lib()); }
};

TEST_F(Views, NoCardsWhenTheBusHasNoneOfTheFamily) {
  attach({"USB Serial Converter", "Other_SN1_M8"});
  EXPECT_EQ(lib().GetNumCards(), 0);
  EXPECT_TRUE(views().cards().empty());
}

TEST_F(Views, KnowsTheEnumeratedCardsWithoutEnumeratingAgain) {
  ASSERT_EQ(lib().GetNumCards(), 3);
  fake.clear_calls();
  const auto cards = views().cards();
  EXPECT_TRUE(fake.calls_of(test::Call::CreateList).empty());
  EXPECT_TRUE(fake.calls_of(test::Call::Open).empty());
  ASSERT_EQ(cards.size(), 3u);
  struct Want {
    const char* description;
    const char* model;
    const char* serial;
    const char* calibration;
    // What a client needs of the model.
    int channels;
    std::uint32_t address_unit, max_samples;
    double clock_min_hz, clock_max_hz;
    int code_bits;
    bool pattern_generator;
  };
  const Want want[] = {
      {"Orx2500_E_SN253_M8", "Orx2500", "253", "factory", 2, 16, 8388527, 25e6, 2.5e9, 12, false},
      {"Orx2500_Z_Orx41X1_SN368_M16", "Orx4200", "368", "placeholder", 2, 32, 16777055, 4e9, 4e9, 12,
       false},
      {"Orx2500_Orxel_SN12_M8", "Orxel", "12", "missing", 11, 16, 8388527, 25e6, 2.5e9, 11, true}};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(want[i].description);
    EXPECT_EQ(cards[i].card, static_cast<int>(i + 1));
    EXPECT_EQ(cards[i].description, want[i].description);
    EXPECT_EQ(cards[i].model, want[i].model);
    EXPECT_EQ(cards[i].serial, want[i].serial);
    EXPECT_EQ(cards[i].calibration, want[i].calibration);
    EXPECT_EQ(cards[i].channels, want[i].channels);
    EXPECT_EQ(cards[i].address_unit, want[i].address_unit);
    EXPECT_EQ(cards[i].max_samples, want[i].max_samples);
    EXPECT_EQ(cards[i].clock_min_hz, want[i].clock_min_hz);
    EXPECT_EQ(cards[i].clock_max_hz, want[i].clock_max_hz);
    EXPECT_EQ(cards[i].code_bits, want[i].code_bits);
    EXPECT_EQ(cards[i].pattern_generator, want[i].pattern_generator);
    // Never opened: the start state.
    EXPECT_FALSE(cards[i].open);
    EXPECT_FALSE(cards[i].clock_hz);
    EXPECT_FALSE(cards[i].running);
    EXPECT_TRUE(cards[i].external_trigger);
    EXPECT_TRUE(cards[i].powered);
  }
}

TEST_F(Views, FollowTheCallsThatReachACard) {
  lines({"Open 1", "Initialize 1"});
  auto cards = views().cards();
  ASSERT_EQ(cards.size(), 3u);
  EXPECT_TRUE(cards[0].open);
  ASSERT_TRUE(cards[0].clock_hz);  // initialization starts the synthesizer at a known rate
  EXPECT_GT(*cards[0].clock_hz, 0);
  EXPECT_TRUE(cards[0].external_trigger);

  lines({"SetClkRate 1 1.0e9", "SelExtTrig 1 0", "Run 1 1", "SetClkRate 2 2.0e9", "Run 2"});
  cards = views().cards();
  ASSERT_TRUE(cards[0].clock_hz);
  EXPECT_NEAR(*cards[0].clock_hz, 1.0e9, 1e3);
  EXPECT_TRUE(cards[0].running);
  EXPECT_FALSE(cards[0].external_trigger);
  EXPECT_TRUE(cards[0].powered);
  EXPECT_FALSE(cards[1].open);  // card 2 is not open: nothing reached it
  EXPECT_FALSE(cards[1].clock_hz);
  EXPECT_FALSE(cards[1].running);

  lines({"PWR_DWN"});
  cards = views().cards();
  EXPECT_FALSE(cards[0].powered);
  EXPECT_FALSE(cards[0].running);
  lines({"Run 1"});  // a card without power does not play
  EXPECT_FALSE(views().cards()[0].running);

  lines({"Initialize 1", "SelExtTrig 1 1"});
  cards = views().cards();
  EXPECT_TRUE(cards[0].powered);
  EXPECT_FALSE(cards[0].running);
  EXPECT_TRUE(cards[0].external_trigger);

  lines({"Run 1 0", "Stop 1", "Close 1"});
  cards = views().cards();
  EXPECT_FALSE(cards[0].running);
  EXPECT_FALSE(cards[0].open);
  ASSERT_TRUE(cards[0].clock_hz);  // a closed card keeps what was last done to it
}

TEST_F(Views, ShowWhatTheWindowDidWithoutACommandFile) {
  // The window calls the card library directly, as start-up detection and its buttons do.
  ASSERT_EQ(lib().Open(3), 0u);
  ASSERT_EQ(lib().Initialize(3), 0u);
  const double actual = lib().SetClkRate(3, 1.5e9);
  ASSERT_GT(actual, 0);
  ASSERT_EQ(lib().Run(3, false), 0u);
  const auto cards = views().cards();
  ASSERT_EQ(cards.size(), 3u);
  EXPECT_TRUE(cards[2].open);
  ASSERT_TRUE(cards[2].clock_hz);
  EXPECT_DOUBLE_EQ(*cards[2].clock_hz, actual);
  EXPECT_TRUE(cards[2].running);
}

TEST_F(Views, ARefusedRateLeavesTheClockAsItWas) {
  lines({"Open 1", "Initialize 1", "SetClkRate 1 1.0e9", "SetClkRate 1 9e9"});
  ASSERT_TRUE(views().cards()[0].clock_hz);
  EXPECT_NEAR(*views().cards()[0].clock_hz, 1.0e9, 1e3);
}

TEST_F(Views, ARecordLeftByAnotherDeviceIsNotThisCardsState) {
  lines({"Open 1", "Initialize 1", "SetClkRate 1 1.0e9", "Run 1 1", "Close 1"});
  // Another device now enumerates as card 1.
  fake.set_devices({"Orx2500_Z_Orx41_A_SN231_M16"});
  ASSERT_EQ(lib().GetNumCards(), 1);
  const auto cards = views().cards();
  ASSERT_EQ(cards.size(), 1u);
  EXPECT_EQ(cards[0].description, "Orx2500_Z_Orx41_A_SN231_M16");
  EXPECT_EQ(cards[0].model, "Orx4100");
  EXPECT_EQ(cards[0].calibration, "factory");
  EXPECT_FALSE(cards[0].clock_hz);
  EXPECT_FALSE(cards[0].running);
}

}  // namespace
}  // namespace orx
