// The two settings of a card's FT232H EEPROM the card relies on: read at open
// (never written) and put into one line for the user when they are wrong.
#include <ftdi.h>

#include "common/user_docs.h"
#include "usb/chip_profile.h"
#include "usb/libftdi_impl.h"

namespace orx {

namespace {

std::string port_a_name(int type) {
  switch (type) {
    case CHANNEL_IS_UART: return "UART";
    case CHANNEL_IS_FIFO: return "245 FIFO";
    case 2: return "CPU FIFO";
    case 4: return "fast opto-isolated serial";
    case CHANNEL_IS_FT1284: return "FT1284";
    default: return "mode " + std::to_string(type);
  }
}

std::string cbus_function_name(int function) {
  // The names ftdi_eeprom prints.
  static const char* const names[] = {"TRISTATE", "TXLED",   "RXLED", "TXRXLED", "PWREN",
                                      "SLEEP",    "DRIVE_0", "DRIVE_1", "IOMODE", "TXDEN",
                                      "CLK30",    "CLK15",   "CLK7_5"};
  if (function >= 0 && function < static_cast<int>(std::size(names))) return names[function];
  return "function " + std::to_string(function);
}

// libftdi's name for the function of EEPROM pin C<pin> (C0 to C9).
ftdi_eeprom_value cbus_function_value(int pin) {
  return static_cast<ftdi_eeprom_value>(CBUS_FUNCTION_0 + pin);
}
static_assert(CBUS_FUNCTION_9 - CBUS_FUNCTION_0 == 9);
static_assert(CARD_CHIP.eeprom_port_a == CHANNEL_IS_FIFO && CARD_CHIP.eeprom_cbus_function == CBUSH_IOMODE);

constexpr const char* kSetPortA = "set port A to 245 FIFO, or the card receives no data";
constexpr const char* kSetCbus =
    "set C5, C6, C8 and C9 to IOMODE, or the FPGA reset and power-down do not reach the card";

std::string no_change_text() {
  return "This program never changes the EEPROM (see \"The FTDI chip's EEPROM\" in " +
         user_doc("troubleshooting.md") + ").";
}

}  // namespace

std::string chip_configuration_problem(const std::string& description, const ChipEeprom& eeprom) {
  const std::string who = "USB chip of \"" + description + "\": ";
  switch (eeprom.state) {
    case ChipEeprom::State::Unread:
      return who + "its EEPROM cannot be read (" + eeprom.read_error +
             "), so port A (245 FIFO) and C5, C6, C8, C9 (IOMODE) are not checked.";
    case ChipEeprom::State::Blank:
    case ChipEeprom::State::BadChecksum:
      return who +
             (eeprom.state == ChipEeprom::State::Blank ? "its EEPROM is empty"
                                                       : "its EEPROM fails its checksum and the chip ignores it") +
             ", so port A is UART, not 245 FIFO, and C5, C6, C8, C9 are not IOMODE (" + kSetPortA + "; " +
             kSetCbus + "). " + no_change_text();
    case ChipEeprom::State::Valid:
      break;
  }
  std::vector<std::string> wrong;
  if (eeprom.port_a != CARD_CHIP.eeprom_port_a)
    wrong.push_back("port A is " + port_a_name(eeprom.port_a) + ", not 245 FIFO (" + kSetPortA + ")");
  std::string pins;
  for (std::size_t i = 0; i < eeprom.cbus_bitbang.size(); ++i) {
    if (eeprom.cbus_bitbang[i] == CARD_CHIP.eeprom_cbus_function) continue;
    if (!pins.empty()) pins += ", ";
    pins += "C" + std::to_string(CARD_CHIP.eeprom_cbus_pins[i]) + " is " +
            cbus_function_name(eeprom.cbus_bitbang[i]);
  }
  if (!pins.empty()) wrong.push_back(pins + ", not IOMODE (" + kSetCbus + ")");
  if (wrong.empty()) return {};
  std::string text = who;
  for (std::size_t i = 0; i < wrong.size(); ++i) text += (i ? "; " : "") + wrong[i];
  return text + ". " + no_change_text();
}

// Reads and decodes an open FT232H's EEPROM with libftdi. Reading changes nothing.
ChipEeprom read_chip_eeprom(ftdi_context* ftdi) {
  ChipEeprom e;
  // A chip that does not answer fails the first word; do not wait 5 s for it.
  const int saved_timeout = ftdi->usb_read_timeout;
  ftdi->usb_read_timeout = 1000;
  const int rc = ftdi_read_eeprom(ftdi);
  ftdi->usb_read_timeout = saved_timeout;
  if (rc < 0) {
    e.read_error = ftdi_get_error_string(ftdi);
    return e;
  }
  int size = 0;
  ftdi_get_eeprom_value(ftdi, CHIP_SIZE, &size);
  if (size <= 0) {  // libftdi's mark for an erased EEPROM
    e.state = ChipEeprom::State::Blank;
    return e;
  }
  // libftdi's decoder would report a bad checksum on standard error itself.
  constexpr int kMaxEeprom = 256;  // libftdi's FTDI_MAX_EEPROM_SIZE (not in its public header)
  unsigned char image[kMaxEeprom] = {};
  if (size > kMaxEeprom || ftdi_get_eeprom_buf(ftdi, image, kMaxEeprom) < 0) {
    e.read_error = "unexpected EEPROM size " + std::to_string(size);
    return e;
  }
  std::uint16_t sum = 0xAAAA;
  for (int i = 0; i < size / 2 - 1; ++i) {
    sum ^= static_cast<std::uint16_t>(image[2 * i] | (image[2 * i + 1] << 8));
    sum = static_cast<std::uint16_t>((sum << 1) | (sum >> 15));
  }
  if (sum != static_cast<std::uint16_t>(image[size - 2] | (image[size - 1] << 8))) {
    e.state = ChipEeprom::State::BadChecksum;
    return e;
  }
  if (ftdi_eeprom_decode(ftdi, 0) < 0) {
    e.read_error = ftdi_get_error_string(ftdi);
    return e;
  }
  e.state = ChipEeprom::State::Valid;
  ftdi_get_eeprom_value(ftdi, CHANNEL_A_TYPE, &e.port_a);
  for (std::size_t i = 0; i < CARD_CHIP.eeprom_cbus_pins.size(); ++i)
    ftdi_get_eeprom_value(ftdi, cbus_function_value(CARD_CHIP.eeprom_cbus_pins[i]), &e.cbus_bitbang[i]);
  return e;
}

}  // namespace orx
