#include "scpi/status_registers.h"

namespace orx::scpi {

std::uint8_t StatusRegisters::event_of_error(int code) {
  if (code <= -100 && code > -200) return ESR_COMMAND_ERROR;
  if (code <= -200 && code > -300) return ESR_EXECUTION_ERROR;
  if (code <= -300 && code > -400) return ESR_DEVICE_ERROR;
  if (code <= -400 && code > -500) return ESR_QUERY_ERROR;
  if (code > 0) return ESR_DEVICE_ERROR;
  return 0;
}

std::uint8_t StatusRegisters::status_byte(bool errors_queued) const {
  std::uint8_t stb = 0;
  if (errors_queued) stb |= STB_ERROR_QUEUE;
  if (esr_ & ese) stb |= STB_EVENT_SUMMARY;
  if (questionable.summary()) stb |= STB_QUESTIONABLE;
  if (operation.summary()) stb |= STB_OPERATION;
  if (stb & sre & ~STB_SERVICE_REQUEST) stb |= STB_SERVICE_REQUEST;
  return stb;
}

}  // namespace orx::scpi
