#include "card/usb_link.h"

#include <cstring>

#include "card/registers.h"
#include "usb/chip_profile.h"

namespace orx {

namespace {

constexpr std::uint32_t UNUSED_SLOT = 99;
constexpr std::size_t FILTER_MAX = 64;

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Enumerates; 0 when the list holds a card at `place` (1 for the first).
std::uint32_t list_devices_to(CardBus& bus, std::int64_t place) {
  std::uint32_t count = 0;
  const std::uint32_t st = USB_ListDevices(bus, count);
  if (st != FT_OK) return st;
  if (count == 0) return ST_NO_CARDS;
  if (place > std::int64_t{count}) return ST_CARD_NUMBER;
  return FT_OK;
}

}  // namespace

std::uint32_t list_devices_for(Card& card) { return list_devices_to(card.bus(), card.number()); }

std::uint32_t list_devices_past_table(CardBus& bus) { return list_devices_to(bus, MAX_CARDS + 1); }

std::string device_text(const char* field, std::size_t size) {
  return std::string(field, strnlen(field, size));
}

bool description_matches(const std::string& description, const std::string& filter) {
  const std::string family = description.substr(0, description.find('_'));
  if (family.size() != filter.size()) return false;
  for (std::size_t i = 0; i < family.size(); ++i)
    if (ascii_lower(family[i]) != ascii_lower(filter[i])) return false;
  return true;
}

std::uint32_t USB_ListDevices(CardBus& bus, std::uint32_t& count) {
  FtdiDriver& drv = bus.driver();
  std::uint32_t devices = 0;
  const FT_STATUS st = drv.create_device_info_list(devices);
  if (st != FT_OK) return st;
  if (devices == 0) {
    count = 0;
    return FT_OK;
  }
  const std::span<Card, MAX_CARDS> cards = bus.cards();
  for (Card& card : cards) card.slot.DeviceIndex = 0;
  std::uint32_t matched = 0;
  for (std::uint32_t i = 0; i < devices; ++i) {
    bus.DeviceDetail = FT_Device_Info_Node{};
    drv.get_device_info_detail(i, bus.DeviceDetail);  // status not looked at
    const std::string desc = device_text(bus.DeviceDetail.Description, sizeof bus.DeviceDetail.Description);
    if (matched < MAX_CARDS && description_matches(desc, bus.DescriptionFilter))
      cards[matched++].slot.DeviceIndex = i;
  }
  for (std::uint32_t k = matched; k < MAX_CARDS; ++k) cards[k].slot.DeviceIndex = UNUSED_SLOT;
  count = matched;
  return FT_OK;
}

std::uint32_t USB_GetDetail(Card& card) {
  CardBus& bus = card.bus();
  std::uint32_t count = 0;
  const std::uint32_t st = USB_ListDevices(bus, count);
  if (st != FT_OK) return st;
  if (count == 0) return ST_NO_CARDS;
  bus.DeviceDetail = FT_Device_Info_Node{};
  return card.driver().get_device_info_detail(card.slot.DeviceIndex, bus.DeviceDetail);
}

std::uint32_t USB_Open(Card& card) {
  const std::uint32_t st = list_devices_for(card);
  if (st != FT_OK) return st;
  FtHandle handle = 0;
  const FT_STATUS open_st = card.driver().open(card.slot.DeviceIndex, handle);
  if (open_st == FT_OK) card.slot.Handle = handle;
  return open_st;
}

std::uint32_t USB_Close(Card& card) {
  const std::uint32_t st = list_devices_for(card);
  if (st != FT_OK) return st;
  const FT_STATUS close_st = card.driver().close(card.slot.Handle);
  card.slot.Handle = 0;
  return close_st;
}

std::uint32_t USB_ResetFPGA(Card& card) {
  const FtHandle h = card.slot.Handle;
  if (!h) return ST_NOT_OPEN;
  FtdiDriver& drv = card.driver();
  std::uint8_t pins = 0;
  drv.get_bit_mode(h, pins);
  // A pulse on the reset line with power held high resets the FPGA.
  for (const BitModeStep& step : CARD_CHIP.reset_pulse()) drv.set_bit_mode(h, step.mask, step.mode);
  // The FPGA needs this long to come out of reset before FIFO traffic.
  card.bus().sleep_ms(50);
  const BitModeStep fifo = CARD_CHIP.fifo_mode();
  return drv.set_bit_mode(h, fifo.mask, fifo.mode);
}

std::uint32_t USB_PowerDown(Card& card) {
  // No open-handle test: the driver answers for a missing handle and both
  // statuses are ignored anyway.
  const FtHandle h = card.slot.Handle;
  FtdiDriver& drv = card.driver();
  for (const BitModeStep& step : CARD_CHIP.power_down()) drv.set_bit_mode(h, step.mask, step.mode);  // all CBUS lines low
  return FT_OK;
}

std::uint32_t USB_WriteBlock(Card& card, const std::uint8_t* buffer, std::uint32_t count) {
  const FtHandle h = card.slot.Handle;
  if (!h) return ST_NOT_OPEN;
  std::uint32_t written = 0;
  return card.driver().write(h, buffer, count, written);
}

std::uint32_t USB_ReadWord(Card& card, std::uint32_t& value) {
  const FtHandle h = card.slot.Handle;
  if (!h) return ST_NOT_OPEN;
  std::uint8_t bytes[4] = {};
  std::uint32_t got = 0;
  const FT_STATUS st = card.driver().read(h, bytes, 4, got);
  // Words come back most significant byte first (frames go out LSB first).
  value = (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
          (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
  return st;
}

std::uint32_t USB_GetFIFOStatus(Card& card, std::uint32_t& rx, std::uint32_t& tx, std::uint32_t& event) {
  const FtHandle h = card.slot.Handle;
  if (!h) return ST_NOT_OPEN;
  return card.driver().get_status(h, rx, tx, event);
}

std::string chip_configuration_problem(Card& card) {
  const FtHandle h = card.slot.Handle;
  return h ? card.driver().chip_configuration_problem(h) : std::string();
}

void Orx2500_SetDescription(CardBus& bus, const std::string& text) {
  bus.DescriptionFilter = text.substr(0, FILTER_MAX);
}

std::int32_t Orx2500_GetNumCards(CardBus& bus) {
  Orx2500_SetDescription(bus, "Orx2500");
  std::uint32_t count = 0;
  if (USB_ListDevices(bus, count) != FT_OK) return 0;
  return static_cast<std::int32_t>(count);
}

std::uint32_t Orx2500_GetCardDetails(Card& card, FT_Device_Info_Node& detail) {
  const std::uint32_t st = USB_GetDetail(card);
  if (st == FT_OK) detail = card.bus().DeviceDetail;
  return st;
}

std::uint32_t Orx2500_Read_Word(Card& card, std::uint32_t& value) { return USB_ReadWord(card, value); }

std::uint32_t Orx2500_FIFO_Status(Card& card, std::uint32_t& rx, std::uint32_t& tx, std::uint32_t& event) {
  return USB_GetFIFOStatus(card, rx, tx, event);
}

}  // namespace orx
