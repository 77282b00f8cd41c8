#include "card/usb_link.h"

#include <cstring>

#include "card/card_state.h"
#include "card/registers.h"

namespace orx {

namespace {

constexpr std::uint32_t UNUSED_SLOT = 99;
constexpr std::size_t FILTER_MAX = 64;

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Enumerates, then answers 100 for no cards and 101 for a number above the
// count (the checks USB_Open and USB_Close share).
std::uint32_t enumerate_for(std::int32_t card) {
  std::uint32_t count = 0;
  const std::uint32_t st = USB_ListDevices(count);
  if (st != FT_OK) return st;
  if (count == 0) return ST_NO_CARDS;
  if (card > static_cast<std::int32_t>(count)) return ST_CARD_NUMBER;
  return FT_OK;
}

// The handle of an open card, or 0.
FtHandle open_handle(std::int32_t card) { return card_slot(card).Handle; }

}  // namespace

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

std::uint32_t USB_ListDevices(std::uint32_t& count) {
  CardState& s = card_state();
  FtdiDriver& drv = card_driver();
  std::uint32_t devices = 0;
  const FT_STATUS st = drv.create_device_info_list(devices);
  if (st != FT_OK) return st;
  if (devices == 0) {
    count = 0;
    return FT_OK;
  }
  for (CardSlot& slot : s.slots) slot.DeviceIndex = 0;
  std::uint32_t matched = 0;
  for (std::uint32_t i = 0; i < devices; ++i) {
    s.DeviceDetail = FT_Device_Info_Node{};
    drv.get_device_info_detail(i, s.DeviceDetail);  // status not looked at
    const std::string desc = device_text(s.DeviceDetail.Description, sizeof s.DeviceDetail.Description);
    if (matched < MAX_CARDS && description_matches(desc, s.DescriptionFilter))
      s.slots[matched++].DeviceIndex = i;
  }
  for (std::uint32_t k = matched; k < MAX_CARDS; ++k) s.slots[k].DeviceIndex = UNUSED_SLOT;
  count = matched;
  return FT_OK;
}

std::uint32_t USB_GetDetail(std::int32_t card) {
  CardSlot& slot = card_slot(card);
  std::uint32_t count = 0;
  const std::uint32_t st = USB_ListDevices(count);
  if (st != FT_OK) return st;
  if (count == 0) return ST_NO_CARDS;
  CardState& s = card_state();
  s.DeviceDetail = FT_Device_Info_Node{};
  return card_driver().get_device_info_detail(slot.DeviceIndex, s.DeviceDetail);
}

std::uint32_t USB_Open(std::int32_t card) {
  // Numbers above the count answer 101 before the table is indexed; only
  // numbers below 1 raise.
  if (card < 1) card_slot(card);
  const std::uint32_t st = enumerate_for(card);
  if (st != FT_OK) return st;
  CardSlot& slot = card_slot(card);
  FtHandle handle = 0;
  const FT_STATUS open_st = card_driver().open(slot.DeviceIndex, handle);
  if (open_st == FT_OK) slot.Handle = handle;
  return open_st;
}

std::uint32_t USB_Close(std::int32_t card) {
  if (card < 1) card_slot(card);
  const std::uint32_t st = enumerate_for(card);
  if (st != FT_OK) return st;
  CardSlot& slot = card_slot(card);
  const FT_STATUS close_st = card_driver().close(slot.Handle);
  slot.Handle = 0;
  return close_st;
}

std::uint32_t USB_ResetFPGA(std::int32_t card) {
  const FtHandle h = open_handle(card);
  if (!h) return ST_NOT_OPEN;
  FtdiDriver& drv = card_driver();
  std::uint8_t pins = 0;
  drv.get_bit_mode(h, pins);
  // A pulse on CBUS2 with CBUS3 held high resets the FPGA.
  constexpr std::uint8_t powered = cbus::ALL_OUTPUTS | cbus::CBUS3;  // 0xF8
  drv.set_bit_mode(h, powered, FT_BITMODE_CBUS_BITBANG);
  drv.set_bit_mode(h, powered | cbus::CBUS2, FT_BITMODE_CBUS_BITBANG);
  drv.set_bit_mode(h, powered, FT_BITMODE_CBUS_BITBANG);
  // The FPGA needs this long to come out of reset before FIFO traffic.
  card_state().sleep_ms(50);
  return drv.set_bit_mode(h, cbus::FIFO_MASK, FT_BITMODE_SYNC_FIFO);
}

std::uint32_t USB_PowerDown(std::int32_t card) {
  // No open-handle test: the driver answers for a missing handle and both
  // statuses are ignored anyway.
  const FtHandle h = open_handle(card);
  FtdiDriver& drv = card_driver();
  drv.set_bit_mode(h, cbus::ALL_OUTPUTS, FT_BITMODE_CBUS_BITBANG);  // all CBUS lines low
  drv.set_bit_mode(h, cbus::FIFO_MASK, FT_BITMODE_SYNC_FIFO);
  return FT_OK;
}

std::uint32_t USB_WriteBlock(std::int32_t card, const std::uint8_t* buffer, std::uint32_t count) {
  const FtHandle h = open_handle(card);
  if (!h) return ST_NOT_OPEN;
  std::uint32_t written = 0;
  return card_driver().write(h, buffer, count, written);
}

std::uint32_t USB_ReadWord(std::int32_t card, std::uint32_t& value) {
  const FtHandle h = open_handle(card);
  if (!h) return ST_NOT_OPEN;
  std::uint8_t bytes[4] = {};
  std::uint32_t got = 0;
  const FT_STATUS st = card_driver().read(h, bytes, 4, got);
  // Words come back most significant byte first (frames go out LSB first).
  value = (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
          (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
  return st;
}

std::uint32_t USB_GetFIFOStatus(std::int32_t card, std::uint32_t& rx, std::uint32_t& tx,
                                std::uint32_t& event) {
  const FtHandle h = open_handle(card);
  if (!h) return ST_NOT_OPEN;
  return card_driver().get_status(h, rx, tx, event);
}

std::string chip_configuration_problem(std::int32_t card) {
  const FtHandle h = open_handle(card);
  return h ? card_driver().chip_configuration_problem(h) : std::string();
}

void Orx2500_SetDescription(const std::string& text) {
  card_state().DescriptionFilter = text.substr(0, FILTER_MAX);
}

std::int32_t Orx2500_GetNumCards() {
  Orx2500_SetDescription("Orx2500");
  std::uint32_t count = 0;
  if (USB_ListDevices(count) != FT_OK) return 0;
  return static_cast<std::int32_t>(count);
}

std::uint32_t Orx2500_GetCardDetails(std::int32_t card, FT_Device_Info_Node& detail) {
  const std::uint32_t st = USB_GetDetail(card);
  if (st == FT_OK) detail = card_state().DeviceDetail;
  return st;
}

std::uint32_t Orx2500_Read_Word(std::int32_t card, std::uint32_t& value) {
  return USB_ReadWord(card, value);
}

std::uint32_t Orx2500_FIFO_Status(std::int32_t card, std::uint32_t& rx, std::uint32_t& tx,
                                  std::uint32_t& event) {
  return USB_GetFIFOStatus(card, rx, tx, event);
}

}  // namespace orx
