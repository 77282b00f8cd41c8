// The D2XX numbers the libftdi backend reports, rebuilt from what libusb and
// libftdi know of a device: device types, detail flags, ids, location
// numbers, fixed text fields, and the status for each libftdi or libusb code.
#include <ftdi.h>
#include <libusb.h>

#include <algorithm>
#include <cstring>

#include "usb/chip_profile.h"
#include "usb/libftdi_driver.h"

namespace orx {

// The mirrored enums must keep libftdi's and libusb's numbers.
static_assert(static_cast<int>(FtdiChip::AM) == TYPE_AM);
static_assert(static_cast<int>(FtdiChip::BM) == TYPE_BM);
static_assert(static_cast<int>(FtdiChip::FT2232C) == TYPE_2232C);
static_assert(static_cast<int>(FtdiChip::R) == TYPE_R);
static_assert(static_cast<int>(FtdiChip::FT2232H) == TYPE_2232H);
static_assert(static_cast<int>(FtdiChip::FT4232H) == TYPE_4232H);
static_assert(static_cast<int>(FtdiChip::FT232H) == TYPE_232H && CARD_CHIP.libftdi_type == TYPE_232H);
static_assert(static_cast<int>(FtdiChip::FT230X) == TYPE_230X);
static_assert(static_cast<int>(UsbSpeed::High) == LIBUSB_SPEED_HIGH);
static_assert(static_cast<int>(UsbSpeed::Full) == LIBUSB_SPEED_FULL);
static_assert(static_cast<int>(UsbSpeed::SuperPlus) == LIBUSB_SPEED_SUPER_PLUS);
static_assert(int{BITMODE_CBUS} == int{FT_BITMODE_CBUS_BITBANG} &&
              int{BITMODE_SYNCFF} == int{FT_BITMODE_SYNC_FIFO});

FtdiChip chip_from_descriptor(std::uint16_t bcd_device, std::uint8_t serial_string_index) {
  // Same guess as libftdi's open; BM chips without a serial report 0x200.
  switch (bcd_device) {
    case 0x200: return serial_string_index == 0 ? FtdiChip::BM : FtdiChip::AM;
    case 0x400: return FtdiChip::BM;
    case 0x500: return FtdiChip::FT2232C;
    case 0x600: return FtdiChip::R;
    case 0x700: return FtdiChip::FT2232H;
    case 0x800: return FtdiChip::FT4232H;
    case 0x900: return FtdiChip::FT232H;
    case 0x1000: return FtdiChip::FT230X;
    default: return FtdiChip::Unknown;
  }
}

std::uint32_t d2xx_device_type(FtdiChip chip) {
  switch (chip) {
    case FtdiChip::AM: return FT_DEVICE_AM;
    case FtdiChip::BM: return FT_DEVICE_BM;
    case FtdiChip::FT2232C: return FT_DEVICE_2232C;
    case FtdiChip::R: return FT_DEVICE_232R;
    case FtdiChip::FT2232H: return FT_DEVICE_2232H;
    case FtdiChip::FT4232H: return FT_DEVICE_4232H;
    case FtdiChip::FT232H: return FT_DEVICE_232H;
    case FtdiChip::FT230X: return FT_DEVICE_X_SERIES;
    case FtdiChip::Unknown: break;
  }
  return FT_DEVICE_UNKNOWN;
}

bool is_high_speed_chip(FtdiChip chip) {
  return chip == FtdiChip::FT2232H || chip == FtdiChip::FT4232H || chip == FtdiChip::FT232H;
}

std::uint32_t detail_flags(bool opened, FtdiChip chip, UsbSpeed speed) {
  std::uint32_t flags = opened ? std::uint32_t{FT_FLAGS_OPENED} : 0u;
  const bool bus_too_slow = speed == UsbSpeed::Low || speed == UsbSpeed::Full;
  if (is_high_speed_chip(chip) && !bus_too_slow) flags |= FT_FLAGS_HISPEED;
  return flags;
}

std::uint32_t d2xx_device_id(UsbId id) { return (std::uint32_t{id.vendor} << 16) | id.product; }

std::uint32_t d2xx_location_id(std::uint8_t bus, std::span<const std::uint8_t> ports) {
  constexpr std::size_t kMaxDepth = 6;
  if (ports.size() > kMaxDepth) ports = ports.subspan(ports.size() - kMaxDepth);
  std::uint32_t path = 0;
  for (std::uint8_t port : ports) path = (path << 4) | std::min<std::uint32_t>(port, 15);
  return (std::uint32_t{bus} << 24) | path;
}

void copy_to_field(char* field, std::size_t size, std::string_view text) {
  if (size == 0) return;
  std::memset(field, 0, size);
  const std::size_t nul = text.find('\0');
  if (nul != std::string_view::npos) text = text.substr(0, nul);
  std::memcpy(field, text.data(), std::min(text.size(), size - 1));
}

FT_STATUS status_from_libftdi(LibftdiCall call, int code) {
  if (code >= 0) return FT_OK;
  switch (call) {
    case LibftdiCall::Init:
      // -1 read buffer, -2 context allocation, -3 libusb_init.
      if (code == -1 || code == -2) return FT_INSUFFICIENT_RESOURCES;
      if (code == -3) return FT_OTHER_ERROR;
      break;
    case LibftdiCall::FindAll:
      if (code == -3) return FT_INSUFFICIENT_RESOURCES;  // out of memory
      if (code == -5 || code == -6) return FT_IO_ERROR;  // device list / descriptor
      break;
    case LibftdiCall::GetStrings:
      if (code == -1) return FT_INVALID_PARAMETER;
      if (code == -4) return FT_DEVICE_NOT_OPENED;  // libusb_open refused (permissions)
      if (code == -7 || code == -8 || code == -9 || code == -11) return FT_IO_ERROR;
      break;
    case LibftdiCall::OpenDev:
      switch (code) {
        case -3:   // configuration refused: another driver holds it
        case -4:   // libusb_open refused
        case -5:   // interface claimed elsewhere
        case -8:   // no permission (or no context)
        case -11:  // kernel driver would not let go
          return FT_DEVICE_NOT_OPENED;
        case -6: case -7: case -9: case -10: case -12: case -13:
          return FT_IO_ERROR;  // the device stopped answering during set-up
        default: break;
      }
      break;
    case LibftdiCall::Close:
      if (code == -1) return FT_IO_ERROR;  // interface release failed
      if (code == -3) return FT_INVALID_HANDLE;
      break;
    case LibftdiCall::SetBitmode:
    case LibftdiCall::ReadPins:
      if (code == -1) return FT_IO_ERROR;
      if (code == -2) return FT_DEVICE_NOT_OPENED;
      break;
    case LibftdiCall::WriteData:
    case LibftdiCall::ReadData:
      if (code == -666) return FT_DEVICE_NOT_OPENED;
      // Otherwise libusb's own codes (write reports every failure as -1, which
      // is LIBUSB_ERROR_IO as well).
      return status_from_libftdi(LibftdiCall::Libusb, code);
    case LibftdiCall::Libusb:
      switch (code) {
        case LIBUSB_ERROR_IO:
        case LIBUSB_ERROR_TIMEOUT:
        case LIBUSB_ERROR_OVERFLOW:
        case LIBUSB_ERROR_PIPE:
        case LIBUSB_ERROR_INTERRUPTED:
          return FT_IO_ERROR;
        case LIBUSB_ERROR_INVALID_PARAM: return FT_INVALID_PARAMETER;
        case LIBUSB_ERROR_ACCESS:
        case LIBUSB_ERROR_BUSY:
          return FT_DEVICE_NOT_OPENED;
        case LIBUSB_ERROR_NO_DEVICE:
        case LIBUSB_ERROR_NOT_FOUND:
          return FT_DEVICE_NOT_FOUND;
        case LIBUSB_ERROR_NO_MEM: return FT_INSUFFICIENT_RESOURCES;
        case LIBUSB_ERROR_NOT_SUPPORTED: return FT_NOT_SUPPORTED;
        default: break;
      }
      break;
  }
  return FT_OTHER_ERROR;
}
}  // namespace orx
