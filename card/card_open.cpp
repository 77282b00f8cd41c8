#include "card/card_open.h"

#include <charconv>
#include <limits>

#include "card/card_state.h"
#include "card/register_frame.h"
#include "card/registers.h"
#include "card/usb_link.h"
#include "common/orx_error.h"

namespace orx {

namespace {

// The board name sits early in the description; the serial and memory fields
// after it must not be able to fake one.
constexpr std::size_t BOARD_FIELD_CHARS = 27;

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

BoardFlags board_flags_from_description(const std::string& description) {
  const std::string head = description.substr(0, BOARD_FIELD_CHARS);
  BoardFlags f;
  f.orx41 = head.find("Orx41") != std::string::npos;
  f.orx41x = head.find("Orx41X") != std::string::npos;
  f.orxel = head.find("Orxel") != std::string::npos;
  return f;
}

std::uint32_t Orx2500_Open(std::int32_t card) {
  const std::uint32_t st = USB_Open(card);
  if (st != FT_OK) return st;
  FT_Device_Info_Node detail{};
  // The card is open either way; without its detail the flags of the last open stay.
  if (Orx2500_GetCardDetails(card, detail) != FT_OK) return st;
  const BoardFlags f =
      board_flags_from_description(device_text(detail.Description, sizeof detail.Description));
  CardState& s = card_state();
  s.Board_Orx41 = f.orx41;
  s.Board_Orx41X = f.orx41x;
  s.Board_Orxel = f.orxel;
  return FT_OK;
}

std::uint32_t Orx2500_Close(std::int32_t card) { return USB_Close(card); }

std::uint32_t Orx2500_Reset_FPGA(std::int32_t card) {
  const std::uint32_t st = USB_ResetFPGA(card);
  // The FPGA loads its configuration after the reset pulse; give it time
  // whatever the reset reported.
  card_state().sleep_ms(100);
  return st;
}

std::uint32_t Orx2500_Initialize(std::int32_t card) {
  card_slot(card);  // an impossible card number raises before any state changes
  CardState& s = card_state();
  Orx2500_SetDescription("Orx2500");
  s.PLL_Shadow.fill(0);
  const std::uint32_t st = Orx2500_Reset_FPGA(card);
  if (st != FT_OK) return st;

  Orx2500_Write_Reg(card, Cmd_Reg, 0);
  Orx2500_Write_Reg(card, Num_Blocks_Reg, 0);
  Orx2500_Write_Reg(card, End_Addr_Reg, 0);
  Orx2500_Write_Reg(card, Ctrl_Reg, 0x0C000100);
  Orx2500_Write_Reg(card, Last_QDR_CNT, 0);
  Orx2500_Write_Reg(card, kSEG_CODE_L, 0);
  Orx2500_Write_Reg(card, kSEG_CODE_U, 0);
  Orx2500_Write_Reg(card, MRK2_Pos_Reg, 3);  // marker 2 at position 0
  Orx2500_Write_Reg(card, Error_Reg, 0);     // refused by the frame builder; kept for the sequence

  const auto& words = s.Ext10MHz_Selected ? PLL_START_EXTERNAL : PLL_START_INTERNAL;
  for (std::uint32_t w : words) Orx2500_Write_PLL(card, w);
  return FT_OK;
}

std::uint32_t Orx2500_Write_PLL(std::int32_t card, std::uint32_t word) {
  const std::uint32_t reg = word & 7u;
  if (reg >= card_state().PLL_Shadow.size()) throw RangeError(range_check_message());
  card_slot(card);  // raise before the shadow changes, not at the first write
  card_state().PLL_Shadow[reg] = word;

  // The synthesizer latches the shifted word when load enable rises again.
  set_ctrl_bits(card, ctrl::SYNTH_LE);
  clear_ctrl_bits(card, ctrl::SYNTH_CLK);
  clear_ctrl_bits(card, ctrl::SYNTH_LE);
  for (int bit = 31; bit >= 0; --bit) {
    if ((word >> bit) & 1u) set_ctrl_bits(card, ctrl::SYNTH_DATA);
    else clear_ctrl_bits(card, ctrl::SYNTH_DATA);
    set_ctrl_bits(card, ctrl::SYNTH_CLK);
    clear_ctrl_bits(card, ctrl::SYNTH_CLK);
  }
  set_ctrl_bits(card, ctrl::SYNTH_LE);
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

std::uint32_t Orx2500_GetSerialNumber(std::int32_t card) {
  FT_Device_Info_Node detail{};
  if (Orx2500_GetCardDetails(card, detail) != FT_OK) return SERIAL_NOT_AVAILABLE;
  const std::int32_t n =
      SerialNumber_From_Description(device_text(detail.Description, sizeof detail.Description));
  if (n < 0) throw RangeError(range_check_message());
  return static_cast<std::uint32_t>(n);
}

}  // namespace orx
