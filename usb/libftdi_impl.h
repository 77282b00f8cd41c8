#pragma once
// Inside the libftdi backend: what it keeps of the devices it listed and of
// the ones it holds open, shared by its files (device list and opening, the
// write path, reads and status). Nothing outside usb/ includes this.
#include <ftdi.h>
#include <libusb.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "usb/libftdi_driver.h"

namespace orx {

struct LibftdiDriver::Impl {
  struct Listed {
    libusb_device* dev = nullptr;  // one reference held while listed
    UsbId id;
    FtdiChip chip = FtdiChip::Unknown;
    UsbSpeed speed = UsbSpeed::Unknown;
    std::uint8_t bus = 0;
    std::uint8_t address = 0;
    std::vector<std::uint8_t> ports;
    std::string description;
    std::string serial;
  };
  struct Open {
    // One libftdi context per open device (libftdi keeps one handle per
    // context); nullptr once the device has left the bus and everything it
    // held is released. The handle then only answers kDeviceGone.
    ftdi_context* ftdi = nullptr;
    libusb_device* dev = nullptr;  // one reference held while open, to recognise it in later lists
    std::string description;
    std::string serial;
    std::deque<std::uint8_t> pending;  // bytes a status poll took from the chip, not yet read
    std::string chip_problem;          // what its EEPROM gets wrong, found at open
    bool gone() const { return ftdi == nullptr; }
  };

  explicit Impl(LibftdiDriver& owner) : owner(owner) {}
  ~Impl();
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  LibftdiDriver& owner;
  // The context that lists the bus; its libusb context is the one every
  // opened device belongs to. Created on first use.
  ftdi_context* bus = nullptr;
  bool no_usb_reported = false;
  bool listed_once = false;
  std::vector<Listed> list;
  std::map<FtHandle, Open> open;
  // Handles of devices that left the bus, oldest first: their entries are
  // kept (nothing else) so the card's calls keep answering kDeviceGone until
  // it is closed, up to a bound for the ones never closed.
  std::deque<FtHandle> gone_handles;
  static constexpr std::size_t kGoneKept = 64;
  FtHandle next_handle = 1;
  std::set<std::string> warned;       // devices whose strings we could not read, reported once
  std::set<std::string> chip_warned;  // devices whose chip configuration was reported

  bool start();
  void release_list();
  FT_STATUS build_list(const std::vector<UsbId>& ids, std::uint32_t& count);
  void read_strings(Listed& d);
  static std::string ids_without_rule(const Listed& d);
  static std::string permission_text(const Listed& d);
  static std::string permission_hint(const Listed& d);

  Open* open_of(libusb_device* dev);
  FtHandle handle_of(libusb_device* dev) const;
  Open* find(FtHandle handle);
  const Open* find(FtHandle handle) const;
  // The entry of a handle whose device is still there; nullptr, with the
  // status to answer in `refused`, for an unknown handle or a gone device.
  Open* usable(FtHandle handle, FT_STATUS& refused);

  // A new libftdi context for one device, working in the bus's libusb
  // context; free_device_context() lets it go without ending that context.
  ftdi_context* new_device_context();
  // After a call on `handle` failed with libusb's `libusb_code` (0: libftdi
  // did not say): whether its device has left the bus. When it has, its
  // entry lets go of everything the device held.
  bool left_the_bus(FtHandle handle, int libusb_code = 0);
  // Lets go of the device of `handle`, which left the bus.
  void release_gone(FtHandle handle);
};

void free_device_context(ftdi_context* ftdi);

// Reads and decodes an open FT232H's EEPROM with libftdi. Reading changes nothing.
ChipEeprom read_chip_eeprom(ftdi_context* ftdi);

}  // namespace orx
