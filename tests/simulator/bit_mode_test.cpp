#include <gtest/gtest.h>

#include "tests/simulator/sim_fixture.h"

namespace orx::sim {
namespace {

using test::SimFixture;

class BitModes : public SimFixture {
 protected:
  FtHandle handle() { return lib().card(1).slot.Handle; }
  void mode(std::uint8_t mask, std::uint8_t m) { ASSERT_EQ(sim->set_bit_mode(handle(), mask, m), FT_OK); }
};

TEST_F(BitModes, ResetPulseCountsAndClearsRegisters) {
  open_and_reset();
  EXPECT_EQ(card().fpga_resets(), 1u);
  ASSERT_EQ(lib().Write_Reg(1, Ctrl_Reg, 0x0C080100), 0u);
  ASSERT_EQ(lib().Write_Reg(1, 7, 9), 0u);
  EXPECT_EQ(card().regs()[3], 0x0C080100u);
  ASSERT_EQ(lib().USB_ResetFPGA(1), 0u);
  EXPECT_EQ(card().fpga_resets(), 2u);
  EXPECT_EQ(card().regs()[3], 0u);
  EXPECT_EQ(card().regs()[7], 0u);
  EXPECT_TRUE(card().powered());
  EXPECT_EQ(card().bit_mode(), 0x40);
}

TEST_F(BitModes, MemoryOutlivesAResetButNotAPowerDown) {
  open_and_reset();
  send_bank({1, 2, 3}, 2);
  send_segment_codes({0x0000000800080002ull});
  ASSERT_EQ(lib().USB_ResetFPGA(1), 0u);
  EXPECT_EQ(card().banks()[2].size(), 3u);
  EXPECT_EQ(card().raw_segment_codes().size(), 1u);
  lib().USB_PowerDown(1);
  EXPECT_TRUE(card().banks()[2].empty());
  EXPECT_TRUE(card().raw_segment_codes().empty());
}

struct PulseCase {
  const char* name;
  std::vector<std::pair<std::uint8_t, std::uint8_t>> calls;  // mask, mode
  std::uint64_t resets;
};
void PrintTo(const PulseCase& c, std::ostream* os) { *os << c.name; }

class ResetPulses : public BitModes, public ::testing::WithParamInterface<PulseCase> {};

TEST_P(ResetPulses, OnlyACompletePulseOnCbus2WithCbus3HighResets) {
  ASSERT_EQ(lib().USB_Open(1), 0u);
  for (auto [mask, m] : GetParam().calls) mode(mask, m);
  EXPECT_EQ(card().fpga_resets(), GetParam().resets);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ResetPulses,
    ::testing::Values(PulseCase{"full", {{0xF8, 0x20}, {0xFC, 0x20}, {0xF8, 0x20}, {0xFF, 0x40}}, 1},
                      PulseCase{"rise_only", {{0xF8, 0x20}, {0xFC, 0x20}, {0xFF, 0x40}}, 0},
                      PulseCase{"no_rise", {{0xF8, 0x20}, {0xF8, 0x20}, {0xFF, 0x40}}, 0},
                      PulseCase{"cbus3_low", {{0xF0, 0x20}, {0xF4, 0x20}, {0xF0, 0x20}}, 0},
                      PulseCase{"cbus2_input", {{0xB8, 0x20}, {0xBC, 0x20}, {0xB8, 0x20}}, 0},
                      PulseCase{"two", {{0xF8, 0x20}, {0xFC, 0x20}, {0xF8, 0x20}, {0xFC, 0x20}, {0xF8, 0x20}}, 2},
                      PulseCase{"sync_mode_between", {{0xFC, 0x20}, {0xFF, 0x40}, {0xF8, 0x20}}, 0},
                      // The supply cut or released in the middle of a pulse: the reset line is
                      // already high when CBUS3 comes back, so lowering it is no pulse.
                      PulseCase{"power_cut_mid_pulse", {{0xF8, 0x20}, {0xFC, 0x20}, {0xF4, 0x20}, {0xFC, 0x20}, {0xF8, 0x20}}, 0},
                      PulseCase{"cbus3_input_mid_pulse", {{0xF8, 0x20}, {0xFC, 0x20}, {0x74, 0x20}, {0xFC, 0x20}, {0xF8, 0x20}}, 0},
                      PulseCase{"full_after_power_cut",
                                {{0xF8, 0x20}, {0xFC, 0x20}, {0xF4, 0x20}, {0xFC, 0x20}, {0xF8, 0x20},
                                 {0xFC, 0x20}, {0xF8, 0x20}},
                                1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BitModes, WritesOutsideSyncFifoAreDroppedAndCounted) {
  ASSERT_EQ(lib().USB_Open(1), 0u);  // never reset: chip still in its start mode
  EXPECT_EQ(lib().Write_Reg(1, 7, 5), 0u);
  EXPECT_EQ(card().regs()[7], 0u);
  EXPECT_EQ(card().dropped_writes(), 1u);
  mode(0xF8, 0x20);
  EXPECT_EQ(lib().Write_Reg(1, 7, 5), 0u);
  EXPECT_EQ(card().dropped_writes(), 2u);
  mode(0xFF, 0x40);
  EXPECT_EQ(lib().Write_Reg(1, 7, 5), 0u);
  EXPECT_EQ(card().regs()[7], 5u);
  EXPECT_EQ(card().dropped_writes(), 2u);
}

TEST_F(BitModes, PowerDownDropsWritesUntilTheNextResetPulse) {
  open_and_reset();
  ASSERT_EQ(lib().Write_Reg(1, Ctrl_Reg, 0x80000), 0u);
  EXPECT_EQ(lib().USB_PowerDown(1), 0u);
  EXPECT_FALSE(card().powered());
  EXPECT_EQ(card().regs()[3], 0u);  // no supply, no running card
  EXPECT_EQ(card().bit_mode(), 0x40);
  // The chip accepts the bytes; the unpowered card does not see them.
  EXPECT_EQ(lib().Write_Reg(1, 7, 5), 0u);
  EXPECT_EQ(send({0, 0, 0, 7, 6, 0, 0, 0}), 0u);
  EXPECT_EQ(card().regs()[7], 0u);
  EXPECT_EQ(card().dropped_writes(), 2u);
  ASSERT_EQ(lib().USB_ResetFPGA(1), 0u);
  EXPECT_TRUE(card().powered());
  EXPECT_EQ(card().fpga_resets(), 2u);
  EXPECT_EQ(lib().Write_Reg(1, 7, 5), 0u);
  EXPECT_EQ(card().regs()[7], 5u);
}

TEST_F(BitModes, GetBitModeShowsTheDrivenCbusLevels) {
  ASSERT_EQ(lib().USB_Open(1), 0u);
  std::uint8_t pins = 0xFF;
  mode(0xFC, 0x20);
  ASSERT_EQ(sim->get_bit_mode(handle(), pins), FT_OK);
  EXPECT_EQ(pins, 0x0C);
  mode(0xF0, 0x20);
  ASSERT_EQ(sim->get_bit_mode(handle(), pins), FT_OK);
  EXPECT_EQ(pins, 0x00);
}

TEST_F(BitModes, PlainDeviceHasNoCardBehindIt) {
  attach({"USB Serial Converter"});
  FtHandle h = 0;
  ASSERT_EQ(sim->open(0, h), FT_OK);
  ASSERT_EQ(sim->set_bit_mode(h, 0xF8, 0x20), FT_OK);
  ASSERT_EQ(sim->set_bit_mode(h, 0xFC, 0x20), FT_OK);
  ASSERT_EQ(sim->set_bit_mode(h, 0xF8, 0x20), FT_OK);
  ASSERT_EQ(sim->set_bit_mode(h, 0xFF, 0x40), FT_OK);
  const std::uint8_t frame[8] = {0, 0, 0, 7, 5, 0, 0, 0};
  std::uint32_t written = 0;
  ASSERT_EQ(sim->write(h, frame, 8, written), FT_OK);
  EXPECT_EQ(written, 8u);
  EXPECT_EQ(sim->card(0).fpga_resets(), 0u);
  EXPECT_EQ(sim->card(0).regs()[7], 0u);
  sim->close(h);
}

}  // namespace
}  // namespace orx::sim
