#include "card/card_open.h"

#include <charconv>
#include <limits>

#include "card/calibration.h"
#include "card/clock_synth.h"
#include "card/register_frame.h"
#include "card/registers.h"
#include "card/usb_link.h"
#include "common/orx_error.h"

namespace orx {

namespace {

// Strict decimal conversion with an optional sign; anything else, or a value
// outside 32 bits, is the invalid-integer error.
std::int32_t to_int32(const std::string& text) {
  const char* first = text.data();
  const char* last = text.data() + text.size();
  if (first != last && *first == '+') {
    ++first;
    if (first != last && *first == '-') throw ConvertError(invalid_integer_message(text));
  }
  std::int32_t value = 0;
  const auto [end, ec] = std::from_chars(first, last, value, 10);
  if (first == last || ec != std::errc() || end != last) throw ConvertError(invalid_integer_message(text));
  return value;
}

}  // namespace

std::uint32_t Orx2500_Open(Card& card) {
  const std::uint32_t st = USB_Open(card);
  if (st != FT_OK) return st;
  FT_Device_Info_Node detail{};
  // The card is open either way; without its detail its record keeps what its
  // last open found.
  if (Orx2500_GetCardDetails(card, detail) != FT_OK) return st;
  CardRecord& r = card.record;
  r.description = device_text(detail.Description, sizeof detail.Description);
  r.model = &card_model_for_description(r.description);
  announce_placeholder_calibration(card.bus(), r.description);
  return FT_OK;
}

std::uint32_t Orx2500_Close(Card& card) { return USB_Close(card); }

std::uint32_t Orx2500_Reset_FPGA(Card& card) {
  const std::uint32_t st = USB_ResetFPGA(card);
  // The reset pulse drives the card's power line high again, and the FPGA
  // forgets the registers that locate and sequence the waveform; the memory
  // keeps its words, which nothing plays any more.
  if (st == FT_OK) {
    CardRecord& r = card.record;
    // Ctrl_Reg at 0 drops an external reference: the synthesizer's output moves.
    if (r.ShadowRegs[Ctrl_Reg] & ctrl::EXT_REF) {
      r.synth_disturbed = true;
      r.clock_hz = 0;
    }
    if (r.powered)
      strand_channel_images(r);
    else
      forget_channel_images(r);
    r.powered = true;
    r.registers_reset = true;
  }
  // The FPGA loads its configuration after the reset pulse; give it time
  // whatever the reset reported.
  card.bus().sleep_ms(100);
  return st;
}

std::uint32_t Orx2500_Initialize(Card& card) {
  Orx2500_SetDescription(card.bus(), "Orx2500");
  card.record.PLL_Shadow.fill(0);
  const std::uint32_t st = Orx2500_Reset_FPGA(card);
  if (st != FT_OK) return st;

  Orx2500_Write_Reg(card, Cmd_Reg, 0);
  Orx2500_Write_Reg(card, Num_Blocks_Reg, 0);
  Orx2500_Write_Reg(card, End_Addr_Reg, 0);
  Orx2500_Write_Reg(card, Ctrl_Reg, ctrl::START);
  Orx2500_Write_Reg(card, Last_QDR_CNT, 0);
  Orx2500_Write_Reg(card, kSEG_CODE_L, 0);
  Orx2500_Write_Reg(card, kSEG_CODE_U, 0);
  Orx2500_Write_Reg(card, MRK2_Pos_Reg, MRK2_POSITION_OFFSET);  // marker 2 at position 0
  Orx2500_Write_Reg(card, Error_Reg, 0);     // refused by the frame builder; kept for the sequence

  write_pll_start_words(card, card.record.Ext10MHz_Selected);
  card.record.synth_disturbed = false;  // every word went out again
  return FT_OK;
}

std::int32_t SerialNumber_From_Description(const std::string& text) {
  if (text.empty()) return 0;
  std::string rest = text;
  const std::size_t sn = rest.find("SN");
  rest.erase(0, sn == std::string::npos ? 1 : sn + 2);
  if (const std::size_t u = rest.find('_'); u != std::string::npos) rest.erase(u, 5);  // memory code
  for (int i = 0; i < 2 && !rest.empty() && rest.front() == '0'; ++i) rest.erase(0, 1);
  return to_int32(rest);
}

std::uint32_t Orx2500_GetSerialNumber(Card& card) {
  FT_Device_Info_Node detail{};
  if (Orx2500_GetCardDetails(card, detail) != FT_OK) return SERIAL_NOT_AVAILABLE;
  const std::int32_t n =
      SerialNumber_From_Description(device_text(detail.Description, sizeof detail.Description));
  if (n < 0) throw RangeError(range_check_message());
  return static_cast<std::uint32_t>(n);
}

std::uint32_t Orx2500_Ext10MHz(Card& card, std::int32_t flag) {
  card.record.Ext10MHz_Selected = flag != 0;
  Orx2500_Initialize(card);
  write_ctrl_bits(card, ctrl::EXT_REF, flag != 0);
  return 0;
}

}  // namespace orx
