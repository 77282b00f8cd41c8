#pragma once
// The card library's state, in one object that lives for the whole run; tests
// reset it between cases.
//
// What belongs to one card is kept per card (CardRecord, one per card number):
// its register shadows, its synthesizer shadows and reference choice, its
// model and description as read at its last open, the calibration its lookups
// chose, its last clock and whether it is powered. A command to one card reads
// and writes only that card's record, so no card ever receives another card's
// bits. A card number never opened has the record of program start: the
// Orx2500 model, all shadows 0.
//
// What stays program-wide: the card table (device index and handle per card
// number, rebuilt by every enumeration), the description filter, the last
// device detail read, the calibration editor's table (it answers first for
// every card once the editor made it active), the backend and the sleep.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "card/calibration_state.h"
#include "card/card_model.h"
#include "card/registers.h"
#include "usb/ftdi_driver.h"

namespace orx {

struct CardSlot {
  std::uint32_t DeviceIndex = 0;  // index in the driver's device list
  FtHandle Handle = 0;            // 0: not open
};

// Everything the host keeps about one card.
struct CardRecord {
  // Set by Orx2500_Open from the card's description; kept until its next open.
  const CardModel* model = &default_card_model();
  std::string description;  // as read at the last successful open; empty before

  ShadowRegisters ShadowRegs;

  // Clock synthesizer: the reference chosen and the last word written to each of R0..R5.
  bool Ext10MHz_Selected = false;
  std::array<std::uint32_t, 6> PLL_Shadow{};
  double clock_hz = 0;  // the D/A rate the last accepted rate change produced; 0 before

  CardCalibration Calibration;

  bool powered = true;  // false from a power-down to the next successful FPGA reset
};

struct CardState {
  // The backend. Owned here for the program; tests may point it at a fake they own.
  std::unique_ptr<FtdiDriver> owned_driver;
  FtdiDriver* driver = nullptr;

  std::array<CardSlot, MAX_CARDS> slots{};
  std::array<CardRecord, MAX_CARDS> cards{};
  std::string DescriptionFilter;
  FT_Device_Info_Node DeviceDetail{};

  // The calibration editor's table.
  CalibrationState Calibration;

  // Descriptions already given their calibration notice this run.
  std::set<std::string> noticed_descriptions;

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

// The record of a card number 1..10; anything else is a RangeError.
CardRecord& card_record(std::int32_t card);

}  // namespace orx
