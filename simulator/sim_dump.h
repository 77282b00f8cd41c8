#pragma once
// The simulator's state at exit, as files a user or a test can read: one JSON
// object per device and one raw image per channel.
#include <cstddef>
#include <string>

#include "simulator/simulated_card.h"

namespace orx::sim {

// "dev<i>_ch<c>.u16"
std::string channel_file_name(std::size_t device, std::size_t channel);

// The dev<i>.json text of one device (fields listed in docs/simulator.md).
std::string card_dump_json(const SimulatedCard& card, std::size_t device, bool open);

// Writes dev<i>.json and the channel images of one device into `folder`.
// Throws FileError when a file cannot be written.
void write_card_dump(const SimulatedCard& card, std::size_t device, bool open,
                     const std::string& folder);

}  // namespace orx::sim
