// The cards' state the reply reports: the known cards from the card table,
// their state from the command-file calls that reached them.
#include "automation/card_view_tracker.h"

#include <gtest/gtest.h>

#include "automation/card_library_commands.h"
#include "automation/interpreter.h"
#include "card/known_cards.h"
#include "card/usb_link.h"
#include "tests/support/card_fixture.h"

namespace orx {
namespace {

// Runs command lines through the interpreter with a CardViewTracker as the receiver of the calls
// and checks the card states it gives afterwards. The tracker is built on a CardLibraryCommands,
// so a line passes the tracker on its way to the card library. The fixture attaches four devices,
// one of them not of the family, which leaves three cards. Each call of cards() gives a snapshot,
// so a test must ask again after it has run more lines.
class Tracker : public test::CardFixture {
 protected:
  void SetUp() override {
    attach({"Orx2500_E_SN253_M8", "USB Serial Converter", "Orx2500_Z_Orx41X1_SN368_M16",
            "Orx2500_Orxel_SN12_M8"});
    Orx2500_SetDescription("orx2500");
  }
  void lines(const std::vector<std::string>& text) { execute_command_lines(text, tracker); }
  CardLibraryCommands library;
  // Must stay below library: members are constructed in the order of declaration, and the tracker
  // takes library in its initializer.
  CardViewTracker tracker{library};
};

TEST_F(Tracker, NoCardsWhenTheBusHasNoneOfTheFamily) {
  attach({"USB Serial Converter", "Other_SN1_M8"});
  EXPECT_EQ(Orx2500_GetNumCards(), 0);
  EXPECT_TRUE(tracker.cards().empty());
}

TEST_F(Tracker, KnowsTheEnumeratedCardsWithoutEnumeratingAgain) {
  ASSERT_EQ(Orx2500_GetNumCards(), 3);
  // Forgets the calls of the enumeration just made, so any CreateList or Open found below comes
  // from cards() itself.
  fake.clear_calls();
  const auto cards = tracker.cards();
  EXPECT_TRUE(fake.calls_of(test::Call::CreateList).empty());
  EXPECT_TRUE(fake.calls_of(test::Call::Open).empty());
  ASSERT_EQ(cards.size(), 3u);
  struct Want {
    const char* description;
    const char* model;
    const char* serial;
    const char* calibration;
  };
  const Want want[] = {{"Orx2500_E_SN253_M8", "Orx2500", "253", "factory"},
                       {"Orx2500_Z_Orx41X1_SN368_M16", "Orx4200", "368", "placeholder"},
                       {"Orx2500_Orxel_SN12_M8", "Orxel", "12", "missing"}};
  // Card numbers start at 1 and pass over the foreign device: the Orx41X1 is third on the bus but
  // card 2, at index 1.
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(cards[i].card, static_cast<int>(i + 1));
    EXPECT_EQ(cards[i].description, want[i].description);
    EXPECT_EQ(cards[i].model, want[i].model);
    EXPECT_EQ(cards[i].serial, want[i].serial);
    EXPECT_EQ(cards[i].calibration, want[i].calibration);
    EXPECT_FALSE(cards[i].open);
    EXPECT_FALSE(cards[i].clock_hz);
  }
}

TEST_F(Tracker, ModelAndCalibrationOfADescription) {
  EXPECT_EQ(model_name("Orx2500_Z_Orx41_A_SN231_M16"), "Orx4100");
  EXPECT_EQ(calibration_kind("Orx2500_Z_Orx41_A_SN231_M16"), "factory");
  // This description and the next differ only in the serial number, so the kind of calibration
  // depends on the single card and not on its model alone.
  EXPECT_EQ(calibration_kind("Orx2500_E_SN322_M8"), "placeholder");
  EXPECT_EQ(calibration_kind("Orx2500_E_SN999_M8"), "missing");
}

TEST_F(Tracker, FollowsTheCallsThatReachAnOpenCard) {
  lines({"Open 1", "Initialize 1", "SetClkRate 1 1.0e9", "SelExtTrig 1 0", "Run 1 1",
         "SetClkRate 2 2.0e9", "Run 2"});  // card 2 is not open: nothing reached it
  auto cards = tracker.cards();
  ASSERT_EQ(cards.size(), 3u);
  EXPECT_TRUE(cards[0].open);
  ASSERT_TRUE(cards[0].clock_hz);
  EXPECT_NEAR(*cards[0].clock_hz, 1.0e9, 1e3);
  EXPECT_TRUE(cards[0].running);
  EXPECT_FALSE(cards[0].external_trigger);
  EXPECT_TRUE(cards[0].powered);
  EXPECT_FALSE(cards[1].open);
  EXPECT_FALSE(cards[1].clock_hz);
  EXPECT_FALSE(cards[1].running);

  lines({"PWR_DWN"});
  cards = tracker.cards();
  EXPECT_FALSE(cards[0].powered);
  EXPECT_FALSE(cards[0].running);
  lines({"Run 1"});  // a card without power does not play
  EXPECT_FALSE(tracker.cards()[0].running);

  // Initialization brings back the start: power, stopped, external input, clock unknown.
  lines({"Initialize 1", "SelExtTrig 1 1"});
  cards = tracker.cards();
  EXPECT_TRUE(cards[0].powered);
  EXPECT_FALSE(cards[0].running);
  EXPECT_TRUE(cards[0].external_trigger);
  EXPECT_FALSE(cards[0].clock_hz);

  lines({"Run 1 0", "Stop 1", "Close 1"});
  cards = tracker.cards();
  EXPECT_FALSE(cards[0].running);
  EXPECT_FALSE(cards[0].open);
}

TEST_F(Tracker, ARefusedRateLeavesTheClockAsItWas) {
  // The refused 9e9 must neither replace the 1.0e9 set before it nor empty the clock.
  lines({"Open 1", "Initialize 1", "SetClkRate 1 1.0e9", "SetClkRate 1 9e9"});
  ASSERT_TRUE(tracker.cards()[0].clock_hz);
  EXPECT_NEAR(*tracker.cards()[0].clock_hz, 1.0e9, 1e3);
}

}  // namespace
}  // namespace orx
