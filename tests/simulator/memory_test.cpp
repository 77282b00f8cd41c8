#include <gtest/gtest.h>

#include "tests/simulator/plane_packing.h"
#include "tests/simulator/sim_fixture.h"

namespace orx::sim {
namespace {

using test::SimFixture;

class Memory : public SimFixture {
 protected:
  void SetUp() override {
    SimFixture::SetUp();
    open_and_reset();
    lib().Write_Reg(1, Ctrl_Reg, 0x0C000100);
  }
};

std::uint64_t code(std::uint64_t end, std::uint64_t loops, std::uint64_t next, bool wait) {
  return end | (loops << 19) | (next << 35) | (std::uint64_t{wait} << 51);
}

TEST_F(Memory, SegmentCodeTableDecodesEveryEntry) {
  const std::vector<std::uint64_t> table = {0x0000000800080002ull, 0x0000000800080002ull,
                                            code(6, 1, 7, true), code(524287, 65535, 65535, false), 0};
  ASSERT_EQ(send_segment_codes(table), 0u);
  EXPECT_EQ(card().regs()[End_Addr_Reg], 10u);
  const auto codes = card().segment_codes();
  ASSERT_EQ(codes.size(), 5u);
  EXPECT_EQ(codes[0].end, 2u);
  EXPECT_EQ(codes[0].loops, 1u);
  EXPECT_EQ(codes[0].next_loops, 1u);
  EXPECT_FALSE(codes[0].wait_trig);
  EXPECT_EQ(codes[2].end, 6u);
  EXPECT_EQ(codes[2].loops, 1u);
  EXPECT_EQ(codes[2].next_loops, 7u);
  EXPECT_TRUE(codes[2].wait_trig);
  EXPECT_EQ(codes[3].end, 524287u);
  EXPECT_EQ(codes[3].loops, 65535u);
  EXPECT_EQ(codes[3].next_loops, 65535u);
  EXPECT_EQ(codes[4].end, 0u);
  EXPECT_EQ(card().malformed_frames(), 0u);
}

TEST_F(Memory, DiagnosticsCodeFrameBytes) {
  // The 44-byte frame of the diagnostics button, entries 0, 273, 546, 819, 1092.
  lib().Write_Reg(1, End_Addr_Reg, 10);
  std::vector<std::uint8_t> frame = {0, 0, 0, 0x0A};
  for (std::uint8_t k = 0; k < 5; ++k) {
    const std::vector<std::uint8_t> entry = {static_cast<std::uint8_t>(0x11 * k), k, 0, 0, 0, 0, 0, 0};
    frame.insert(frame.end(), entry.begin(), entry.end());
  }
  ASSERT_EQ(send(frame), 0u);
  const auto codes = card().segment_codes();
  ASSERT_EQ(codes.size(), 5u);
  for (std::uint32_t k = 0; k < 5; ++k) EXPECT_EQ(codes[k].end, 273u * k);
}

TEST_F(Memory, BankFollowsCtrlBits25To27AtTheTimeOfTheFrame) {
  for (std::uint32_t bank = 0; bank < 6; ++bank)
    ASSERT_EQ(send_bank(std::vector<std::uint16_t>(bank + 1, static_cast<std::uint16_t>(0x1111 * bank)), bank), 0u);
  for (std::uint32_t bank = 0; bank < 6; ++bank) {
    ASSERT_EQ(card().banks()[bank].size(), bank + 1) << bank;
    EXPECT_EQ(card().banks()[bank][0], 0x1111 * bank);
  }
  EXPECT_EQ(card().malformed_frames(), 0u);
}

TEST_F(Memory, DiagnosticsBankFrame) {
  // After initialization bits 26 and 27 are set, which names no bank; select bank 0 first.
  lib().Write_Reg(1, Ctrl_Reg, 0x00000100);
  lib().Write_Reg(1, End_Addr_Reg, 5);
  ASSERT_EQ(send({0, 0, 0, 0x0B, 0, 0, 0x11, 0x11, 0x22, 0x22, 0x33, 0x33, 0x44, 0x44, 0xEE, 0xEE}), 0u);
  EXPECT_EQ(card().banks()[0], (std::vector<std::uint16_t>{0, 0x1111, 0x2222, 0x3333, 0x4444}));
  EXPECT_EQ(card().malformed_frames(), 0u);
}

struct BadBlock {
  const char* name;
  std::uint32_t end_addr;
  std::uint32_t ctrl;
  std::vector<std::uint8_t> bytes;
};

class BadBlocks : public Memory, public ::testing::WithParamInterface<BadBlock> {};

TEST_P(BadBlocks, CountedAndDropped) {
  send_bank({7, 7}, 1);
  send_segment_codes({code(2, 1, 1, false)});
  const auto banks_before = card().banks();
  lib().Write_Reg(1, Ctrl_Reg, GetParam().ctrl);
  lib().Write_Reg(1, End_Addr_Reg, GetParam().end_addr);
  EXPECT_EQ(send(GetParam().bytes), 0u);
  EXPECT_EQ(card().malformed_frames(), 1u);
  EXPECT_EQ(card().banks(), banks_before);
  ASSERT_EQ(card().segment_codes().size(), 1u);
  EXPECT_EQ(card().segment_codes()[0].end, 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadBlocks,
    ::testing::Values(
        BadBlock{"bank_six", 1, 0x0C000000, {0, 0, 0, 11, 1, 2, 0, 0}},
        BadBlock{"bank_seven", 1, 0x0E000000, {0, 0, 0, 11, 1, 2, 0, 0}},
        BadBlock{"bank_short", 4, 0x02000000, {0, 0, 0, 11, 1, 2, 3, 4}},
        BadBlock{"bank_without_trailer", 2, 0x02000000, {0, 0, 0, 11, 1, 2, 3, 4}},
        BadBlock{"bank_empty", 0, 0x02000000, {0, 0, 0, 11, 0, 0}},
        BadBlock{"codes_short", 4, 0, {0, 0, 0, 10, 1, 2, 3, 4, 5, 6, 7, 8}},
        BadBlock{"codes_half_entry", 3, 0, {0, 0, 0, 10, 1, 0, 0, 0, 0, 0, 0, 0, 9, 9, 9, 9}},
        BadBlock{"codes_empty", 0, 0, {0, 0, 0, 10}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Memory, FramesAfterABlockInTheSameWriteStillDecode) {
  lib().Write_Reg(1, Ctrl_Reg, 0x02000000);  // bank 1
  lib().Write_Reg(1, End_Addr_Reg, 1);
  ASSERT_EQ(send({0, 0, 0, 11, 0x34, 0x12, 0, 0, 0, 0, 0, 7, 5, 0, 0, 0}), 0u);
  EXPECT_EQ(card().banks()[1], std::vector<std::uint16_t>{0x1234});
  EXPECT_EQ(card().regs()[7], 5u);
}

TEST_F(Memory, SliceNibblesReassembleIntoSamples) {
  // Samples 0x123, 0x456, 0x789, 0xABC as one plane word per slice.
  send_bank({0xC963}, 2);
  send_bank({0xB852}, 1);
  send_bank({0xA741}, 0);
  const auto ch = card().channel_images();
  ASSERT_EQ(ch.size(), 2u);
  EXPECT_EQ(ch[0], (std::vector<std::uint16_t>{0x123, 0x456, 0x789, 0xABC}));
  EXPECT_TRUE(ch[1].empty());
}

struct ImageCase {
  const char* name;
  const char* description;
  int channel;
};

class Images : public SimFixture, public ::testing::WithParamInterface<ImageCase> {};

TEST_P(Images, HandPackedPlanesDecodeBackToTheStream) {
  attach({GetParam().description});
  open_and_reset();
  lib().Write_Reg(1, Ctrl_Reg, 0x0C000100);
  const BoardKind kind = card().kind();
  const std::size_t n = kind.four_gs ? 96 : 48;
  std::vector<std::uint16_t> stream(n);
  for (std::size_t i = 0; i < n; ++i) stream[i] = static_cast<std::uint16_t>((i * 397 + 11) % 8192);
  for (const auto& plane : test::pack_planes(stream, 2047, 0x0ABC, GetParam().channel, kind.four_gs,
                                             kind.pattern_generator))
    ASSERT_EQ(send_bank(plane.words, plane.bank), 0u);
  const auto images = card().channel_images();
  ASSERT_EQ(images.size(), kind.four_gs ? 1u : 2u);
  const auto want = test::expected_image(stream, 2047, 0x0ABC, kind.four_gs, kind.pattern_generator);
  EXPECT_EQ(images[kind.four_gs ? 0 : GetParam().channel - 1], want);
  if (!kind.four_gs) {
    EXPECT_TRUE(images[2 - GetParam().channel].empty());
  }
  EXPECT_EQ(card().malformed_frames(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, Images,
                         ::testing::Values(ImageCase{"orx2500_ch1", "Orx2500_E_SN322_M8", 1},
                                           ImageCase{"orx2500_ch2", "Orx2500_E_SN322_M8", 2},
                                           ImageCase{"orx4100", "Orx2500_Z_Orx41B_SN0243_M16", 1},
                                           ImageCase{"orx4200", "Orx2500_Z_Orx41X2_SN369_M16", 1},
                                           ImageCase{"orxel_ch1", "Orx2500_Orxel_SN7_M8", 1},
                                           ImageCase{"orxel_ch2", "Orx2500_Orxel_SN7_M8", 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PairSwap, UndoesTheRemap) {
  EXPECT_EQ(pair_swap(0x801), 0x002);
  EXPECT_EQ(pair_swap(0x002), 0x001);
  for (std::uint16_t x = 0; x < 0x800; ++x) EXPECT_EQ(pair_swap(pair_swap(x)), x);
}

}  // namespace
}  // namespace orx::sim
