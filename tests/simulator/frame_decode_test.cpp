#include <gtest/gtest.h>

#include <random>

#include "tests/simulator/sim_fixture.h"

namespace orx::sim {
namespace {

using test::SimFixture;
using Bytes = std::vector<std::uint8_t>;

class Frames : public SimFixture {
 protected:
  void SetUp() override {
    SimFixture::SetUp();
    open_and_reset();
  }
};

TEST_F(Frames, RegisterFramesThroughTheCardLibrary) {
  for (std::uint8_t reg = 1; reg <= 9; ++reg)
    ASSERT_EQ(lib().USB_WriteReg(1, reg, 0x01010101u * reg + 0x10000000u), 0u);
  ASSERT_EQ(lib().USB_WriteReg(1, Cmd_Reg, 0x7FFFFFFF), 0u);
  EXPECT_EQ(card().regs()[0], 0x7FFFFFFFu);
  for (std::uint8_t reg = 1; reg <= 9; ++reg)
    EXPECT_EQ(card().regs()[reg], 0x01010101u * reg + 0x10000000u) << int(reg);
  EXPECT_EQ(card().malformed_frames(), 0u);
}

struct FramingCase {
  const char* name;
  Bytes bytes;
  std::uint32_t cmd;      // register 0 afterwards
  std::uint32_t reg7;     // register 7 afterwards
  std::uint64_t malformed;
};

class Framing : public Frames, public ::testing::WithParamInterface<FramingCase> {};

TEST_P(Framing, HeaderWordsAndBareCommandWords) {
  ASSERT_EQ(lib().Write_Reg(1, 7, 0xAA), 0u);
  ASSERT_EQ(lib().Write_Reg(1, Cmd_Reg, 0x55), 0u);
  EXPECT_EQ(send(GetParam().bytes), 0u);
  EXPECT_EQ(card().regs()[0], GetParam().cmd);
  EXPECT_EQ(card().regs()[7], GetParam().reg7);
  EXPECT_EQ(card().malformed_frames(), GetParam().malformed);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Framing,
    ::testing::Values(
        FramingCase{"zero_word_is_cmd", {0, 0, 0, 0}, 0, 0xAA, 0},
        FramingCase{"cmd_top_byte_above_header_range", {0, 0, 0, 12}, 0x0C000000, 0xAA, 0},
        FramingCase{"cmd_with_low_bits", {1, 0, 0, 7}, 0x07000001, 0xAA, 0},
        FramingCase{"register_frame", {0, 0, 0, 7, 4, 3, 2, 1}, 0x55, 0x01020304, 0},
        FramingCase{"cmd_then_register_in_one_write", {9, 0, 0, 0, 0, 0, 0, 7, 1, 0, 0, 0}, 9, 1, 0},
        FramingCase{"header_without_value", {0, 0, 0, 7}, 0x55, 0xAA, 1},
        FramingCase{"header_with_short_value", {0, 0, 0, 7, 1, 2}, 0x55, 0xAA, 1},
        FramingCase{"stray_tail", {3, 0, 0, 0, 1, 2}, 3, 0xAA, 1},
        FramingCase{"lone_byte", {0xFF}, 0x55, 0xAA, 1},
        FramingCase{"register_then_cut", {0, 0, 0, 7, 2, 0, 0, 0, 0, 0}, 0x55, 2, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Frames, CommandValueShapedLikeAHeaderIsReadAsOne) {
  // The wire format cannot tell Cmd_Reg = 0x07000000 from a register-7 header.
  ASSERT_EQ(lib().USB_WriteReg(1, Cmd_Reg, 0x07000000), 0u);
  EXPECT_EQ(card().regs()[0], 0u);
  EXPECT_EQ(card().malformed_frames(), 1u);
}

struct CtrlCase {
  std::uint32_t raw;
  CtrlDecoded want;
};

class CtrlDecode : public Frames, public ::testing::WithParamInterface<CtrlCase> {};

TEST_P(CtrlDecode, FieldsOfTheControlRegister) {
  ASSERT_EQ(lib().Write_Reg(1, Ctrl_Reg, GetParam().raw), 0u);
  const CtrlDecoded got = card().ctrl();
  const CtrlDecoded& w = GetParam().want;
  EXPECT_EQ(got.raw, GetParam().raw);
  EXPECT_EQ(got.run, w.run);
  EXPECT_EQ(got.internal_trigger, w.internal_trigger);
  EXPECT_EQ(got.rz, w.rz);
  EXPECT_EQ(got.win_adj_ch1, w.win_adj_ch1);
  EXPECT_EQ(got.win_adj_ch2, w.win_adj_ch2);
  EXPECT_EQ(got.ext_ref, w.ext_ref);
  EXPECT_EQ(got.download_mode, w.download_mode);
  EXPECT_EQ(got.debug_mkr2, w.debug_mkr2);
}

CtrlDecoded ctrl_of(bool run, bool internal, bool rz, std::uint32_t w1, std::uint32_t w2, bool ext,
                    bool dl, bool dbg) {
  CtrlDecoded c;
  c.run = run;
  c.internal_trigger = internal;
  c.rz = rz;
  c.win_adj_ch1 = w1;
  c.win_adj_ch2 = w2;
  c.ext_ref = ext;
  c.download_mode = dl;
  c.debug_mkr2 = dbg;
  return c;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CtrlDecode,
    ::testing::Values(CtrlCase{0x0C000100, ctrl_of(false, false, false, 0, 0, false, false, false)},
                      CtrlCase{0x00080000, ctrl_of(true, false, false, 0, 0, false, false, false)},
                      CtrlCase{0x00020003, ctrl_of(false, true, true, 0, 0, false, false, false)},
                      CtrlCase{0x00000001, ctrl_of(false, false, false, 0, 0, false, false, false)},
                      CtrlCase{0x00006000, ctrl_of(false, false, false, 2, 1, false, false, false)},
                      CtrlCase{0x0000F400, ctrl_of(false, false, false, 3, 3, true, false, false)},
                      CtrlCase{0x00C00000, ctrl_of(false, false, false, 0, 0, false, true, true)}));

TEST_F(Frames, GarbageNeverCarriesOverIntoTheNextWrite) {
  // Header-heavy random writes, with random block lengths, then one clean frame.
  std::mt19937 rng(12345);
  std::uniform_int_distribution<int> len(0, 40), byte(0, 255), small(0, 12);
  for (int i = 0; i < 3000; ++i) {
    Bytes b(static_cast<std::size_t>(len(rng)));
    for (std::size_t k = 0; k < b.size(); ++k)
      b[k] = static_cast<std::uint8_t>(k % 4 == 3 ? small(rng) : (byte(rng) < 200 ? 0 : byte(rng)));
    send(b);
  }
  EXPECT_GT(card().malformed_frames(), 0u);
  ASSERT_EQ(send({0, 0, 0, 7, 0x21, 0x43, 0x65, 0x87}), 0u);
  EXPECT_EQ(card().regs()[7], 0x87654321u);
}

TEST_F(Frames, Marker2PositionIsRegister7MinusThree) {
  for (std::uint32_t reg7 : {0u, 3u, 10u}) {
    ASSERT_EQ(lib().Write_Reg(1, 7, reg7), 0u);
    EXPECT_EQ(card().marker2_position(), std::int64_t(reg7) - 3);
  }
}

}  // namespace
}  // namespace orx::sim
