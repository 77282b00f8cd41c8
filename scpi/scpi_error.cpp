#include "scpi/scpi_error.h"

namespace orx::scpi {

std::string_view error_text(int code) {
  switch (code) {
    case NO_ERROR: return "No error";
    case COMMAND_ERROR: return "Command error";
    case INVALID_CHARACTER: return "Invalid character";
    case SYNTAX_ERROR: return "Syntax error";
    case INVALID_SEPARATOR: return "Invalid separator";
    case DATA_TYPE_ERROR: return "Data type error";
    case PARAMETER_NOT_ALLOWED: return "Parameter not allowed";
    case MISSING_PARAMETER: return "Missing parameter";
    case HEADER_SEPARATOR_ERROR: return "Header separator error";
    case PROGRAM_MNEMONIC_TOO_LONG: return "Program mnemonic too long";
    case UNDEFINED_HEADER: return "Undefined header";
    case HEADER_SUFFIX_OUT_OF_RANGE: return "Header suffix out of range";
    case INVALID_CHARACTER_IN_NUMBER: return "Invalid character in number";
    case INVALID_SUFFIX: return "Invalid suffix";
    case INVALID_CHARACTER_DATA: return "Invalid character data";
    case CHARACTER_DATA_TOO_LONG: return "Character data too long";
    case INVALID_STRING_DATA: return "Invalid string data";
    case INVALID_BLOCK_DATA: return "Invalid block data";
    case EXECUTION_ERROR: return "Execution error";
    case COMMAND_PROTECTED: return "Command protected";
    case SETTINGS_CONFLICT: return "Settings conflict";
    case DATA_OUT_OF_RANGE: return "Data out of range";
    case TOO_MUCH_DATA: return "Too much data";
    case ILLEGAL_PARAMETER_VALUE: return "Illegal parameter value";
    case HARDWARE_ERROR: return "Hardware error";
    case HARDWARE_MISSING: return "Hardware missing";
    case SELF_TEST_FAILED: return "Self-test failed";
    case SYSTEM_ERROR: return "System error";
    case QUEUE_OVERFLOW: return "Queue overflow";
    case INPUT_BUFFER_OVERRUN: return "Input buffer overrun";
    default: return "Error";
  }
}

std::string format_error(const Error& error) {
  std::string text(error_text(error.code));
  if (!error.detail.empty()) {
    text += "; ";
    text += error.detail;
  }
  std::string out = std::to_string(error.code) + ",\"";
  for (char c : text) {
    // A reply is one line: a control character in a detail (echoed input) would end it.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    if (c == '"') out += '"';
    out += c;
  }
  return out + '"';
}

void ErrorQueue::push(Error error) {
  if (queue_.size() >= CAPACITY) {
    queue_.back() = Error{QUEUE_OVERFLOW, {}};
    return;
  }
  // Details echo client input; a bounded entry keeps the queue's memory bounded.
  constexpr std::size_t DETAIL_MAX = 200;
  if (error.detail.size() > DETAIL_MAX) error.detail = error.detail.substr(0, DETAIL_MAX) + "...";
  queue_.push_back(std::move(error));
}

Error ErrorQueue::pop() {
  if (queue_.empty()) return {};
  Error e = std::move(queue_.front());
  queue_.pop_front();
  return e;
}

}  // namespace orx::scpi
