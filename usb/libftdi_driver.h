#pragma once
// Real cards through libftdi1 (libusb-1.0 beneath it). What the card library
// needs from each D2XX call is rebuilt here from libftdi's pieces; the parts
// that are plain arithmetic (the id list, device types, location numbers, the
// status table) are free functions so they are tested without hardware.
#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "usb/ftdi_driver.h"

struct ftdi_context;

namespace orx {

struct UsbId {
  std::uint16_t vendor = 0;
  std::uint16_t product = 0;
  friend bool operator==(const UsbId&, const UsbId&) = default;
};

// FTDI's own ids, the ones libftdi itself searches by default.
const std::vector<UsbId>& default_usb_ids();

struct UsbIdList {
  std::vector<UsbId> ids;             // the good entries, in the order given, no repeats
  std::vector<std::string> problems;  // one message per entry left out
};

// Parses an ORX_USB_IDS value: comma-separated "vid:pid" pairs, each side one
// to four hexadecimal digits with an optional 0x. Blanks around an entry and
// empty entries are allowed; anything else that is not such a pair (and 0:0,
// which libftdi would read as "its default list") is left out with a message.
UsbIdList parse_usb_ids(std::string_view text);

// The ids to search: FTDI's defaults, then the extra ones not already there.
std::vector<UsbId> searched_usb_ids(const std::vector<UsbId>& extra);

// libftdi's chip types (its enum ftdi_chip_type, same numbers), and Unknown for
// a release number libftdi does not know.
enum class FtdiChip : int {
  Unknown = -1,
  AM = 0,
  BM = 1,
  FT2232C = 2,
  R = 3,
  FT2232H = 4,
  FT4232H = 5,
  FT232H = 6,
  FT230X = 7,
};

// The chip type libftdi would guess at open time from the device descriptor's
// bcdDevice and iSerialNumber; available before opening, so the list can show it.
FtdiChip chip_from_descriptor(std::uint16_t bcd_device, std::uint8_t serial_string_index);
// The D2XX device-type number (FT_DEVICE_232H = 8, ...) of a chip.
std::uint32_t d2xx_device_type(FtdiChip chip);
bool is_high_speed_chip(FtdiChip chip);

// libusb's speed numbers (enum libusb_speed).
enum class UsbSpeed : int { Unknown = 0, Low = 1, Full = 2, High = 3, Super = 4, SuperPlus = 5 };

// Detail-record flags: opened (by this program) and high speed (a high-speed
// chip, unless the bus says it runs slower, e.g. behind a full-speed hub).
std::uint32_t detail_flags(bool opened, FtdiChip chip, UsbSpeed speed);
// The detail record's ID: vendor in the high half, product in the low half.
std::uint32_t d2xx_device_id(UsbId id);
// The detail record's LocId: bus number in bits 31-24, then the port path one
// nibble per port, the port nearest the device in bits 3-0 (bus 3, ports 1.4.2
// gives 0x03000142). Ports above 15 are stored as 15; a path deeper than six
// keeps its last six ports (the ones nearest the device).
std::uint32_t d2xx_location_id(std::uint8_t bus, std::span<const std::uint8_t> ports);

// Copies text into a fixed character field: cut at the first NUL and to
// size - 1 characters, the rest of the field NUL.
void copy_to_field(char* field, std::size_t size, std::string_view text);

// The libftdi (or libusb) call a return code came from: libftdi's codes mean
// different things for each call, so the table is keyed by both.
enum class LibftdiCall {
  Init,        // ftdi_init / ftdi_new
  FindAll,     // ftdi_usb_find_all
  GetStrings,  // ftdi_usb_get_strings
  OpenDev,     // ftdi_usb_open_dev
  Close,       // ftdi_usb_close
  SetBitmode,  // ftdi_set_bitmode
  ReadPins,    // ftdi_read_pins
  WriteData,   // ftdi_write_data
  ReadData,    // ftdi_read_data (passes libusb's codes through)
  Libusb,      // a libusb function's LIBUSB_ERROR_* code
};

// The D2XX status for a libftdi or libusb return code (0 and above is FT_OK;
// a code the call does not document is FT_OTHER_ERROR).
FT_STATUS status_from_libftdi(LibftdiCall call, int code);

// What a card's FT232H EEPROM says about the two settings the card relies on.
struct ChipEeprom {
  enum class State {
    Unread,       // the EEPROM could not be read
    Blank,        // never programmed
    BadChecksum,  // programmed, but the chip ignores it
    Valid,
  };
  State state = State::Unread;
  std::string read_error;             // Unread: libftdi's reason
  int port_a = 0;                     // libftdi's CHANNEL_A_TYPE (1: 245 FIFO)
  std::array<int, 4> cbus_bitbang{};  // functions of the card chip's eeprom_cbus_pins (8: IOMODE)
};

// One line for the user when the EEPROM of the chip of the card `description`
// does not make port A 245 FIFO or C5, C6, C8 and C9 I/O mode: what is wrong,
// what to set and what fails otherwise. "" when both are right.
std::string chip_configuration_problem(const std::string& description, const ChipEeprom& eeprom);

class LibftdiDriver : public FtdiDriver {
 public:
  // How long a read waits for its bytes before it gives up with FT_IO_ERROR.
  static constexpr std::chrono::milliseconds kDefaultReadWait{1000};
  // How long one bulk transfer of a write may take, counted from the moment it
  // can move data: its submission for the first, the completion of the one
  // ahead of it for the others (before that it waits on the bus, moving
  // nothing). A chip that takes nothing more (a card whose FPGA stopped
  // reading, a device that no longer answers) ends the write within this time
  // with FT_IO_ERROR. libftdi's own write timeout, 5 s: a transfer of
  // kWriteChunk bytes then needs the link to carry at least 0.21 MB/s.
  static constexpr std::chrono::milliseconds kDefaultWriteLimit{5000};
  // Bytes per USB bulk transfer of a write. libftdi would cut writes into 4 KiB
  // transfers; a megabyte keeps the host's share of a large write small.
  static constexpr std::uint32_t kWriteChunk = 1u << 20;
  // Transfers of one write queued at once: the next one waits on the bus
  // before the one ahead completes, so the FIFO never waits for the host
  // between transfers. Three megabytes stay well inside Linux's usbfs buffer
  // limit (16 MB by default).
  static constexpr unsigned kWritesInFlight = 3;
  // What every call on the handle of a device that left the bus answers
  // (write, read, queue status, bit modes, close): the status a write cut
  // short by the pull gives too. Its close also lets go of the handle.
  static constexpr FT_STATUS kDeviceGone = FT_IO_ERROR;

  explicit LibftdiDriver(std::vector<UsbId> ids = default_usb_ids(),
                         std::chrono::milliseconds read_wait = kDefaultReadWait,
                         std::chrono::milliseconds write_limit = kDefaultWriteLimit);
  ~LibftdiDriver() override;
  LibftdiDriver(const LibftdiDriver&) = delete;
  LibftdiDriver& operator=(const LibftdiDriver&) = delete;

  FT_STATUS create_device_info_list(std::uint32_t& count) override;
  FT_STATUS get_device_info_detail(std::uint32_t index, FT_Device_Info_Node& detail) override;
  FT_STATUS open(std::uint32_t index, FtHandle& handle) override;
  FT_STATUS close(FtHandle handle) override;
  FT_STATUS get_bit_mode(FtHandle handle, std::uint8_t& pins) override;
  FT_STATUS set_bit_mode(FtHandle handle, std::uint8_t mask, std::uint8_t mode) override;
  FT_STATUS write(FtHandle handle, const std::uint8_t* data, std::uint32_t count,
                  std::uint32_t& written) override;
  FT_STATUS read(FtHandle handle, std::uint8_t* data, std::uint32_t count,
                 std::uint32_t& got) override;
  // rx: bytes the card has sent that wait on the host (a poll of the chip
  // first moves what it holds to the host); tx: always 0, since writes return
  // only when the chip has taken every byte; event: always 0 (no event
  // notification is set up). The chip's own FIFO fill cannot be read over USB.
  FT_STATUS get_status(FtHandle handle, std::uint32_t& rx, std::uint32_t& tx,
                       std::uint32_t& event) override;
  // Read at open from the EEPROM of an FT232H (never written); the same line
  // went to standard error, once per device.
  std::string chip_configuration_problem(FtHandle handle) const override;

  const std::vector<UsbId>& searched_ids() const { return ids_; }

 protected:
  // A new libftdi context (ftdi_new, which also starts libusb); nullptr when
  // libusb cannot start. Tests override it to stand for a machine without USB.
  virtual ftdi_context* new_context();

 private:
  struct Impl;
  std::vector<UsbId> ids_;
  std::chrono::milliseconds read_wait_;
  std::chrono::milliseconds write_limit_;
  std::unique_ptr<Impl> impl_;
};

// The hardware backend as the driver factory wants it: the ids from
// ORX_USB_IDS added to FTDI's defaults, bad entries reported on stderr.
std::unique_ptr<FtdiDriver> make_libftdi_driver();

}  // namespace orx
