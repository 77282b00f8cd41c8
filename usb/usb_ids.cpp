// ORX_USB_IDS: the USB ids the libftdi backend searches, parsed from the
// environment's text and merged with FTDI's own.
#include <algorithm>

#include "usb/libftdi_driver.h"

namespace orx {

namespace {

std::string_view trim(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// One to four hex digits, optional 0x; nothing else.
bool parse_hex16(std::string_view s, std::uint16_t& out) {
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s.remove_prefix(2);
  if (s.empty() || s.size() > 4) return false;
  unsigned value = 0;
  for (char c : s) {
    unsigned digit;
    if (c >= '0' && c <= '9') digit = unsigned(c - '0');
    else if (c >= 'a' && c <= 'f') digit = unsigned(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') digit = unsigned(c - 'A' + 10);
    else return false;
    value = value * 16 + digit;
  }
  out = static_cast<std::uint16_t>(value);
  return true;
}


}  // namespace

const std::vector<UsbId>& default_usb_ids() {
  static const std::vector<UsbId> ids = {
      {0x0403, 0x6001}, {0x0403, 0x6010}, {0x0403, 0x6011}, {0x0403, 0x6014}, {0x0403, 0x6015}};
  return ids;
}

UsbIdList parse_usb_ids(std::string_view text) {
  UsbIdList result;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(',', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view entry = trim(text.substr(start, end - start));
    start = end + 1;
    if (entry.empty()) continue;

    const std::size_t colon = entry.find(':');
    UsbId id;
    const bool ok = colon != std::string_view::npos &&
                    parse_hex16(entry.substr(0, colon), id.vendor) &&
                    parse_hex16(entry.substr(colon + 1), id.product);
    if (!ok) {
      result.problems.push_back("ORX_USB_IDS: ignoring \"" + std::string(entry) +
                                "\" (expected vendor:product in hexadecimal, e.g. 0403:6014)");
    } else if (id.vendor == 0 && id.product == 0) {
      result.problems.push_back("ORX_USB_IDS: ignoring \"" + std::string(entry) +
                                "\" (0:0 is no device)");
    } else if (std::find(result.ids.begin(), result.ids.end(), id) == result.ids.end()) {
      result.ids.push_back(id);
    }
  }
  return result;
}

std::vector<UsbId> searched_usb_ids(const std::vector<UsbId>& extra) {
  std::vector<UsbId> ids = default_usb_ids();
  for (const UsbId& id : extra)
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
  return ids;
}
}  // namespace orx
