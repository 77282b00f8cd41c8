#pragma once
// A read-only view of what the host knows about one card, for the front ends:
// its model, description, serial number, open/running/trigger/power state, its
// last clock, what calibration it uses, and its register and synthesizer
// shadows. Nothing is sent to the card and no list is enumerated: every fact
// comes from the card library's own record, as the last operations left it.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "card/calibration_state.h"
#include "card/card_bus.h"
#include "card/card_model.h"
#include "card/registers.h"

namespace orx {

struct CardView {
  std::int32_t card = 0;
  const CardModel* model = nullptr;  // never null: the Orx2500 for a card never opened
  std::string description;           // as read at the card's last open; empty before
  // The maker's serial number in the description; nullopt when it has none
  // that converts (an empty description has none).
  std::optional<std::uint32_t> serial;
  bool open = false;              // the card number holds an open handle
  double clock_hz = 0;            // D/A rate of the last rate change or initialization; 0 before
  bool running = false;           // run bit set in the Ctrl_Reg shadow, and powered
  bool external_trigger = false;  // trigger source bit clear in the Ctrl_Reg shadow
  bool powered = true;            // no power-down since the last successful FPGA reset
  bool ext_10mhz = false;         // the synthesizer's reference is the external 10 MHz
  // A raw register write or a reset moved the synthesizer: clock_hz is 0 and
  // the rate is unknown until the next rate change.
  bool clock_unknown = false;
  // Factory, placeholder or missing: what calibration_kind_of says for the
  // description, or missing once a lookup found no row for the card.
  CalibrationKind calibration = CalibrationKind::Missing;
  ShadowRegisters shadows;
  std::array<std::uint32_t, 6> pll_shadow{};
  CardCalibration last_calibration;  // the tables the card's last lookups chose
  std::array<ChannelImage, 2> channel_images;  // what channels 1 and 2 hold (card_bus.h)
};

// The maker's serial number in a USB description; nullopt when it has none
// that converts.
std::optional<std::uint32_t> serial_of_description(const std::string& description);

// The view of one card, from its slot and record.
CardView card_view(const Card& card);

}  // namespace orx
