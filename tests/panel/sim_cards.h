#pragma once
// The simulated cards as the window tests see them. The simulator's headers
// and the card library's declare functions of the same name for the segment
// code, so only sim_cards.cpp includes the simulator; tests read snapshots.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "usb/ftdi_driver.h"

namespace orx::test {

struct SimCardView {
  bool powered = false;
  std::uint64_t fpga_resets = 0, run_starts = 0, soft_triggers = 0, malformed_frames = 0;
  double dac_rate_hz = 0, synth_output_hz = 0;
  bool run = false, internal_trigger = false, ext_ref = false, debug_mkr2 = false;
  std::int64_t marker2_position = 0;
  std::array<std::uint32_t, 6> synth_words{};
  std::vector<std::uint32_t> segment_loops;            // loops field of each code received
  std::vector<std::vector<std::uint16_t>> banks;        // words received per bank
  std::vector<std::vector<std::uint16_t>> channels;     // decoded channel images
};

std::unique_ptr<FtdiDriver> make_simulated_bus(std::vector<std::string> descriptions);
SimCardView sim_card(const FtdiDriver& bus, std::size_t index);

}  // namespace orx::test
