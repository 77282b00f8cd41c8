#include "usb/tracing_driver.h"

#include <zlib.h>

#include <chrono>
#include <cstring>

#include "common/json_text.h"
#include "common/orx_error.h"

namespace orx {

namespace {
const auto program_start = std::chrono::steady_clock::now();

std::string bounded_text(const char* field, std::size_t size) {
  // Device strings may fill their field without a terminating NUL.
  return std::string(field, strnlen(field, size));
}
}  // namespace

long long monotonic_us_since_start() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                               program_start)
      .count();
}

std::string to_hex(const std::uint8_t* data, std::size_t count) {
  static const char digits[] = "0123456789abcdef";
  std::string out(count * 2, '0');
  for (std::size_t i = 0; i < count; ++i) {
    out[2 * i] = digits[data[i] >> 4];
    out[2 * i + 1] = digits[data[i] & 15];
  }
  return out;
}

std::string crc32_hex(const std::uint8_t* data, std::size_t count) {
  uLong crc = crc32(0L, Z_NULL, 0);
  // zlib takes a uInt length; feed large blocks in pieces.
  while (count > 0) {
    const uInt piece = count > (1u << 30) ? (1u << 30) : static_cast<uInt>(count);
    crc = crc32(crc, data, piece);
    data += piece;
    count -= piece;
  }
  char buf[9];
  std::snprintf(buf, sizeof buf, "%08lx", static_cast<unsigned long>(crc));
  return buf;
}

TracingDriver::TracingDriver(std::unique_ptr<FtdiDriver> inner, const std::string& path)
    : inner_(std::move(inner)), file_(std::fopen(path.c_str(), "a")) {
  if (!file_) throw FileError("Cannot open USB trace file \"" + path + "\": " + std::strerror(errno));
}

TracingDriver::~TracingDriver() {
  if (file_) std::fclose(file_);
}

std::string TracingDriver::begin_line(const char* call) {
  std::string line = "{\"seq\":" + std::to_string(++seq_) +
                     ",\"t_us\":" + std::to_string(monotonic_us_since_start()) + ",\"call\":\"" +
                     call + "\"";
  return line;
}

void TracingDriver::end_line(std::string& line, FT_STATUS status) {
  line += ",\"status\":" + std::to_string(status) + "}\n";
  std::fputs(line.c_str(), file_);
  std::fflush(file_);
}

long long TracingDriver::dev_of(FtHandle handle) const {
  auto it = handle_dev_.find(handle);
  return it == handle_dev_.end() ? -1 : static_cast<long long>(it->second);
}

FT_STATUS TracingDriver::create_device_info_list(std::uint32_t& count) {
  const FT_STATUS st = inner_->create_device_info_list(count);
  std::string line = begin_line("FT_CreateDeviceInfoList");
  line += ",\"n\":" + std::to_string(count);
  end_line(line, st);
  return st;
}

FT_STATUS TracingDriver::get_device_info_detail(std::uint32_t index, FT_Device_Info_Node& detail) {
  const FT_STATUS st = inner_->get_device_info_detail(index, detail);
  std::string line = begin_line("FT_GetDeviceInfoDetail");
  line += ",\"dev\":" + std::to_string(index) +
          ",\"desc\":" + json_string(bounded_text(detail.Description, sizeof detail.Description));
  end_line(line, st);
  return st;
}

FT_STATUS TracingDriver::open(std::uint32_t index, FtHandle& handle) {
  const FT_STATUS st = inner_->open(index, handle);
  if (st == FT_OK) handle_dev_[handle] = index;
  std::string line = begin_line("FT_Open");
  line += ",\"dev\":" + std::to_string(index);
  end_line(line, st);
  return st;
}

FT_STATUS TracingDriver::close(FtHandle handle) {
  const long long dev = dev_of(handle);
  const FT_STATUS st = inner_->close(handle);
  if (st == FT_OK) handle_dev_.erase(handle);
  std::string line = begin_line("FT_Close");
  line += ",\"dev\":" + std::to_string(dev);
  end_line(line, st);
  return st;
}

FT_STATUS TracingDriver::get_bit_mode(FtHandle handle, std::uint8_t& pins) {
  const FT_STATUS st = inner_->get_bit_mode(handle, pins);
  std::string line = begin_line("FT_GetBitMode");
  line += ",\"dev\":" + std::to_string(dev_of(handle));
  end_line(line, st);
  return st;
}

FT_STATUS TracingDriver::set_bit_mode(FtHandle handle, std::uint8_t mask, std::uint8_t mode) {
  const FT_STATUS st = inner_->set_bit_mode(handle, mask, mode);
  std::string line = begin_line("FT_SetBitMode");
  line += ",\"dev\":" + std::to_string(dev_of(handle)) + ",\"mask\":" + std::to_string(mask) +
          ",\"mode\":" + std::to_string(mode);
  end_line(line, st);
  return st;
}

FT_STATUS TracingDriver::write(FtHandle handle, const std::uint8_t* data, std::uint32_t count,
                               std::uint32_t& written) {
  const FT_STATUS st = inner_->write(handle, data, count, written);
  std::string line = begin_line("FT_Write");
  line += ",\"dev\":" + std::to_string(dev_of(handle)) + ",\"n\":" + std::to_string(count) +
          ",\"crc32\":\"" + crc32_hex(data, count) + "\"";
  if (count <= 64) line += ",\"hex\":\"" + to_hex(data, count) + "\"";
  line += ",\"written\":" + std::to_string(written);
  end_line(line, st);
  return st;
}

FT_STATUS TracingDriver::read(FtHandle handle, std::uint8_t* data, std::uint32_t count,
                              std::uint32_t& got) {
  const FT_STATUS st = inner_->read(handle, data, count, got);
  std::string line = begin_line("FT_Read");
  line += ",\"dev\":" + std::to_string(dev_of(handle)) + ",\"n\":" + std::to_string(count) +
          ",\"hex\":\"" + to_hex(data, count) + "\",\"got\":" + std::to_string(got);
  end_line(line, st);
  return st;
}

FT_STATUS TracingDriver::get_status(FtHandle handle, std::uint32_t& rx, std::uint32_t& tx,
                                    std::uint32_t& event) {
  const FT_STATUS st = inner_->get_status(handle, rx, tx, event);
  std::string line = begin_line("FT_GetStatus");
  line += ",\"dev\":" + std::to_string(dev_of(handle)) + ",\"rx\":" + std::to_string(rx) +
          ",\"tx\":" + std::to_string(tx) + ",\"event\":" + std::to_string(event);
  end_line(line, st);
  return st;
}

}  // namespace orx
