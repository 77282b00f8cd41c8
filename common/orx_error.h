#pragma once
// The project's small family of run-time errors. Status codes stay status
// codes; these are the failures that abandon the action in progress and reach
// the one error boundary of each entry point (a window handler, a command-file
// poll), which reports the message and carries on.
#include <stdexcept>
#include <string>

namespace orx {

class OrxError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A value outside the range an operation accepts (card number, register
// number typed into the diagnostics tab, marker position, list index).
class RangeError : public OrxError {
 public:
  using OrxError::OrxError;
};

// A text that does not convert to the number or flag asked for.
class ConvertError : public OrxError {
 public:
  using OrxError::OrxError;
};

// A file that cannot be read or written.
class FileError : public OrxError {
 public:
  using OrxError::OrxError;
};

// Messages in the run-time library's wording, shared by every layer.
std::string invalid_integer_message(const std::string& text);
std::string invalid_float_message(const std::string& text);
std::string invalid_boolean_message(const std::string& text);
std::string range_check_message();
std::string list_index_message(long index);

}  // namespace orx
