#pragma once
// All of the card library's module-level state, in one object that lives for
// the whole run and is shared by every card. Tests reset it between cases.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "card/calibration_state.h"
#include "usb/ftdi_driver.h"

namespace orx {

inline constexpr int MAX_CARDS = 10;

struct CardSlot {
  std::uint32_t DeviceIndex = 0;  // index in the driver's device list
  FtHandle Handle = 0;            // 0: not open
};

// Host copies of registers 0-7 and 15 as last written successfully.
struct ShadowRegisters {
  std::array<std::uint32_t, 8> low{};  // registers 0..7
  std::uint32_t error_reg = 0;         // register 15

  // Pointer to the shadow of `reg`, or nullptr when the register has none.
  std::uint32_t* find(std::uint8_t reg) {
    if (reg < 8) return &low[reg];
    if (reg == 15) return &error_reg;
    return nullptr;
  }
  std::uint32_t& operator[](std::uint8_t reg) { return low.at(reg); }
};

struct CardState {
  // The backend. Owned here for the program; tests may point it at a fake they own.
  std::unique_ptr<FtdiDriver> owned_driver;
  FtdiDriver* driver = nullptr;

  std::array<CardSlot, MAX_CARDS> slots{};
  std::string DescriptionFilter;
  FT_Device_Info_Node DeviceDetail{};
  ShadowRegisters ShadowRegs;

  // Model flags of the card opened last (set by Orx2500_Open from its description).
  bool Board_Orx41 = false;   // 4 GS/s memory layout
  bool Board_Orx41X = false;  // Orx4200 board: fixed 4.0 GHz clock
  bool Board_Orxel = false;   // pattern generator: half-rate clock, bit remap

  // Clock synthesizer: the reference chosen and the last word written to each of R0..R5.
  bool Ext10MHz_Selected = false;
  std::array<std::uint32_t, 6> PLL_Shadow{};

  // Calibration tables chosen by the last lookups and the editor's table.
  CalibrationState Calibration;

  // The sleep used by the timed sequences (FPGA reset). Replaceable so tests
  // can see the waits without spending them.
  std::function<void(std::uint32_t ms)> sleep_ms;

  CardState();
};

// The one state object.
CardState& card_state();

// Puts the state back to program start, with `driver` (not owned) as backend.
void reset_card_state(FtdiDriver* driver);

// Makes `driver` the program's backend, keeping the rest of the state.
void install_driver(std::unique_ptr<FtdiDriver> driver);

// The backend in use; throws std::logic_error when none was installed.
FtdiDriver& card_driver();

// Slot of a card number 1..10; anything else is a RangeError and touches nothing.
CardSlot& card_slot(std::int32_t card);

}  // namespace orx
