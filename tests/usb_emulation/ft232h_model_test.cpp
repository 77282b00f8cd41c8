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

TEST(Ft232hModel, FifoBytesReachTheCardOnlyInSynchronousFifoModeFromA245FifoEeprom) {
  DeviceProfile uart = card_profile("Orx2500_E_SN322_M8", "FT000001");
  uart.eeprom.port_a = PORT_A_UART;
  for (const DeviceProfile& profile : {card_profile("Orx2500_E_SN322_M8", "FT000001"), uart}) {
    Ft232hModel chip(profile);
    const Bytes frame = {0, 0, 0, 7, 9, 0, 0, 0};
    chip.bulk_out(frame.data(), frame.size());  // before the reset: UART mode
    EXPECT_EQ(chip.card().regs()[7], 0u);
    for (std::uint16_t mask : {0xF8, 0xFC, 0xF8}) chip.control(vendor(false, 0x0B, 0x2000 | mask, 1, 0).data());
    chip.control(vendor(false, 0x0B, 0x40FF, 1, 0).data());
    chip.bulk_out(frame.data(), frame.size());
    const bool fifo = profile.eeprom.port_a == PORT_A_245_FIFO;
    EXPECT_EQ(chip.card().regs()[7], fifo ? 9u : 0u);
    EXPECT_EQ(chip.fifo_bytes(), fifo ? 8u : 0u);
    EXPECT_EQ(chip.card().fpga_resets(), 1u);
  }
}

}  // namespace
}  // namespace orx::emulation
