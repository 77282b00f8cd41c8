#pragma once
// The USB chip a card carries, in one place: what it is on the bus (ids, the
// D2XX device type, libftdi's chip type), the bit modes and CBUS sequences the
// card's reset and power-down are made of, and the EEPROM settings the card
// needs. The card layer, the libftdi backend, the simulator and the test
// emulator all read it; supporting a second chip means a second profile here
// and the one place each of them picks a profile.
#include <array>
#include <cstdint>

#include "usb/ftdi_driver.h"

namespace orx {

// One FT_SetBitMode call.
struct BitModeStep {
  std::uint8_t mask;
  std::uint8_t mode;
  friend constexpr bool operator==(const BitModeStep&, const BitModeStep&) = default;
};

struct ChipProfile {
  const char* name;
  std::uint16_t vendor;
  std::uint16_t product;
  std::uint32_t d2xx_type;  // FT_DEVICE_*
  int libftdi_type;         // libftdi's enum ftdi_chip_type
  bool high_speed;

  // CBUS bit-bang: the high nibble of the mask makes CBUS0..3 outputs, the
  // low nibble gives their levels. `power_line` high keeps the card powered;
  // a pulse on `reset_line` resets its FPGA.
  std::uint8_t cbus_outputs;
  std::uint8_t power_line;
  std::uint8_t reset_line;
  // Synchronous FIFO: the mask with every data line in use.
  std::uint8_t fifo_mask;

  // The FPGA reset: a pulse on the reset line with power held high; the
  // card's FIFO mode follows once the FPGA has come out of reset.
  constexpr std::array<BitModeStep, 3> reset_pulse() const {
    const std::uint8_t powered = cbus_outputs | power_line;
    return {{{powered, FT_BITMODE_CBUS_BITBANG},
             {static_cast<std::uint8_t>(powered | reset_line), FT_BITMODE_CBUS_BITBANG},
             {powered, FT_BITMODE_CBUS_BITBANG}}};
  }
  constexpr BitModeStep fifo_mode() const { return {fifo_mask, FT_BITMODE_SYNC_FIFO}; }
  // Power-down: every CBUS line an output and low, then FIFO mode again.
  constexpr std::array<BitModeStep, 2> power_down() const {
    return {{{cbus_outputs, FT_BITMODE_CBUS_BITBANG}, fifo_mode()}};
  }

  // The EEPROM settings the card relies on (read, never written): port A a
  // 245 FIFO, and the pins behind CBUS bit-bang lines 0-3 in I/O mode.
  int eeprom_port_a;                     // libftdi's CHANNEL_A_TYPE value
  std::array<int, 4> eeprom_cbus_pins;   // the EEPROM's pin numbers (C5 ...)
  int eeprom_cbus_function;              // libftdi's CBUSH_* value those pins need
};

inline constexpr ChipProfile FT232H_PROFILE{
    .name = "FT232H",
    .vendor = 0x0403,
    .product = 0x6014,
    .d2xx_type = FT_DEVICE_232H,
    .libftdi_type = 6,  // TYPE_232H
    .high_speed = true,
    .cbus_outputs = 0xF0,
    .power_line = 0x08,  // CBUS3
    .reset_line = 0x04,  // CBUS2
    .fifo_mask = 0xFF,
    .eeprom_port_a = 1,  // CHANNEL_IS_FIFO
    .eeprom_cbus_pins = {5, 6, 8, 9},
    .eeprom_cbus_function = 8,  // CBUSH_IOMODE
};

// The chip every card of the family carries.
inline constexpr const ChipProfile& CARD_CHIP = FT232H_PROFILE;

static_assert(CARD_CHIP.reset_pulse()[0] == BitModeStep{0xF8, FT_BITMODE_CBUS_BITBANG});
static_assert(CARD_CHIP.reset_pulse()[1] == BitModeStep{0xFC, FT_BITMODE_CBUS_BITBANG});

}  // namespace orx
