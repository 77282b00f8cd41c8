#pragma once
// Test fake behind the driver seam: devices given by description, every call
// kept with its bytes, and failures on demand (the n-th call, or every call of
// one kind) so error paths can be driven as precisely as the happy path.
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "usb/ftdi_driver.h"

namespace orx::test {

enum class Call { CreateList, Detail, Open, Close, GetBitMode, SetBitMode, Write, Read, GetStatus, Sleep };

const char* call_name(Call c);

struct CallRecord {
  Call call = Call::CreateList;
  std::uint32_t dev = 0;     // list index (Detail, Open) or the handle's device
  std::uint8_t mask = 0;     // SetBitMode
  std::uint8_t mode = 0;     // SetBitMode
  std::uint32_t ms = 0;      // Sleep
  std::vector<std::uint8_t> bytes;  // Write
  FT_STATUS status = FT_OK;
};

class RecordingDriver : public FtdiDriver {
 public:
  explicit RecordingDriver(std::vector<std::string> descriptions = {});

  // Test controls.
  void set_devices(std::vector<std::string> descriptions);
  // Raw 64-byte description field (no NUL needed), for the bad-input tests.
  void set_raw_description(std::size_t index, const char (&field)[64]);
  void set_raw_serial(std::size_t index, const char (&field)[16]);
  void fail_call_number(std::size_t n, FT_STATUS status);  // 1-based over all driver calls
  void fail_every(Call kind, FT_STATUS status);
  void clear_failures();
  void queue_read(std::vector<std::uint8_t> bytes);
  // What chip_configuration_problem reports for device `index` while it is open.
  void set_chip_problem(std::size_t index, std::string text);
  void set_queue_status(std::uint32_t rx, std::uint32_t tx, std::uint32_t event);

  // Records a sleep into the call log; install as the card library's sleep.
  void record_sleep(std::uint32_t ms);

  const std::vector<CallRecord>& calls() const { return calls_; }
  std::vector<CallRecord> calls_of(Call kind) const;
  // Concatenated bytes of all Write calls, and the writes one by one.
  std::vector<std::vector<std::uint8_t>> writes() const;
  void clear_calls() { calls_.clear(); }
  std::size_t driver_call_count() const { return driver_calls_; }
  bool is_open(std::uint32_t index) const;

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
  std::string chip_configuration_problem(FtHandle handle) const override;

 private:
  struct Device {
    char description[64] = {};
    char serial[16] = {};
    FtHandle handle = 0;
    std::string chip_problem;
  };
  // Counts the call and returns the injected failure for it, if any.
  std::optional<FT_STATUS> injected(Call kind);
  FT_STATUS record(CallRecord rec);
  std::uint32_t device_of(FtHandle handle) const;

  std::vector<Device> devices_;
  std::vector<CallRecord> calls_;
  std::size_t driver_calls_ = 0;
  std::map<std::size_t, FT_STATUS> fail_nth_;
  std::map<Call, FT_STATUS> fail_kind_;
  std::deque<std::vector<std::uint8_t>> reads_;
  std::uint32_t rx_ = 0, tx_ = 0, event_ = 0;
  FtHandle next_handle_ = 0x1000;
};

}  // namespace orx::test
