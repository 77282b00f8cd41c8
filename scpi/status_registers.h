#pragma once
// The IEEE 488.2 status registers of one connection: the standard event
// status register (ESR) with its enable mask (ESE), and the status byte (STB)
// with its service request enable (SRE). Every command completes before the
// next one starts, so "operation complete" is set at once by *OPC.
#include <cstdint>

namespace orx::scpi {

// ESR bits.
inline constexpr std::uint8_t ESR_OPERATION_COMPLETE = 0x01;
inline constexpr std::uint8_t ESR_QUERY_ERROR = 0x04;
inline constexpr std::uint8_t ESR_DEVICE_ERROR = 0x08;
inline constexpr std::uint8_t ESR_EXECUTION_ERROR = 0x10;
inline constexpr std::uint8_t ESR_COMMAND_ERROR = 0x20;
inline constexpr std::uint8_t ESR_POWER_ON = 0x80;

// STB bits.
inline constexpr std::uint8_t STB_ERROR_QUEUE = 0x04;  // the error queue is not empty
inline constexpr std::uint8_t STB_EVENT_SUMMARY = 0x20;
inline constexpr std::uint8_t STB_SERVICE_REQUEST = 0x40;

class StatusRegisters {
 public:
  // The ESR bit an error number sets (-1xx command, -2xx execution, -3xx
  // device, -4xx query); 0 for "No error".
  static std::uint8_t event_of_error(int code);

  void record_error(int code) { esr_ |= event_of_error(code); }
  void operation_complete() { esr_ |= ESR_OPERATION_COMPLETE; }
  // *ESR? reads and clears.
  std::uint8_t read_and_clear_esr() {
    const std::uint8_t v = esr_;
    esr_ = 0;
    return v;
  }
  void clear_events() { esr_ = 0; }

  std::uint8_t ese = 0;
  std::uint8_t sre = 0;

  // *STB?: summaries of the error queue and the enabled events, and the
  // request bit when any enabled summary is set.
  std::uint8_t status_byte(bool errors_queued) const;

 private:
  std::uint8_t esr_ = ESR_POWER_ON;
};

}  // namespace orx::scpi
