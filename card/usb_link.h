#pragma once
// The USB link: the card table, enumeration by USB description, open/close,
// raw block writes, 4-byte reads, queue status and the two bit-mode sequences.
#include <cstdint>
#include <string>

#include "usb/ftdi_driver.h"

namespace orx {

std::uint32_t USB_ListDevices(std::uint32_t& count);
std::uint32_t USB_GetDetail(std::int32_t card);
std::uint32_t USB_Open(std::int32_t card);
std::uint32_t USB_Close(std::int32_t card);
std::uint32_t USB_ResetFPGA(std::int32_t card);
std::uint32_t USB_PowerDown(std::int32_t card);
std::uint32_t USB_WriteBlock(std::int32_t card, const std::uint8_t* buffer, std::uint32_t count);
std::uint32_t USB_ReadWord(std::int32_t card, std::uint32_t& value);
std::uint32_t USB_GetFIFOStatus(std::int32_t card, std::uint32_t& rx, std::uint32_t& tx,
                                std::uint32_t& event);

// Card API operations of the link.
void Orx2500_SetDescription(const std::string& text);
std::int32_t Orx2500_GetNumCards();
std::uint32_t Orx2500_GetCardDetails(std::int32_t card, FT_Device_Info_Node& detail);
std::uint32_t Orx2500_Read_Word(std::int32_t card, std::uint32_t& value);
std::uint32_t Orx2500_FIFO_Status(std::int32_t card, std::uint32_t& rx, std::uint32_t& tx,
                                  std::uint32_t& event);

// What the driver found wrong, when it opened the card, with how the card's
// USB chip is configured: one line naming the card and what to set. "" when
// nothing was found or the card is not open. The card library shows nothing;
// the front ends decide where the line goes.
std::string chip_configuration_problem(std::int32_t card);

// The text of a fixed-size device field up to its NUL, never past the field.
std::string device_text(const char* field, std::size_t size);

// True when `description` cut before its first underscore equals `filter`,
// ignoring the case of ASCII letters.
bool description_matches(const std::string& description, const std::string& filter);

}  // namespace orx
