#pragma once
// Turns the six memory banks back into the sample streams the D/A converters
// play: the inverse of the host's plane packing.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace orx::sim {

inline constexpr int BANK_COUNT = 6;
using BankArray = std::array<std::vector<std::uint16_t>, BANK_COUNT>;

// The pattern generator swaps neighbouring bit pairs; the swap is its own
// inverse on bits 0-9, bit 10 stays and bit 11 is never carried.
std::uint16_t pair_swap(std::uint16_t code);

// One image per channel: two on the 2.5 GS/s models, one on 4 GS/s boards.
// Sample 0 is the first nibble of plane word 0. A channel is as long as its
// longest bank; words a shorter bank never received read as 0.
std::vector<std::vector<std::uint16_t>> decode_channels(const BankArray& banks, bool four_gs,
                                                        bool pattern_generator);

// The sizes of those images, without decoding them.
std::vector<std::size_t> channel_sample_counts(const BankArray& banks, bool four_gs);

}  // namespace orx::sim
