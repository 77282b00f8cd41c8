#include "card/playback.h"

#include "card/register_frame.h"
#include "card/registers.h"
#include "card/usb_link.h"
#include "common/orx_error.h"

namespace orx {

std::uint32_t Orx2500_SelExtTrig(Card& card, std::uint8_t flag) {
  write_ctrl_bits(card, ctrl::INT_TRIG, flag == 0);
  return 0;
}

std::uint32_t Orx2500_Run(Card& card, std::uint8_t flag) {
  // The sequencer arms on four strobes with the level line high and three with it low.
  set_ctrl_bits(card, ctrl::START_LEVEL);
  for (int i = 0; i < 4; ++i) {
    set_ctrl_bits(card, ctrl::START_STROBE);
    clear_ctrl_bits(card, ctrl::START_STROBE);
  }
  clear_ctrl_bits(card, ctrl::START_LEVEL);
  for (int i = 0; i < 3; ++i) {
    set_ctrl_bits(card, ctrl::START_STROBE);
    clear_ctrl_bits(card, ctrl::START_STROBE);
  }
  set_ctrl_bits(card, ctrl::RUN);
  if (flag != 0) Orx2500_SoftTrigger(card);
  return 0;
}

std::uint32_t Orx2500_Stop(Card& card) {
  clear_ctrl_bits(card, ctrl::RUN);
  return 0;
}

std::uint32_t Orx2500_SoftTrigger(Card& card) {
  const std::uint32_t saved = ctrl_shadow(card);
  // The strobe only counts with the internal source selected, so the source is
  // switched for the pulse and restored afterwards.
  Orx2500_Write_Reg(card, Ctrl_Reg, saved | ctrl::INT_TRIG);
  clear_ctrl_bits(card, ctrl::SOFT_TRIG);
  set_ctrl_bits(card, ctrl::SOFT_TRIG);
  clear_ctrl_bits(card, ctrl::SOFT_TRIG);
  Orx2500_Write_Reg(card, Ctrl_Reg, saved);
  return 0;
}

std::uint32_t Orx2500_Place_MRK2(Card& card, std::int32_t position) {
  // Register 7 holds position + 3; positions below -3 have no register value.
  if (position < -3) throw RangeError(range_check_message());
  const auto value = static_cast<std::uint32_t>(static_cast<std::int64_t>(position) + MRK2_POSITION_OFFSET);
  Orx2500_Write_Reg(card, MRK2_Pos_Reg, value);
  return 0;
}

std::uint32_t Orx2500_Debug(Card& card, std::int32_t value) {
  write_ctrl_bits(card, ctrl::DEBUG_MRK2, value == 1);
  return 0;
}

std::uint32_t Orx2500_PWR_DWN(Card& card) {
  const bool open = card.slot.Handle != 0;
  USB_PowerDown(card);
  // Until the next FPGA reset drives its power line high again.
  card.record.powered = false;
  // Without supply the card's memory forgets everything.
  if (open) forget_channel_images(card.record);
  return 0;
}

}  // namespace orx
