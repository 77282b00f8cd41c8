#include "card/register_frame.h"

#include "card/registers.h"
#include "card/usb_link.h"

namespace orx {

void put_u32_le(std::uint32_t value, std::uint8_t* out) {
  out[0] = static_cast<std::uint8_t>(value);
  out[1] = static_cast<std::uint8_t>(value >> 8);
  out[2] = static_cast<std::uint8_t>(value >> 16);
  out[3] = static_cast<std::uint8_t>(value >> 24);
}

void write_frame_header(std::uint8_t number, std::uint8_t* out) {
  out[0] = 0;
  out[1] = 0;
  out[2] = 0;
  out[3] = number;
}

std::size_t encode_register_frame(std::uint8_t reg, std::uint32_t value,
                                  std::array<std::uint8_t, 8>& out) {
  if (reg == Cmd_Reg) {
    // Register 0 has no header: the FPGA takes a bare word as a command.
    put_u32_le(value, out.data());
    return 4;
  }
  if (reg > 9) return 0;
  write_frame_header(reg, out.data());
  put_u32_le(value, out.data() + 4);
  return 8;
}

std::uint32_t USB_WriteReg(Card& card, std::uint8_t reg, std::uint32_t value) {
  if (!card.slot.Handle) return ST_NOT_OPEN;
  std::array<std::uint8_t, 8> frame{};
  const std::size_t n = encode_register_frame(reg, value, frame);
  // Register 10 passes the number check but has no frame; refuse it like 11+.
  if (n == 0) return ST_BAD_REGISTER;
  return USB_WriteBlock(card, frame.data(), static_cast<std::uint32_t>(n));
}

std::uint32_t Orx2500_Write_Reg(Card& card, std::uint8_t reg, std::uint32_t value) {
  const std::uint32_t st = USB_WriteReg(card, reg, value);
  if (st == FT_OK) {
    if (std::uint32_t* shadow = card.record.ShadowRegs.find(reg)) *shadow = value;
    if (reg == Ctrl_Reg) card.record.registers_reset = false;
  }
  return st;
}

bool disturbs_synthesizer(std::uint32_t before, std::uint32_t after) {
  const auto rises = [&](std::uint32_t bit) { return (after & bit) != 0 && (before & bit) == 0; };
  // A rising clock shifts a bit in, a rising load enable latches a word, and
  // the reference bit changes what every latched word makes.
  return rises(ctrl::SYNTH_CLK) || rises(ctrl::SYNTH_LE) || ((before ^ after) & ctrl::EXT_REF) != 0;
}

std::uint32_t ctrl_shadow(const Card& card) { return card.record.ShadowRegs[Ctrl_Reg]; }

std::uint32_t set_ctrl_bits(Card& card, std::uint32_t mask) {
  return Orx2500_Write_Reg(card, Ctrl_Reg, ctrl_shadow(card) | mask);
}

std::uint32_t clear_ctrl_bits(Card& card, std::uint32_t mask) {
  return Orx2500_Write_Reg(card, Ctrl_Reg, ctrl_shadow(card) & ~mask);
}

std::uint32_t write_ctrl_bits(Card& card, std::uint32_t mask, bool on) {
  return on ? set_ctrl_bits(card, mask) : clear_ctrl_bits(card, mask);
}

}  // namespace orx
