/*
 * Checks the bytes a register write puts on the wire and the shadow copies kept beside it. The
 * fixture opens card 1 over a fake driver and then forgets the calls made so far, so a test sees
 * just its own writes. Write_Reg is driven directly with good, bad and closed targets.
 * set_ctrl_bits and clear_ctrl_bits then show that a change is built from the shadow, which must
 * therefore hold the last value the card accepted.
 */
#include "card/register_frame.h"

#include <gtest/gtest.h>

#include "card/registers.h"
#include "card/usb_link.h"
#include "tests/support/card_fixture.h"

namespace orx {
namespace {

using test::Call;
using Bytes = std::vector<std::uint8_t>;

class RegisterFrame : public test::CardFixture {
 protected:
  void SetUp() override {
    CardFixture::SetUp();
    lib().SetDescription("Orx2500");
    ASSERT_EQ(lib().USB_Open(1), 0u);
    fake.clear_calls();
  }
};

struct FrameCase {
  std::uint8_t reg;
  std::uint32_t value;
  Bytes bytes;
};

class FrameBytes : public RegisterFrame, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(FrameBytes, ExactBytesInOneWrite) {
  const FrameCase& c = GetParam();
  EXPECT_EQ(lib().Write_Reg(1, c.reg, c.value), 0u);
  ASSERT_EQ(fake.writes().size(), 1u);
  EXPECT_EQ(fake.writes()[0], c.bytes);
}

// The register number goes out first, most significant byte first, and the value follows least
// significant byte first: register 3 with 0x0C000100 gives 0, 0, 0, 3, then 00 01 00 0C. Register
// 0 has no number in front, so its frame is four bytes rather than eight.
INSTANTIATE_TEST_SUITE_P(
    Cases, FrameBytes,
    ::testing::Values(FrameCase{3, 0x0C000100, {0, 0, 0, 3, 0x00, 0x01, 0x00, 0x0C}},
                      FrameCase{0, 0, {0, 0, 0, 0}},
                      FrameCase{0, 0x7FFFFFFF, {0xFF, 0xFF, 0xFF, 0x7F}},
                      FrameCase{7, 3, {0, 0, 0, 7, 3, 0, 0, 0}},
                      FrameCase{8, 0x11223344, {0, 0, 0, 8, 0x44, 0x33, 0x22, 0x11}},
                      FrameCase{9, 1, {0, 0, 0, 9, 1, 0, 0, 0}},
                      FrameCase{2, 0x000FFFFF, {0, 0, 0, 2, 0xFF, 0xFF, 0x0F, 0x00}}));

TEST_F(RegisterFrame, ShadowsFollowSuccessfulWritesOfShadowedRegistersOnly) {
  EXPECT_EQ(lib().Write_Reg(1, 3, 0x0C000100), 0u);
  EXPECT_EQ(lib().card(1).record.ShadowRegs[3], 0x0C000100u);
  EXPECT_EQ(lib().Write_Reg(1, 7, 3), 0u);
  EXPECT_EQ(lib().card(1).record.ShadowRegs[7], 3u);
  const ShadowRegisters before = lib().card(1).record.ShadowRegs;
  // Registers 8 and 9 are sent like the others but have no shadow, so both shadow fields must stay
  // as they were.
  EXPECT_EQ(lib().Write_Reg(1, 8, 5), 0u);
  EXPECT_EQ(lib().Write_Reg(1, 9, 5), 0u);
  EXPECT_EQ(lib().card(1).record.ShadowRegs.low, before.low);
  EXPECT_EQ(lib().card(1).record.ShadowRegs.error_reg, before.error_reg);
}

TEST_F(RegisterFrame, RegistersTenAndAboveAnswer202AndSendNothing) {
  for (std::uint8_t reg : {10, 11, 15, 255}) {
    // The cast makes a failure print the register as a number; a uint8_t would be streamed as a
    // character.
    EXPECT_EQ(lib().Write_Reg(1, reg, 0), ST_BAD_REGISTER) << int(reg);
  }
  EXPECT_TRUE(fake.writes().empty());
  EXPECT_EQ(lib().card(1).record.ShadowRegs.error_reg, 0u);
}

TEST_F(RegisterFrame, CardNotOpenAnswers200AndKeepsShadows) {
  EXPECT_EQ(lib().Write_Reg(2, 3, 0x123), ST_NOT_OPEN);
  EXPECT_EQ(lib().Write_Reg(2, 15, 0x123), ST_NOT_OPEN);  // the handle test comes first
  EXPECT_EQ(lib().card(1).record.ShadowRegs[3], 0u);
  EXPECT_TRUE(fake.writes().empty());
}

TEST_F(RegisterFrame, FailedWriteKeepsShadowAndNextChangeStartsFromLastGoodValue) {
  ASSERT_EQ(lib().Write_Reg(1, 3, 0x100), 0u);
  fake.fail_every(Call::Write, FT_IO_ERROR);
  EXPECT_EQ(set_ctrl_bits(lib().card(1), 0x400), FT_IO_ERROR);
  EXPECT_EQ(ctrl_shadow(lib().card(1)), 0x100u);
  fake.clear_failures();
  fake.clear_calls();
  // The failed 0x400 must not come back: 0x100 with 0x20000 gives 0x20100, where a shadow updated
  // before the write would give 0x20500.
  EXPECT_EQ(set_ctrl_bits(lib().card(1), 0x20000), 0u);
  EXPECT_EQ(ctrl_shadow(lib().card(1)), 0x20100u);
  EXPECT_EQ(fake.writes().at(0), (Bytes{0, 0, 0, 3, 0x00, 0x01, 0x02, 0x00}));
  EXPECT_EQ(clear_ctrl_bits(lib().card(1), 0x100), 0u);
  EXPECT_EQ(ctrl_shadow(lib().card(1)), 0x20000u);
}

TEST_F(RegisterFrame, EachCardHasItsOwnShadows) {
  attach({"Orx2500_A", "Orx2500_B"});
  lib().SetDescription("Orx2500");
  ASSERT_EQ(lib().USB_Open(1), 0u);
  ASSERT_EQ(lib().USB_Open(2), 0u);
  ASSERT_EQ(lib().Write_Reg(1, 3, 0x1), 0u);
  fake.clear_calls();
  ASSERT_EQ(set_ctrl_bits(lib().card(2), 0x10), 0u);
  // Card 2's change starts from card 2's shadow, not from card 1's write.
  ASSERT_EQ(fake.writes().size(), 1u);
  EXPECT_EQ(fake.writes()[0], (std::vector<std::uint8_t>{0, 0, 0, 3, 0x10, 0, 0, 0}));
  EXPECT_EQ(ctrl_shadow(lib().card(2)), 0x10u);
  EXPECT_EQ(ctrl_shadow(lib().card(1)), 0x1u);
  EXPECT_EQ(lib().card(2).record.ShadowRegs[Cmd_Reg], 0u);
}

}  // namespace
}  // namespace orx
