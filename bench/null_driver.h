#pragma once
// For the peak-memory programs: one card that takes every byte and keeps none
// (so a download's peak is the program's own), and the peak resident size so far.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>

#include "usb/ftdi_driver.h"

namespace orx::bench {

// One card that takes everything: writes are counted, nothing is kept.
class NullDriver : public orx::FtdiDriver {
 public:
  explicit NullDriver(std::string description) : description_(std::move(description)) {}

  std::uint64_t bytes_written() const { return bytes_; }

  orx::FT_STATUS create_device_info_list(std::uint32_t& count) override {
    count = 1;
    return orx::FT_OK;
  }
  orx::FT_STATUS get_device_info_detail(std::uint32_t index,
                                        orx::FT_Device_Info_Node& detail) override {
    if (index != 0) return orx::FT_DEVICE_NOT_FOUND;
    detail = {};
    detail.Type = orx::FT_DEVICE_232H;
    detail.Flags = orx::FT_FLAGS_HISPEED;
    std::strncpy(detail.SerialNumber, "NULL0001", sizeof detail.SerialNumber - 1);
    std::strncpy(detail.Description, description_.c_str(), sizeof detail.Description - 1);
    return orx::FT_OK;
  }
  orx::FT_STATUS open(std::uint32_t index, orx::FtHandle& handle) override {
    if (index != 0) return orx::FT_DEVICE_NOT_FOUND;
    handle = 1;
    return orx::FT_OK;
  }
  orx::FT_STATUS close(orx::FtHandle) override { return orx::FT_OK; }
  orx::FT_STATUS get_bit_mode(orx::FtHandle, std::uint8_t& pins) override {
    pins = 0;
    return orx::FT_OK;
  }
  orx::FT_STATUS set_bit_mode(orx::FtHandle, std::uint8_t, std::uint8_t) override {
    return orx::FT_OK;
  }
  orx::FT_STATUS write(orx::FtHandle, const std::uint8_t*, std::uint32_t count,
                       std::uint32_t& written) override {
    bytes_ += count;
    written = count;
    return orx::FT_OK;
  }
  orx::FT_STATUS read(orx::FtHandle, std::uint8_t* data, std::uint32_t count,
                      std::uint32_t& got) override {
    std::memset(data, 0, count);
    got = count;
    return orx::FT_OK;
  }
  orx::FT_STATUS get_status(orx::FtHandle, std::uint32_t& rx, std::uint32_t& tx,
                            std::uint32_t& event) override {
    rx = tx = event = 0;
    return orx::FT_OK;
  }

 private:
  std::string description_;
  std::uint64_t bytes_ = 0;
};

// Peak resident size so far, in KiB, from /proc/self/status.
inline long peak_rss_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return -1;
}

// Sets the peak back to the resident size now (Linux's clear_refs 5) and
// returns it in KiB: what ran before no longer counts in the next peak.
inline long reset_peak_rss() {
  std::ofstream("/proc/self/clear_refs") << "5";
  return peak_rss_kib();
}

}  // namespace orx::bench
