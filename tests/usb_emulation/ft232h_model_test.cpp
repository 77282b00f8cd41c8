// The emulated chip on its own: the packets and requests the host sees.
#include <gtest/gtest.h>

#include <vector>

#include "tests/usb_emulation/emulator/ft232h_model.h"

namespace orx::emulation {
namespace {

using Bytes = std::vector<std::uint8_t>;

// An IN (0xC0) or OUT (0x40) vendor request's setup bytes.
Bytes vendor(bool in, std::uint8_t request, std::uint16_t value, std::uint16_t index, std::uint16_t length) {
  return {static_cast<std::uint8_t>(in ? 0xC0 : 0x40), request, static_cast<std::uint8_t>(value),
          static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(index), static_cast<std::uint8_t>(index >> 8),
          static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8)};
}

TEST(Ft232hModel, InPacketsOpenWithTheModemStatusAndCarry510Bytes) {
  Ft232hModel chip(card_profile("Orx2500_E_SN322_M8", "FT000001"));
  EXPECT_EQ(chip.bulk_in(4096), (Bytes{MODEM_STATUS_0, MODEM_STATUS_1}));  // nothing waiting
  Bytes data(1200);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i);
  chip.queue_upstream(data);
  const Bytes first = chip.bulk_in(512);  // one packet's room
  ASSERT_EQ(first.size(), 512u);
  EXPECT_EQ(first[0], MODEM_STATUS_0);
  EXPECT_EQ(first[2], 0);
  const Bytes rest = chip.bulk_in(4096);
  ASSERT_EQ(rest.size(), 512u + 2 + 180);  // a full packet, then a short one ends the transfer
  EXPECT_EQ(rest[0], MODEM_STATUS_0);
  EXPECT_EQ(rest[2], data[510]);
  EXPECT_EQ(rest[512], MODEM_STATUS_0);
  EXPECT_EQ(rest[513], MODEM_STATUS_1);
  EXPECT_EQ(rest.back(), data.back());
  EXPECT_FALSE(chip.has_upstream());
}

TEST(Ft232hModel, VendorRequestsAnswerAsTheChipDoes) {
  const DeviceProfile profile = card_profile("Orx2500_E_SN322_M8", "FT000001");
  Ft232hModel chip(profile);
  EXPECT_EQ(chip.control(vendor(true, 0x0A, 0, 1, 1).data()).data, Bytes{16});  // latency timer
  EXPECT_FALSE(chip.control(vendor(false, 0x09, 2, 1, 0).data()).stall);
  EXPECT_EQ(chip.control(vendor(true, 0x0A, 0, 1, 1).data()).data, Bytes{2});
  EXPECT_EQ(chip.control(vendor(true, 0x05, 0, 1, 2).data()).data, (Bytes{MODEM_STATUS_0, MODEM_STATUS_1}));
  EXPECT_TRUE(chip.control(vendor(true, 0x77, 0, 1, 1).data()).stall);
  // The EEPROM reads back word by word, the strings and the checksum included.
  const auto image = eeprom_image(profile);
  for (std::uint16_t word = 0; word < 128; ++word)
    EXPECT_EQ(chip.control(vendor(true, 0x90, 0, word, 2).data()).data,
              (Bytes{image[2 * word], image[2 * word + 1]}))
        << word;
  EXPECT_EQ(eeprom_checksum(image.data(), image.size()), image[254] | (image[255] << 8));
  EXPECT_EQ(chip.eeprom_writes(), 0u);
}

// The FPGA reset (CBUS2 pulsed with CBUS3 high), then bit mode `mode`.
void reset_then(Ft232hModel& chip, std::uint8_t mode) {
  for (std::uint16_t mask : {0xF8, 0xFC, 0xF8}) chip.control(vendor(false, 0x0B, 0x2000 | mask, 1, 0).data());
  chip.control(vendor(false, 0x0B, static_cast<std::uint16_t>(mode << 8 | 0xFF), 1, 0).data());
}

struct DrainCase {
  const char* name;
  std::uint8_t port_a;
  bool blank;
  std::uint8_t mode;   // after the FPGA reset
  bool power_down;     // every CBUS line driven low afterwards
  double rate;         // bytes per second the far side takes
  bool to_card;        // what it takes reaches the card's FIFO, not a UART line
};
void PrintTo(const DrainCase& c, std::ostream* os) { *os << c.name; }

class TransmitBuffer : public ::testing::TestWithParam<DrainCase> {};

TEST_P(TransmitBuffer, DrainsToTheFarSideOfPortAAtItsPace) {
  const DrainCase& c = GetParam();
  DeviceProfile profile = card_profile("Orx2500_E_SN322_M8", "FT000001");
  profile.eeprom.port_a = c.port_a;
  profile.eeprom.blank = c.blank;
  Ft232hModel chip(profile);
  chip.set_card_pace(4e6);
  reset_then(chip, c.mode);
  if (c.power_down) {  // as the card library powers a card down
    chip.control(vendor(false, 0x0B, 0x20F0, 1, 0).data());
    chip.control(vendor(false, 0x0B, 0x40FF, 1, 0).data());
  }
  EXPECT_DOUBLE_EQ(chip.out_drain_rate(), c.rate);

  const Bytes frame = {0, 0, 0, 7, 9, 0, 0, 0};
  chip.take_out(frame.data(), frame.size());
  EXPECT_EQ(chip.out_buffered(), 8u);
  EXPECT_EQ(chip.out_taken(), 8u);
  if (c.rate == 0) return;  // nothing takes it: it stays in the chip
  chip.drain_out(8);
  EXPECT_EQ(chip.out_buffered(), 0u);
  EXPECT_EQ(chip.fifo_bytes(), c.to_card ? 8u : 0u);
  EXPECT_EQ(chip.uart_bytes(), c.to_card ? 0u : 8u);
  EXPECT_EQ(chip.card().regs()[7], c.to_card ? 9u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    PortA, TransmitBuffer,
    ::testing::Values(
        DrainCase{"sync_fifo_reads_at_the_cards_pace", PORT_A_245_FIFO, false, 0x40, false, 4e6, true},
        // libftdi's open leaves 9600 baud: ten bits a byte.
        DrainCase{"uart_sends_at_the_baud_rate", PORT_A_UART, false, 0x40, false, 960, false},
        DrainCase{"blank_eeprom_is_a_uart", PORT_A_245_FIFO, true, 0x40, false, 960, false},
        DrainCase{"async_fifo_is_not_read", PORT_A_245_FIFO, false, 0x00, false, 0, true},
        DrainCase{"cbus_bitbang_leaves_sync_fifo", PORT_A_245_FIFO, false, 0x20, false, 0, true},
        DrainCase{"cpu_fifo_is_not_read", PORT_A_CPU_FIFO, false, 0x40, false, 0, true},
        DrainCase{"powered_down_card_reads_nothing", PORT_A_245_FIFO, false, 0x40, true, 0, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Ft232hModel, PurgeValuesAreNamedFromTheChipsSide) {
  // libftdi's header: 1 empties what the host sent, 2 what waits for the host.
  struct Case {
    std::uint16_t value;
    bool host_data_gone, data_for_host_gone;
  };
  for (const Case& c : {Case{0, true, true}, Case{1, true, false}, Case{2, false, true}}) {
    Ft232hModel chip(card_profile("Orx2500_E_SN322_M8", "FT000001"));
    const Bytes out(100, 0x55);
    chip.take_out(out.data(), out.size());
    chip.queue_upstream({1, 2, 3});
    chip.control(vendor(false, 0x00, c.value, 1, 0).data());
    EXPECT_EQ(chip.out_buffered(), c.host_data_gone ? 0u : 100u) << c.value;
    EXPECT_EQ(chip.out_purged(), c.host_data_gone ? 100u : 0u) << c.value;
    EXPECT_EQ(chip.has_upstream(), !c.data_for_host_gone) << c.value;
  }
}

struct BaudCase {
  ChipType chip;
  std::uint16_t value, index;  // what libftdi's ftdi_set_baudrate sends
  double baud;
};

TEST(Ft232hModel, BaudRateFromTheDivisorLibftdiSends) {
  // Worked out as libftdi encodes them (120 MHz / 10 clock with bit 17 on the
  // FT232H; 48 MHz / 16 otherwise; interface A in the index's low byte).
  const BaudCase cases[] = {
      {ChipType::FT232H, 0x04E2, 0x0201, 9600},        // 12 MHz / 1250
      {ChipType::FT232H, 0xC068, 0x0201, 12e6 / 104.125},  // 115200 asked: 104 1/8 (fraction code 3)
      {ChipType::FT232H, 0x0000, 0x0201, 12e6},         // divisor 0: the full clock
      {ChipType::FT232H, 0x0001, 0x0201, 8e6},          // divisor 1: two thirds of it
      {ChipType::FT232H, 0x4006, 0x0201, 12e6 / 6.5},   // fraction code 1: half
      {ChipType::FT232H, 0x0138, 0x0001, 3e6 / 312},    // 48 MHz / 16 path
      {ChipType::FT232R, 0x4138, 0x0000, 3e6 / 312.5},  // 9600 on an FT232R
  };
  for (const BaudCase& c : cases)
    EXPECT_NEAR(baud_rate_of(c.chip, c.value, c.index), c.baud, 1e-6) << c.value << "/" << c.index;
}

}  // namespace
}  // namespace orx::emulation
