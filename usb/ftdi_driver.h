#pragma once
// The driver seam: exactly the D2XX operations the card library uses, each
// returning a D2XX status number. Backends: libftdi (real cards), the
// simulator (virtual cards), the tracing decorator, and the tests' recording fake.
#include <cstdint>
#include <string>

namespace orx {

using FT_STATUS = std::uint32_t;

// A device handle. 0 means "none"; backends hand out non-zero values.
using FtHandle = std::uintptr_t;

// D2XX status numbers (the published list).
enum : FT_STATUS {
  FT_OK = 0,
  FT_INVALID_HANDLE = 1,
  FT_DEVICE_NOT_FOUND = 2,
  FT_DEVICE_NOT_OPENED = 3,
  FT_IO_ERROR = 4,
  FT_INSUFFICIENT_RESOURCES = 5,
  FT_INVALID_PARAMETER = 6,
  FT_INVALID_BAUD_RATE = 7,
  FT_DEVICE_NOT_OPENED_FOR_ERASE = 8,
  FT_DEVICE_NOT_OPENED_FOR_WRITE = 9,
  FT_FAILED_TO_WRITE_DEVICE = 10,
  FT_EEPROM_READ_FAILED = 11,
  FT_EEPROM_WRITE_FAILED = 12,
  FT_EEPROM_ERASE_FAILED = 13,
  FT_EEPROM_NOT_PRESENT = 14,
  FT_EEPROM_NOT_PROGRAMMED = 15,
  FT_INVALID_ARGS = 16,
  FT_NOT_SUPPORTED = 17,
  FT_OTHER_ERROR = 18,
};

// Detail record flags and device types as D2XX reports them.
enum : std::uint32_t {
  FT_FLAGS_OPENED = 1,
  FT_FLAGS_HISPEED = 2,
};

enum : std::uint32_t {
  FT_DEVICE_BM = 0,
  FT_DEVICE_AM = 1,
  FT_DEVICE_100AX = 2,
  FT_DEVICE_UNKNOWN = 3,
  FT_DEVICE_2232C = 4,
  FT_DEVICE_232R = 5,
  FT_DEVICE_2232H = 6,
  FT_DEVICE_4232H = 7,
  FT_DEVICE_232H = 8,
  FT_DEVICE_X_SERIES = 9,
};

// FT_SetBitMode modes the card library uses.
enum : std::uint8_t {
  FT_BITMODE_CBUS_BITBANG = 0x20,
  FT_BITMODE_SYNC_FIFO = 0x40,
};

// The D2XX detail record of one device.
struct FT_Device_Info_Node {
  std::uint32_t Flags = 0;
  std::uint32_t Type = 0;
  std::uint32_t ID = 0;
  std::uint32_t LocId = 0;
  char SerialNumber[16] = {};
  char Description[64] = {};
  FtHandle ftHandle = 0;
};

class FtdiDriver {
 public:
  virtual ~FtdiDriver() = default;

  // FT_CreateDeviceInfoList: (re)builds the list the device indexes refer to.
  virtual FT_STATUS create_device_info_list(std::uint32_t& count) = 0;
  // FT_GetDeviceInfoDetail for one index of the list last built.
  virtual FT_STATUS get_device_info_detail(std::uint32_t index, FT_Device_Info_Node& detail) = 0;
  // FT_Open by list index.
  virtual FT_STATUS open(std::uint32_t index, FtHandle& handle) = 0;
  virtual FT_STATUS close(FtHandle handle) = 0;
  virtual FT_STATUS get_bit_mode(FtHandle handle, std::uint8_t& pins) = 0;
  virtual FT_STATUS set_bit_mode(FtHandle handle, std::uint8_t mask, std::uint8_t mode) = 0;
  virtual FT_STATUS write(FtHandle handle, const std::uint8_t* data, std::uint32_t count,
                          std::uint32_t& written) = 0;
  virtual FT_STATUS read(FtHandle handle, std::uint8_t* data, std::uint32_t count,
                         std::uint32_t& got) = 0;
  // FT_GetStatus: receive-queue bytes, transmit-queue bytes, event word.
  virtual FT_STATUS get_status(FtHandle handle, std::uint32_t& rx, std::uint32_t& tx,
                               std::uint32_t& event) = 0;

  // Not a D2XX call: what the backend found wrong, at open, with how the
  // device's USB chip is configured (its EEPROM), as one line for the user
  // that names the device and what to set; "" when nothing was found, for a
  // handle that is not open, and for backends that cannot tell.
  virtual std::string chip_configuration_problem(FtHandle) const { return {}; }
};

}  // namespace orx
