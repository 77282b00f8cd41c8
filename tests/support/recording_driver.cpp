#include "tests/support/recording_driver.h"

#include <algorithm>
#include <cstring>

namespace orx::test {

namespace {
CallRecord make_record(Call kind) {
  CallRecord rec;
  rec.call = kind;
  return rec;
}
}  // namespace

const char* call_name(Call c) {
  switch (c) {
    case Call::CreateList: return "CreateList";
    case Call::Detail: return "Detail";
    case Call::Open: return "Open";
    case Call::Close: return "Close";
    case Call::GetBitMode: return "GetBitMode";
    case Call::SetBitMode: return "SetBitMode";
    case Call::Write: return "Write";
    case Call::Read: return "Read";
    case Call::GetStatus: return "GetStatus";
    case Call::Sleep: return "Sleep";
  }
  return "?";
}

RecordingDriver::RecordingDriver(std::vector<std::string> descriptions) {
  set_devices(std::move(descriptions));
}

void RecordingDriver::set_devices(std::vector<std::string> descriptions) {
  devices_.clear();
  for (std::size_t i = 0; i < descriptions.size(); ++i) {
    Device d;
    std::strncpy(d.description, descriptions[i].c_str(), sizeof d.description - 1);
    std::snprintf(d.serial, sizeof d.serial, "FT%06u", static_cast<unsigned>((i + 1) % 1000000));
    devices_.push_back(d);
  }
}

void RecordingDriver::set_raw_description(std::size_t index, const char (&field)[64]) {
  std::memcpy(devices_.at(index).description, field, 64);
}

void RecordingDriver::set_raw_serial(std::size_t index, const char (&field)[16]) {
  std::memcpy(devices_.at(index).serial, field, 16);
}

void RecordingDriver::fail_call_number(std::size_t n, FT_STATUS status) { fail_nth_[n] = status; }
void RecordingDriver::fail_every(Call kind, FT_STATUS status) { fail_kind_[kind] = status; }
void RecordingDriver::clear_failures() {
  fail_nth_.clear();
  fail_kind_.clear();
}
void RecordingDriver::queue_read(std::vector<std::uint8_t> bytes) { reads_.push_back(std::move(bytes)); }
void RecordingDriver::set_queue_status(std::uint32_t rx, std::uint32_t tx, std::uint32_t event) {
  rx_ = rx;
  tx_ = tx;
  event_ = event;
}

void RecordingDriver::record_sleep(std::uint32_t ms) {
  CallRecord rec = make_record(Call::Sleep);
  rec.ms = ms;
  calls_.push_back(rec);
}

std::vector<CallRecord> RecordingDriver::calls_of(Call kind) const {
  std::vector<CallRecord> out;
  std::copy_if(calls_.begin(), calls_.end(), std::back_inserter(out),
               [kind](const CallRecord& r) { return r.call == kind; });
  return out;
}

std::vector<std::vector<std::uint8_t>> RecordingDriver::writes() const {
  std::vector<std::vector<std::uint8_t>> out;
  for (const CallRecord& r : calls_)
    if (r.call == Call::Write) out.push_back(r.bytes);
  return out;
}

bool RecordingDriver::is_open(std::uint32_t index) const {
  return index < devices_.size() && devices_[index].handle != 0;
}

std::optional<FT_STATUS> RecordingDriver::injected(Call kind) {
  ++driver_calls_;
  if (auto it = fail_nth_.find(driver_calls_); it != fail_nth_.end()) return it->second;
  if (auto it = fail_kind_.find(kind); it != fail_kind_.end()) return it->second;
  return std::nullopt;
}

FT_STATUS RecordingDriver::record(CallRecord rec) {
  const FT_STATUS st = rec.status;
  calls_.push_back(std::move(rec));
  return st;
}

void RecordingDriver::set_chip_problem(std::size_t index, std::string text) {
  devices_.at(index).chip_problem = std::move(text);
}

std::string RecordingDriver::chip_configuration_problem(FtHandle handle) const {
  const std::uint32_t i = device_of(handle);
  return i < devices_.size() ? devices_[i].chip_problem : std::string();
}

std::uint32_t RecordingDriver::device_of(FtHandle handle) const {
  for (std::size_t i = 0; i < devices_.size(); ++i)
    if (devices_[i].handle == handle && handle != 0) return static_cast<std::uint32_t>(i);
  return 0xFFFFFFFF;
}

FT_STATUS RecordingDriver::create_device_info_list(std::uint32_t& count) {
  CallRecord rec = make_record(Call::CreateList);
  if (auto f = injected(rec.call)) {
    rec.status = *f;
    return record(rec);
  }
  count = static_cast<std::uint32_t>(devices_.size());
  return record(rec);
}

FT_STATUS RecordingDriver::get_device_info_detail(std::uint32_t index, FT_Device_Info_Node& detail) {
  CallRecord rec = make_record(Call::Detail);
  rec.dev = index;
  if (auto f = injected(rec.call)) {
    rec.status = *f;
    return record(rec);
  }
  if (index >= devices_.size()) {
    rec.status = FT_DEVICE_NOT_FOUND;
    return record(rec);
  }
  const Device& d = devices_[index];
  detail.Flags = FT_FLAGS_HISPEED | (d.handle ? std::uint32_t{FT_FLAGS_OPENED} : 0u);
  detail.Type = FT_DEVICE_232H;
  detail.ID = 0x04036014;
  detail.LocId = 0x100 + index;
  std::memcpy(detail.SerialNumber, d.serial, sizeof detail.SerialNumber);
  std::memcpy(detail.Description, d.description, sizeof detail.Description);
  detail.ftHandle = d.handle;
  return record(rec);
}

FT_STATUS RecordingDriver::open(std::uint32_t index, FtHandle& handle) {
  CallRecord rec = make_record(Call::Open);
  rec.dev = index;
  if (auto f = injected(rec.call)) {
    rec.status = *f;
    return record(rec);
  }
  if (index >= devices_.size()) {
    rec.status = FT_DEVICE_NOT_FOUND;
    return record(rec);
  }
  if (devices_[index].handle) {
    rec.status = FT_DEVICE_NOT_OPENED;  // D2XX refuses a second open
    return record(rec);
  }
  devices_[index].handle = next_handle_++;
  handle = devices_[index].handle;
  return record(rec);
}

FT_STATUS RecordingDriver::close(FtHandle handle) {
  CallRecord rec = make_record(Call::Close);
  rec.dev = device_of(handle);
  if (auto f = injected(rec.call)) {
    rec.status = *f;
    return record(rec);
  }
  if (rec.dev == 0xFFFFFFFF) {
    rec.status = FT_INVALID_HANDLE;
    return record(rec);
  }
  devices_[rec.dev].handle = 0;
  return record(rec);
}

FT_STATUS RecordingDriver::get_bit_mode(FtHandle handle, std::uint8_t& pins) {
  CallRecord rec = make_record(Call::GetBitMode);
  rec.dev = device_of(handle);
  if (auto f = injected(rec.call)) {
    rec.status = *f;
    return record(rec);
  }
  if (rec.dev == 0xFFFFFFFF) rec.status = FT_INVALID_HANDLE;
  pins = 0xF8;
  return record(rec);
}

FT_STATUS RecordingDriver::set_bit_mode(FtHandle handle, std::uint8_t mask, std::uint8_t mode) {
  CallRecord rec = make_record(Call::SetBitMode);
  rec.dev = device_of(handle);
  rec.mask = mask;
  rec.mode = mode;
  if (auto f = injected(rec.call)) {
    rec.status = *f;
    return record(rec);
  }
  if (rec.dev == 0xFFFFFFFF) rec.status = FT_INVALID_HANDLE;
  return record(rec);
}

FT_STATUS RecordingDriver::write(FtHandle handle, const std::uint8_t* data, std::uint32_t count,
                                 std::uint32_t& written) {
  CallRecord rec = make_record(Call::Write);
  rec.dev = device_of(handle);
  rec.bytes.assign(data, data + count);
  if (auto f = injected(rec.call)) {
    rec.status = *f;
    written = 0;
    return record(std::move(rec));
  }
  if (rec.dev == 0xFFFFFFFF) {
    rec.status = FT_INVALID_HANDLE;
    return record(std::move(rec));
  }
  written = count;
  return record(std::move(rec));
}

FT_STATUS RecordingDriver::read(FtHandle handle, std::uint8_t* data, std::uint32_t count,
                                std::uint32_t& got) {
  CallRecord rec = make_record(Call::Read);
  rec.dev = device_of(handle);
  std::vector<std::uint8_t> bytes;
  if (!reads_.empty()) {
    bytes = std::move(reads_.front());
    reads_.pop_front();
  }
  bytes.resize(count, 0);
  std::copy(bytes.begin(), bytes.end(), data);
  got = count;
  if (auto f = injected(rec.call)) rec.status = *f;
  else if (rec.dev == 0xFFFFFFFF) rec.status = FT_INVALID_HANDLE;
  return record(rec);
}

FT_STATUS RecordingDriver::get_status(FtHandle handle, std::uint32_t& rx, std::uint32_t& tx,
                                      std::uint32_t& event) {
  CallRecord rec = make_record(Call::GetStatus);
  rec.dev = device_of(handle);
  if (auto f = injected(rec.call)) {
    rec.status = *f;
    return record(rec);
  }
  if (rec.dev == 0xFFFFFFFF) {
    rec.status = FT_INVALID_HANDLE;
    return record(rec);
  }
  rx = rx_;
  tx = tx_;
  event = event_;
  return record(rec);
}

}  // namespace orx::test
