/*
 * Checks the Ctrl_Reg values that playback control writes, and the marker position register. SetUp
 * opens card 1, puts INIT_CTRL in Ctrl_Reg and clears the record, so frames count from the call
 * under test. Expected values are built on that base, because an operation changes its own bits
 * and must carry the others along. Tests that prepare another state clear the record again.
 */
#include "card/playback.h"

#include <gtest/gtest.h>

#include <limits>

#include "card/card_library.h"
#include "card/register_frame.h"
#include "card/registers.h"
#include "card/usb_link.h"
#include "common/orx_error.h"
#include "tests/card/card_frames.h"
#include "tests/support/card_fixture.h"

namespace orx {
namespace {

using test::Call;
using test::Frame;

constexpr std::uint32_t INIT_CTRL = 0x0C000100;
// Bits 20, 21, 19, 17 and 16 of Ctrl_Reg. Bit 17 selects the internal trigger source, and a pulse
// on bit 16 is the software trigger.
constexpr std::uint32_t LEVEL = 0x100000, STROBE = 0x200000, RUN = 0x80000, INT_TRIG = 0x20000,
                        SOFT = 0x10000;

class Playback : public test::CardFixture {
 protected:
  void SetUp() override {
    CardFixture::SetUp();
    lib().SetDescription("Orx2500");
    ASSERT_EQ(lib().USB_Open(1), 0u);
    ASSERT_EQ(lib().Write_Reg(1, Ctrl_Reg, INIT_CTRL), 0u);
    fake.clear_calls();
  }
  // Reading the frames doesn't clear the record, so a repeated call returns the same list. A write
  // to another register fails the test here.
  std::vector<std::uint32_t> ctrl_frames() {
    std::vector<std::uint32_t> out;
    for (const Frame& f : test::frames_of(fake)) {
      EXPECT_EQ(f.reg, Ctrl_Reg);
      out.push_back(f.value);
    }
    return out;
  }
};

// Four strobe pulses with the level bit high, three with it low, then the run bit: 1 + 4 * 2 + 1 +
// 3 * 2 + 1 = 17 writes.
std::vector<std::uint32_t> start_sequence(std::uint32_t base) {
  std::vector<std::uint32_t> v{base | LEVEL};
  for (int i = 0; i < 4; ++i) v.insert(v.end(), {base | LEVEL | STROBE, base | LEVEL});
  v.push_back(base);
  for (int i = 0; i < 3; ++i) v.insert(v.end(), {base | STROBE, base});
  v.push_back(base | RUN);
  return v;
}

TEST_F(Playback, RunClocksTheStartSequenceIn17Frames) {
  EXPECT_EQ(lib().Run(1, 0), 0u);
  EXPECT_EQ(ctrl_frames(), start_sequence(INIT_CTRL));
  EXPECT_EQ(ctrl_frames().size(), 17u);
  EXPECT_EQ(ctrl_shadow(lib().card(1)), INIT_CTRL | RUN);
}

TEST_F(Playback, RunWithTheFlagAddsASoftwareTriggerIn22Frames) {
  EXPECT_EQ(lib().Run(1, 1), 0u);
  const auto frames = ctrl_frames();
  ASSERT_EQ(frames.size(), 22u);
  std::vector<std::uint32_t> expected = start_sequence(INIT_CTRL);
  const std::uint32_t ran = INIT_CTRL | RUN;
  // The trigger selects the internal source, clears the soft bit, raises it, drops it and restores
  // the earlier value. The second frame repeats the first because the soft bit was already clear.
  expected.insert(expected.end(), {ran | INT_TRIG, ran | INT_TRIG, ran | INT_TRIG | SOFT, ran | INT_TRIG, ran});
  EXPECT_EQ(frames, expected);
  EXPECT_EQ(frames[21], frames[16]);
}

// With the soft bit already set, the second frame does visible work: it drops bit 16 so that the
// third can make a rising edge.
TEST_F(Playback, SoftTriggerWithExternalSourceRaisesBit17OnlyForThePulse) {
  ASSERT_EQ(lib().Write_Reg(1, Ctrl_Reg, INIT_CTRL | RUN | SOFT), 0u);  // a stray strobe bit is restored too
  fake.clear_calls();
  EXPECT_EQ(lib().SoftTrigger(1), 0u);
  const std::uint32_t b = INIT_CTRL | RUN;
  EXPECT_EQ(ctrl_frames(), (std::vector<std::uint32_t>{b | SOFT | INT_TRIG, b | INT_TRIG, b | INT_TRIG | SOFT,
                                                       b | INT_TRIG, b | SOFT}));
}

// Only 0 selects the internal source by setting bit 17; 1 and 0xFF both clear it.
TEST_F(Playback, TriggerSourceOneWriteEach) {
  EXPECT_EQ(lib().SelExtTrig(1, 0), 0u);
  EXPECT_EQ(ctrl_shadow(lib().card(1)), INIT_CTRL | INT_TRIG);
  EXPECT_EQ(lib().SelExtTrig(1, 1), 0u);
  EXPECT_EQ(ctrl_shadow(lib().card(1)), INIT_CTRL);
  EXPECT_EQ(lib().SelExtTrig(1, 0), 0u);
  EXPECT_EQ(lib().SelExtTrig(1, 0xFF), 0u);
  EXPECT_EQ(lib().SelExtTrig(1, 0), 0u);
  EXPECT_EQ(ctrl_frames(), (std::vector<std::uint32_t>{INIT_CTRL | INT_TRIG, INIT_CTRL, INIT_CTRL | INT_TRIG,
                                                       INIT_CTRL, INIT_CTRL | INT_TRIG}));
}

TEST_F(Playback, StopOnAStoppedCardWritesOnceUnchanged) {
  EXPECT_EQ(lib().Stop(1), 0u);
  EXPECT_EQ(ctrl_frames(), std::vector<std::uint32_t>{INIT_CTRL});
  ASSERT_EQ(lib().Run(1, 0), 0u);
  fake.clear_calls();
  EXPECT_EQ(lib().Stop(1), 0u);
  EXPECT_EQ(ctrl_frames(), std::vector<std::uint32_t>{INIT_CTRL});
}

struct DebugCase {
  std::int32_t value;
  bool set;
};

class DebugBit : public Playback, public ::testing::WithParamInterface<DebugCase> {};

TEST_P(DebugBit, OnlyValueOneSetsBit23) {
  // The bit starts in the opposite state, so a call that left it alone would fail.
  ASSERT_EQ(lib().Write_Reg(1, Ctrl_Reg, INIT_CTRL | (GetParam().set ? 0 : 0x800000)), 0u);
  fake.clear_calls();
  EXPECT_EQ(lib().Debug(1, GetParam().value), 0u);
  EXPECT_EQ(ctrl_frames(), std::vector<std::uint32_t>{INIT_CTRL | (GetParam().set ? 0x800000u : 0u)});
}

INSTANTIATE_TEST_SUITE_P(Cases, DebugBit,
                         ::testing::Values(DebugCase{1, true}, DebugCase{2, false}, DebugCase{0, false},
                                           DebugCase{-1, false}));

struct MarkerCase {
  std::int32_t position;
  std::uint32_t reg7;
};

class MarkerTwo : public Playback, public ::testing::WithParamInterface<MarkerCase> {};

TEST_P(MarkerTwo, RegisterSevenHoldsPositionPlusThree) {
  EXPECT_EQ(lib().Place_MRK2(1, GetParam().position), 0u);
  EXPECT_EQ(test::frames_of(fake), (std::vector<Frame>{{MRK2_Pos_Reg, GetParam().reg7}}));
  EXPECT_EQ(lib().card(1).record.ShadowRegs[MRK2_Pos_Reg], GetParam().reg7);
}

// The sum has to be free of signed overflow: 2147483647 + 3 is 0x80000002 as an unsigned value.
// Position -3 is the lowest that doesn't take the register below 0.
INSTANTIATE_TEST_SUITE_P(Cases, MarkerTwo,
                         ::testing::Values(MarkerCase{-3, 0}, MarkerCase{0, 3}, MarkerCase{7, 10},
                                           MarkerCase{std::numeric_limits<std::int32_t>::max(), 0x80000002u}));

TEST_F(Playback, MarkerBelowMinusThreeRaisesAndWritesNothing) {
  EXPECT_THROW(lib().Place_MRK2(1, -4), RangeError);
  EXPECT_THROW(lib().Place_MRK2(1, std::numeric_limits<std::int32_t>::min()), RangeError);
  EXPECT_TRUE(fake.writes().empty());
}

TEST_F(Playback, MarkerOnCardBelowOneWritesNothingAndReturnsZero) {
  EXPECT_EQ(lib().Place_MRK2(0, 2), 0u);
  EXPECT_EQ(lib().Place_MRK2(-5, -9), 0u);  // the card test comes first
  EXPECT_TRUE(fake.calls().empty());
  EXPECT_THROW(lib().Place_MRK2(11, 2), RangeError);
}

// Unlike the downloads, which answer ST_NOT_OPEN, these calls return 0 for a card that isn't open,
// so the result doesn't tell the caller that nothing was sent.
TEST_F(Playback, OperationsOnACardNotOpenReturnZeroAndLeaveTheShadow) {
  EXPECT_EQ(lib().Run(2, 1), 0u);
  EXPECT_EQ(lib().Stop(2), 0u);
  EXPECT_EQ(lib().SelExtTrig(2, 0), 0u);
  EXPECT_EQ(lib().Debug(2, 1), 0u);
  EXPECT_EQ(lib().Place_MRK2(2, 1), 0u);
  EXPECT_TRUE(fake.writes().empty());
  EXPECT_EQ(ctrl_shadow(lib().card(1)), INIT_CTRL);
}

// In CBUS bit-bang mode the high four mask bits are directions and the low four are levels, so
// 0xF0 makes all four pins outputs at 0. The second mode change is still made after the first
// fails, and neither error is returned.
TEST_F(Playback, PowerDownDrivesCbusLowAndReturnsZeroEvenWhenRefused) {
  fake.fail_every(Call::SetBitMode, FT_IO_ERROR);
  EXPECT_EQ(lib().PWR_DWN(1), 0u);
  const auto modes = fake.calls_of(Call::SetBitMode);
  ASSERT_EQ(modes.size(), 2u);
  EXPECT_EQ(modes[0].mask, 0xF0);
  EXPECT_EQ(modes[0].mode, 0x20);
  EXPECT_EQ(modes[1].mask, 0xFF);
  EXPECT_EQ(modes[1].mode, 0x40);
}

}  // namespace
}  // namespace orx
