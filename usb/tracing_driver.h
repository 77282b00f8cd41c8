#pragma once
// A USB bus log: wraps any driver and appends one JSON line per call (format in
// docs/usb-trace.md), flushed per line so a crash loses nothing already done.
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "usb/ftdi_driver.h"

namespace orx {

class TracingDriver : public FtdiDriver {
 public:
  // Appends to `path`; throws FileError when it cannot be opened.
  TracingDriver(std::unique_ptr<FtdiDriver> inner, const std::string& path);
  ~TracingDriver() override;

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
  FT_STATUS get_status(FtHandle handle, std::uint32_t& rx, std::uint32_t& tx,
                       std::uint32_t& event) override;

  // Passed through untraced: it is no D2XX call.
  std::string chip_configuration_problem(FtHandle handle) const override {
    return inner_->chip_configuration_problem(handle);
  }

  FtdiDriver& inner() { return *inner_; }

 private:
  // Starts a line with seq, t_us, call; the caller appends fields and ends it.
  std::string begin_line(const char* call);
  void end_line(std::string& line, FT_STATUS status);
  long long dev_of(FtHandle handle) const;

  std::unique_ptr<FtdiDriver> inner_;
  std::FILE* file_;
  unsigned long long seq_ = 0;
  std::map<FtHandle, std::uint32_t> handle_dev_;  // handle -> list index it was opened on
};

// Helpers shared with the simulator dump: lower-case hex and zlib CRC-32.
std::string to_hex(const std::uint8_t* data, std::size_t count);
std::string crc32_hex(const std::uint8_t* data, std::size_t count);
// Microseconds of a monotonic clock since program start.
long long monotonic_us_since_start();

}  // namespace orx
