#pragma once
// The frame that writes one 32-bit value into one card register, and the
// shadowed write every layer above uses.
#include <array>
#include <cstdint>

#include "card/card_bus.h"

namespace orx {

// Encodes the frame for `reg` (0..9) into `out`; returns its length, 4 for
// register 0 and 8 otherwise. Register 10 and above have no frame: 0.
std::size_t encode_register_frame(std::uint8_t reg, std::uint32_t value,
                                  std::array<std::uint8_t, 8>& out);

// The 4-byte header shared by register and block frames: three zeros, a number.
void write_frame_header(std::uint8_t number, std::uint8_t* out);

// Little-endian 32-bit value at `out`.
void put_u32_le(std::uint32_t value, std::uint8_t* out);

std::uint32_t USB_WriteReg(Card& card, std::uint8_t reg, std::uint32_t value);

// Sends the frame; on success stores the value in the card's shadow of the register.
// A Ctrl_Reg change from `before` to `after` that the clock synthesizer sees
// (a rising serial clock or load enable, another reference).
bool disturbs_synthesizer(std::uint32_t before, std::uint32_t after);

std::uint32_t Orx2500_Write_Reg(Card& card, std::uint8_t reg, std::uint32_t value);

// Read-modify-write of the card's Ctrl_Reg through its own shadow.
std::uint32_t set_ctrl_bits(Card& card, std::uint32_t mask);
std::uint32_t clear_ctrl_bits(Card& card, std::uint32_t mask);
std::uint32_t write_ctrl_bits(Card& card, std::uint32_t mask, bool on);
// The card's Ctrl_Reg shadow.
std::uint32_t ctrl_shadow(const Card& card);

}  // namespace orx
