#pragma once
// SCPI errors: the standard numbers and texts, the exception a command throws
// to put one in the queue, and the queue itself with its overflow rule.
#include <cstddef>
#include <deque>
#include <stdexcept>
#include <string>
#include <string_view>

namespace orx::scpi {

// The standard numbers this server answers with.
enum ErrorCode : int {
  NO_ERROR = 0,
  COMMAND_ERROR = -100,
  INVALID_CHARACTER = -101,
  SYNTAX_ERROR = -102,
  INVALID_SEPARATOR = -103,
  DATA_TYPE_ERROR = -104,
  PARAMETER_NOT_ALLOWED = -108,
  MISSING_PARAMETER = -109,
  HEADER_SEPARATOR_ERROR = -111,
  PROGRAM_MNEMONIC_TOO_LONG = -112,
  UNDEFINED_HEADER = -113,
  HEADER_SUFFIX_OUT_OF_RANGE = -114,
  INVALID_CHARACTER_IN_NUMBER = -121,
  INVALID_SUFFIX = -131,
  INVALID_CHARACTER_DATA = -141,
  CHARACTER_DATA_TOO_LONG = -144,
  INVALID_STRING_DATA = -151,
  INVALID_BLOCK_DATA = -161,
  EXECUTION_ERROR = -200,
  COMMAND_PROTECTED = -203,
  SETTINGS_CONFLICT = -221,
  DATA_OUT_OF_RANGE = -222,
  TOO_MUCH_DATA = -223,
  ILLEGAL_PARAMETER_VALUE = -224,
  HARDWARE_ERROR = -240,
  HARDWARE_MISSING = -241,
  SELF_TEST_FAILED = -330,
  QUEUE_OVERFLOW = -350,
  INPUT_BUFFER_OVERRUN = -363,
  SYSTEM_ERROR = -310,
};

// The standard text of a number ("Syntax error"); "Error" for one not listed.
std::string_view error_text(int code);

struct Error {
  int code = NO_ERROR;
  std::string detail;  // appended after "; " when not empty
};

// `code,"text[; detail]"`, quotes in the detail doubled; no newline.
std::string format_error(const Error& error);

// What a command throws to refuse itself; the session queues it.
class CommandFailure : public std::runtime_error {
 public:
  CommandFailure(int code, std::string detail)
      : std::runtime_error(detail), error_{code, std::move(detail)} {}
  const Error& error() const { return error_; }

 private:
  Error error_;
};

// The error queue: oldest first. When full, the newest entry becomes -350,
// and further errors are lost until one is read.
class ErrorQueue {
 public:
  static constexpr std::size_t CAPACITY = 20;

  void push(Error error);
  // The oldest error, or 0,"No error".
  Error pop();
  std::size_t size() const { return queue_.size(); }
  void clear() { queue_.clear(); }

 private:
  std::deque<Error> queue_;
};

}  // namespace orx::scpi
