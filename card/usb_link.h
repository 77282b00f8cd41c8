#pragma once
// The USB link: the card table, enumeration by USB description, open/close,
// raw block writes, 4-byte reads, queue status and the two bit-mode sequences.
// Each operation takes the card object it acts on (or the bus, for what all
// cards share); the entry points by card number are card_library.h's.
#include <cstdint>
#include <string>

#include "card/card_bus.h"
#include "usb/ftdi_driver.h"

namespace orx {

std::uint32_t USB_ListDevices(CardBus& bus, std::uint32_t& count);
std::uint32_t USB_GetDetail(Card& card);
std::uint32_t USB_Open(Card& card);
std::uint32_t USB_Close(Card& card);
std::uint32_t USB_ResetFPGA(Card& card);
std::uint32_t USB_PowerDown(Card& card);
std::uint32_t USB_WriteBlock(Card& card, const std::uint8_t* buffer, std::uint32_t count);
std::uint32_t USB_ReadWord(Card& card, std::uint32_t& value);
std::uint32_t USB_GetFIFOStatus(Card& card, std::uint32_t& rx, std::uint32_t& tx, std::uint32_t& event);

// Enumerates, then answers whether the list reaches `card`, as open and close
// do before they touch it: 0 when it does, else the enumeration's failing
// status, 100 without cards or 101 when the card's number is past the count.
std::uint32_t list_devices_for(Card& card);
// The same answer for a card number past the table, which no list reaches.
std::uint32_t list_devices_past_table(CardBus& bus);

// Card API operations of the link.
void Orx2500_SetDescription(CardBus& bus, const std::string& text);
std::int32_t Orx2500_GetNumCards(CardBus& bus);
std::uint32_t Orx2500_GetCardDetails(Card& card, FT_Device_Info_Node& detail);
std::uint32_t Orx2500_Read_Word(Card& card, std::uint32_t& value);
std::uint32_t Orx2500_FIFO_Status(Card& card, std::uint32_t& rx, std::uint32_t& tx, std::uint32_t& event);

// What the driver found wrong, when it opened the card, with how the card's
// USB chip is configured: one line naming the card and what to set. "" when
// nothing was found or the card is not open. The card library shows nothing;
// the front ends decide where the line goes.
std::string chip_configuration_problem(Card& card);

// The text of a fixed-size device field up to its NUL, never past the field.
std::string device_text(const char* field, std::size_t size);

// True when `description` cut before its first underscore equals `filter`,
// ignoring the case of ASCII letters.
bool description_matches(const std::string& description, const std::string& filter);

}  // namespace orx
