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
inline constexpr std::uint8_t STB_QUESTIONABLE = 0x08;  // an enabled QUEStionable event
inline constexpr std::uint8_t STB_ERROR_QUEUE = 0x04;  // the error queue is not empty
inline constexpr std::uint8_t STB_EVENT_SUMMARY = 0x20;
inline constexpr std::uint8_t STB_SERVICE_REQUEST = 0x40;
inline constexpr std::uint8_t STB_OPERATION = 0x80;  // an enabled OPERation event

// STATus:OPERation condition bits (SCPI-1999: 5 waiting for trigger; 8 to 12
// are the instrument's own).
inline constexpr std::uint16_t OPER_WAITING_FOR_TRIGGER = 1u << 5;  // running on the external trigger input
inline constexpr std::uint16_t OPER_RUNNING = 1u << 8;              // the selected card plays
// STATus:QUEStionable condition bits (SCPI-1999: 3 power, 5 frequency, 8
// calibration; 9 to 12 the instrument's own).
inline constexpr std::uint16_t QUES_POWER = 1u << 3;        // the selected card is powered down
inline constexpr std::uint16_t QUES_FREQUENCY = 1u << 5;    // its clock is not the rate this connection asked for
inline constexpr std::uint16_t QUES_CALIBRATION = 1u << 8;  // it plays on placeholder or missing calibration
inline constexpr std::uint16_t QUES_NO_CARD = 1u << 9;      // no card is selected that is open

// One SCPI status register group: a condition, its transition filters and
// the event register they latch, with its enable mask. Bit 15 is never used.
struct StatusGroup {
  std::uint16_t condition = 0;
  std::uint16_t event = 0;
  std::uint16_t enable = 0;
  std::uint16_t ptr = 0x7FFF;
  std::uint16_t ntr = 0;

  // A new condition; rising bits latch through PTR, falling ones through NTR.
  void set_condition(std::uint16_t now) {
    const std::uint16_t rose = static_cast<std::uint16_t>(now & ~condition);
    const std::uint16_t fell = static_cast<std::uint16_t>(condition & ~now);
    event |= static_cast<std::uint16_t>((rose & ptr) | (fell & ntr));
    condition = now;
  }
  std::uint16_t read_and_clear_event() {
    const std::uint16_t v = event;
    event = 0;
    return v;
  }
  bool summary() const { return (event & enable) != 0; }
  // STATus:PRESet: enables off, PTR all rising transitions, NTR none.
  void preset() {
    enable = 0;
    ptr = 0x7FFF;
    ntr = 0;
  }
};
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
  // *CLS: the event registers (the conditions stay what they are).
  void clear_events() {
    esr_ = 0;
    operation.event = 0;
    questionable.event = 0;
  }

  StatusGroup operation;
  StatusGroup questionable;

  std::uint8_t ese = 0;
  std::uint8_t sre = 0;

  // *STB?: summaries of the error queue, the enabled standard events and the
  // enabled OPERation and QUEStionable events, and the request bit when any
  // summary enabled by *SRE is set.
  std::uint8_t status_byte(bool errors_queued) const;

 private:
  std::uint8_t esr_ = ESR_POWER_ON;
};

}  // namespace orx::scpi
