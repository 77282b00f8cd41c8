/*
 * Checks the read-only picture of a card that the library hands out, the named operations that
 * replace raw control bits, and the notice about default calibration. Most tests bring cards up
 * through open and initialize, so the control shadow starts at ctrl::START, and then compare
 * either a fresh view or the exact frames sent. A view combines the card's record with its
 * register shadows, which is why tests change state through library calls and ask for the view
 * again. The notice tests open cards without initializing them and collect what was announced.
 */
#include "card/card_query.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "card/calibration.h"
#include "card/card_open.h"
#include "card/card_library.h"
#include "card/clock_synth.h"
#include "card/playback.h"
#include "card/register_frame.h"
#include "card/registers.h"
#include "card/usb_link.h"
#include "tests/card/card_frames.h"
#include "tests/support/card_fixture.h"
#include "tests/support/notice_recorder.h"

namespace orx {
namespace {

using test::Frame;

class CardQuery : public test::CardFixture {
 protected:
  // Initializes as well as opens, because the expected frames are built on the start value of the
  // control register. Clearing the log drops the hundreds of frames that initialization sends.
  void bring_up(std::vector<std::string> descriptions) {
    attach(std::move(descriptions));
    lib().SetDescription("Orx2500");
    for (std::int32_t card = 1; card <= static_cast<std::int32_t>(fake_devices); ++card) {
      ASSERT_EQ(lib().Open(card), 0u);
      ASSERT_EQ(lib().Initialize(card), 0u);
    }
    fake.clear_calls();
  }
  // Must be set before bring_up and match the number of descriptions. Too large a value makes an
  // open fail on a card that isn't attached; too small a value leaves the later cards closed.
  std::size_t fake_devices = 1;
};

TEST_F(CardQuery, TellsWhatTheHostKnowsOfEachCard) {
  fake_devices = 2;
  bring_up({"Orx2500_E_SN253_M8", "Orx2500_Z_Orxel_SN0936_M8"});
  // Held by value, so it does not follow the card; it is fetched again below after the trigger and
  // run changes.
  CardView one = lib().view(1);
  EXPECT_EQ(one.card, 1);
  EXPECT_EQ(one.model->name, "Orx2500");
  EXPECT_EQ(one.description, "Orx2500_E_SN253_M8");
  EXPECT_EQ(one.serial, 253u);
  EXPECT_TRUE(one.open);
  EXPECT_EQ(one.clock_hz, 2.0e9);  // the synthesizer's start output
  EXPECT_FALSE(one.running);
  EXPECT_TRUE(one.external_trigger);  // bit 17 clear after initialization
  EXPECT_TRUE(one.powered);
  EXPECT_EQ(one.calibration, CalibrationKind::Factory);
  EXPECT_EQ(one.shadows[Ctrl_Reg], ctrl::START);
  // The Orxel's synthesizer runs at half its D/A rate.
  EXPECT_EQ(lib().view(2).clock_hz, 4.0e9);
  EXPECT_EQ(lib().view(2).model->name, "Orxel");
  EXPECT_EQ(lib().view(2).calibration, CalibrationKind::Placeholder);

  // Half of 1 GHz is programmed, 400 x 10 MHz / 8 = 500 MHz, and the view doubles it again to the
  // card's rate.
  EXPECT_EQ(lib().SetClkRate(2, 1.0e9), 1.0e9);
  lib().SelExtTrig(1, 0);
  lib().Run(1, 0);
  one = lib().view(1);
  EXPECT_TRUE(one.running);
  EXPECT_FALSE(one.external_trigger);
  EXPECT_EQ(lib().view(2).clock_hz, 1.0e9);
  EXPECT_FALSE(lib().view(2).running);  // card 1's run bit stays card 1's

  lib().PWR_DWN(1);
  EXPECT_FALSE(lib().view(1).powered);
  // Run was called earlier and not undone, so the view has to take power into account and not just
  // the run request.
  EXPECT_FALSE(lib().view(1).running);  // a card without power plays nothing
  ASSERT_EQ(lib().Initialize(1), 0u);
  EXPECT_TRUE(lib().view(1).powered);

  ASSERT_EQ(lib().Close(2), 0u);
  EXPECT_FALSE(lib().view(2).open);
  EXPECT_EQ(lib().view(2).model->name, "Orxel");  // kept until its next open
}

TEST_F(CardQuery, CalibrationIsFactoryPlaceholderOrMissing) {
  EXPECT_EQ(calibration_kind_of("Orx2500_E_SN253_M8"), CalibrationKind::Factory);
  EXPECT_EQ(calibration_kind_of("Orx2500_D_SN00156_M8"), CalibrationKind::Factory);
  EXPECT_EQ(calibration_kind_of("Orx2500_Z_Orx41_A_SN231_M16"), CalibrationKind::Factory);
  EXPECT_EQ(calibration_kind_of("Orx2500_E_SN322_M8"), CalibrationKind::Placeholder);
  EXPECT_EQ(calibration_kind_of("Orx2500_Z_Orx41X2_SN369_M16"), CalibrationKind::Placeholder);
  EXPECT_EQ(calibration_kind_of("Orx2500_E_SN999_M8"), CalibrationKind::Missing);
  EXPECT_EQ(calibration_kind_of(""), CalibrationKind::Missing);
  EXPECT_EQ(calibration_kind_text(CalibrationKind::Factory), "factory");
  EXPECT_EQ(calibration_kind_text(CalibrationKind::Placeholder), "placeholder");
  EXPECT_EQ(calibration_kind_text(CalibrationKind::Missing), "missing");

  // A lookup without a row makes the card's calibration missing for the run.
  bring_up({"Orx2500_E_SN253_M8"});
  // The description passed in decides the result, not the one card 1 was opened with, whose own
  // values are factory ones.
  lib().Lookup_Cal_Offsets(1, "Orx2500_E_SN999_M8", 2e9);
  EXPECT_EQ(lib().view(1).calibration, CalibrationKind::Missing);
}

// The same text makes GetSerialNumber raise, but a view has to stay usable, so an unreadable
// serial becomes an empty optional. Asking for a card that was never opened is allowed as well.
TEST_F(CardQuery, SerialIsAbsentWhenTheDescriptionCarriesNone) {
  bring_up({"Orx2500_E_SNxyz_M8"});
  EXPECT_FALSE(lib().view(1).serial.has_value());
  EXPECT_FALSE(lib().view(2).serial.has_value());  // never opened: no description
}

// ---- named card operations that the window uses instead of raw bits

TEST_F(CardQuery, WindowAdjustWritesLowBitThenHighBitOfOneChannel) {
  // Channel 1 owns bits 12 and 13, channel 2 bits 14 and 15. Value 2 for channel 1 first sends bit
  // 12 as 0, a frame equal to the start value, then bit 13 as 1. A frame goes out even if its bit
  // doesn't change, while the three refused calls send none.
  bring_up({"Orx2500_E_SN253_M8"});
  lib().set_window_adjust(1, 1, 2);
  lib().set_window_adjust(1, 2, 3);
  lib().set_window_adjust(1, 3, 1);   // no such channel
  lib().set_window_adjust(1, 1, 4);   // not a 2-bit value
  lib().set_window_adjust(1, 1, -1);
  const std::uint32_t s = ctrl::START;
  EXPECT_EQ(test::frames_of(fake), (std::vector<Frame>{{3, s}, {3, s | 0x2000},
                                                       {3, s | 0x2000 | 0x4000}, {3, s | 0x2000 | 0xC000}}));
}

TEST_F(CardQuery, WindowAdjustOfBothChannelsIsTheCalibrationsOrder) {
  bring_up({"Orx2500_E_SN253_M8"});
  apply_window_adjust(lib().card(1), 0x21);
  const std::vector<Frame> packed = test::frames_of(fake);
  fake.clear_calls();
  // Frames are built from the shadow, so it must be put back to the start value; otherwise the
  // second run would begin with the bits left by the first. In 0x21 the high nibble is channel 1
  // and the low nibble channel 2.
  lib().card(1).record.ShadowRegs[Ctrl_Reg] = ctrl::START;
  lib().set_window_adjust(1, 1, 2);
  lib().set_window_adjust(1, 2, 1);
  EXPECT_EQ(test::frames_of(fake), packed);
  ASSERT_EQ(packed.size(), 4u);
  EXPECT_EQ(packed.back().value, ctrl::START | 0x2000 | 0x4000);
}

// Each call sends two frames, bit 0 before bit 1, so the pair passes through 1 on the way up to 3
// and through 2 on the way back to 0.
TEST_F(CardQuery, ReturnToZeroSetsAndClearsBothBitsLowFirst) {
  bring_up({"Orx2500_E_SN253_M8"});
  lib().set_return_to_zero(1, true);
  lib().set_return_to_zero(1, false);
  const std::uint32_t s = ctrl::START;
  EXPECT_EQ(test::frames_of(fake),
            (std::vector<Frame>{{3, s | 1}, {3, s | 3}, {3, s | 2}, {3, s}}));
}

// ---- the calibration notice

class CalibrationNotice : public test::CardFixture {
 protected:
  test::NoticeRecorder recorder;
  // Has to stay below recorder: members are initialized in declaration order, and this reference
  // binds to a part of it.
  const std::vector<Notice>& notices = recorder.notices;
};

TEST_F(CalibrationNotice, OneLinePerPlaceholderCardNoneForFactoryOrMissingValues) {
  attach({"Orx2500_E_SN322_M8", "Orx2500_E_SN253_M8", "Orx2500_Z_Orx41X2_SN369_M16", "Orx2500_E_SN999_M8"});
  lib().SetDescription("Orx2500");
  for (int round = 0; round < 2; ++round) {  // a card opened again is not announced again
    for (std::int32_t card = 1; card <= 4; ++card) ASSERT_EQ(lib().Open(card), 0u);
    for (std::int32_t card = 1; card <= 4; ++card) ASSERT_EQ(lib().Close(card), 0u);
  }
  std::vector<std::string> texts;
  for (const Notice& n : notices) texts.push_back(n.text);
  // Two entries from eight opens, in the order the cards were first opened. The factory card and
  // the one without a table row add nothing.
  EXPECT_EQ(texts, (std::vector<std::string>{placeholder_calibration_notice("Orx2500_E_SN322_M8"),
                                             placeholder_calibration_notice("Orx2500_Z_Orx41X2_SN369_M16")}));
  ASSERT_EQ(notices.size(), 2u);
  // Spells the sentence out, because the comparison above uses the same function that builds it
  // and would not notice a changed wording.
  EXPECT_EQ(notices[0].text,
            "card Orx2500_E_SN322_M8: its factory window-adjust values are not known; a default calibration "
            "table is used");
  // A first-use failure: it says what to do in a few words of its own.
  EXPECT_EQ(notices[0].kind, NoticeKind::PlaceholderCalibration);
  EXPECT_EQ(notices[0].hint, "Orx2500_E_SN322_M8 runs on default calibration: ask Velmar for its factory values.");
}

}  // namespace
}  // namespace orx
