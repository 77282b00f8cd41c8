#include "common/orx_error.h"

namespace orx {

std::string invalid_integer_message(const std::string& text) {
  return "\"" + text + "\" is an invalid integer";
}

std::string invalid_float_message(const std::string& text) {
  return "\"" + text + "\" is an invalid float";
}

std::string invalid_boolean_message(const std::string& text) {
  return "\"" + text + "\" is not a valid boolean.";
}

std::string range_check_message() { return "Range check error"; }

std::string list_index_message(long index) {
  return "List index (" + std::to_string(index) + ") out of bounds";
}

}  // namespace orx
