#include "usb/libftdi_driver.h"

#include <ftdi.h>
#include <libusb.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <set>
#include <thread>
#include <tuple>

#include "common/notice.h"

namespace orx {

// The mirrored enums must keep libftdi's and libusb's numbers.
static_assert(static_cast<int>(FtdiChip::AM) == TYPE_AM);
static_assert(static_cast<int>(FtdiChip::BM) == TYPE_BM);
static_assert(static_cast<int>(FtdiChip::FT2232C) == TYPE_2232C);
static_assert(static_cast<int>(FtdiChip::R) == TYPE_R);
static_assert(static_cast<int>(FtdiChip::FT2232H) == TYPE_2232H);
static_assert(static_cast<int>(FtdiChip::FT4232H) == TYPE_4232H);
static_assert(static_cast<int>(FtdiChip::FT232H) == TYPE_232H);
static_assert(static_cast<int>(FtdiChip::FT230X) == TYPE_230X);
static_assert(static_cast<int>(UsbSpeed::High) == LIBUSB_SPEED_HIGH);
static_assert(static_cast<int>(UsbSpeed::Full) == LIBUSB_SPEED_FULL);
static_assert(static_cast<int>(UsbSpeed::SuperPlus) == LIBUSB_SPEED_SUPER_PLUS);
static_assert(int{BITMODE_CBUS} == int{FT_BITMODE_CBUS_BITBANG} &&
              int{BITMODE_SYNCFF} == int{FT_BITMODE_SYNC_FIFO});

namespace {

void report(const std::string& message, NoticeKind kind = NoticeKind::General, std::string hint = {}) {
  send_notice(Notice{kind, message, std::move(hint)});
}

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

// The device node libusb opens for a device.
std::string device_node(std::uint8_t bus, std::uint8_t address) {
  char path[40];
  std::snprintf(path, sizeof path, "/dev/bus/usb/%03u/%03u", unsigned{bus}, unsigned{address});
  return path;
}

// Whether libusb may not open the device for lack of permission. libftdi's
// own codes do not tell this from other failures, so the open is tried once
// more, only to explain a failure to the user.
bool open_not_permitted(libusb_device* dev) {
  libusb_device_handle* handle = nullptr;
  const int rc = libusb_open(dev, &handle);
  if (rc == 0) libusb_close(handle);
  return rc == LIBUSB_ERROR_ACCESS;
}

std::string port_path_text(std::uint8_t bus, const std::vector<std::uint8_t>& ports) {
  std::string text = "bus " + std::to_string(bus) + " port ";
  for (std::size_t i = 0; i < ports.size(); ++i) {
    if (i) text += '.';
    text += std::to_string(ports[i]);
  }
  return text;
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

FtdiChip chip_from_descriptor(std::uint16_t bcd_device, std::uint8_t serial_string_index) {
  // Same guess as libftdi's open; BM chips without a serial report 0x200.
  switch (bcd_device) {
    case 0x200: return serial_string_index == 0 ? FtdiChip::BM : FtdiChip::AM;
    case 0x400: return FtdiChip::BM;
    case 0x500: return FtdiChip::FT2232C;
    case 0x600: return FtdiChip::R;
    case 0x700: return FtdiChip::FT2232H;
    case 0x800: return FtdiChip::FT4232H;
    case 0x900: return FtdiChip::FT232H;
    case 0x1000: return FtdiChip::FT230X;
    default: return FtdiChip::Unknown;
  }
}

std::uint32_t d2xx_device_type(FtdiChip chip) {
  switch (chip) {
    case FtdiChip::AM: return FT_DEVICE_AM;
    case FtdiChip::BM: return FT_DEVICE_BM;
    case FtdiChip::FT2232C: return FT_DEVICE_2232C;
    case FtdiChip::R: return FT_DEVICE_232R;
    case FtdiChip::FT2232H: return FT_DEVICE_2232H;
    case FtdiChip::FT4232H: return FT_DEVICE_4232H;
    case FtdiChip::FT232H: return FT_DEVICE_232H;
    case FtdiChip::FT230X: return FT_DEVICE_X_SERIES;
    case FtdiChip::Unknown: break;
  }
  return FT_DEVICE_UNKNOWN;
}

bool is_high_speed_chip(FtdiChip chip) {
  return chip == FtdiChip::FT2232H || chip == FtdiChip::FT4232H || chip == FtdiChip::FT232H;
}

std::uint32_t detail_flags(bool opened, FtdiChip chip, UsbSpeed speed) {
  std::uint32_t flags = opened ? std::uint32_t{FT_FLAGS_OPENED} : 0u;
  const bool bus_too_slow = speed == UsbSpeed::Low || speed == UsbSpeed::Full;
  if (is_high_speed_chip(chip) && !bus_too_slow) flags |= FT_FLAGS_HISPEED;
  return flags;
}

std::uint32_t d2xx_device_id(UsbId id) { return (std::uint32_t{id.vendor} << 16) | id.product; }

std::uint32_t d2xx_location_id(std::uint8_t bus, std::span<const std::uint8_t> ports) {
  constexpr std::size_t kMaxDepth = 6;
  if (ports.size() > kMaxDepth) ports = ports.subspan(ports.size() - kMaxDepth);
  std::uint32_t path = 0;
  for (std::uint8_t port : ports) path = (path << 4) | std::min<std::uint32_t>(port, 15);
  return (std::uint32_t{bus} << 24) | path;
}

void copy_to_field(char* field, std::size_t size, std::string_view text) {
  if (size == 0) return;
  std::memset(field, 0, size);
  const std::size_t nul = text.find('\0');
  if (nul != std::string_view::npos) text = text.substr(0, nul);
  std::memcpy(field, text.data(), std::min(text.size(), size - 1));
}

FT_STATUS status_from_libftdi(LibftdiCall call, int code) {
  if (code >= 0) return FT_OK;
  switch (call) {
    case LibftdiCall::Init:
      // -1 read buffer, -2 context allocation, -3 libusb_init.
      if (code == -1 || code == -2) return FT_INSUFFICIENT_RESOURCES;
      if (code == -3) return FT_OTHER_ERROR;
      break;
    case LibftdiCall::FindAll:
      if (code == -3) return FT_INSUFFICIENT_RESOURCES;  // out of memory
      if (code == -5 || code == -6) return FT_IO_ERROR;  // device list / descriptor
      break;
    case LibftdiCall::GetStrings:
      if (code == -1) return FT_INVALID_PARAMETER;
      if (code == -4) return FT_DEVICE_NOT_OPENED;  // libusb_open refused (permissions)
      if (code == -7 || code == -8 || code == -9 || code == -11) return FT_IO_ERROR;
      break;
    case LibftdiCall::OpenDev:
      switch (code) {
        case -3:   // configuration refused: another driver holds it
        case -4:   // libusb_open refused
        case -5:   // interface claimed elsewhere
        case -8:   // no permission (or no context)
        case -11:  // kernel driver would not let go
          return FT_DEVICE_NOT_OPENED;
        case -6: case -7: case -9: case -10: case -12: case -13:
          return FT_IO_ERROR;  // the device stopped answering during set-up
        default: break;
      }
      break;
    case LibftdiCall::Close:
      if (code == -1) return FT_IO_ERROR;  // interface release failed
      if (code == -3) return FT_INVALID_HANDLE;
      break;
    case LibftdiCall::SetBitmode:
    case LibftdiCall::ReadPins:
      if (code == -1) return FT_IO_ERROR;
      if (code == -2) return FT_DEVICE_NOT_OPENED;
      break;
    case LibftdiCall::WriteData:
    case LibftdiCall::ReadData:
      if (code == -666) return FT_DEVICE_NOT_OPENED;
      // Otherwise libusb's own codes (write reports every failure as -1, which
      // is LIBUSB_ERROR_IO as well).
      return status_from_libftdi(LibftdiCall::Libusb, code);
    case LibftdiCall::Libusb:
      switch (code) {
        case LIBUSB_ERROR_IO:
        case LIBUSB_ERROR_TIMEOUT:
        case LIBUSB_ERROR_OVERFLOW:
        case LIBUSB_ERROR_PIPE:
        case LIBUSB_ERROR_INTERRUPTED:
          return FT_IO_ERROR;
        case LIBUSB_ERROR_INVALID_PARAM: return FT_INVALID_PARAMETER;
        case LIBUSB_ERROR_ACCESS:
        case LIBUSB_ERROR_BUSY:
          return FT_DEVICE_NOT_OPENED;
        case LIBUSB_ERROR_NO_DEVICE:
        case LIBUSB_ERROR_NOT_FOUND:
          return FT_DEVICE_NOT_FOUND;
        case LIBUSB_ERROR_NO_MEM: return FT_INSUFFICIENT_RESOURCES;
        case LIBUSB_ERROR_NOT_SUPPORTED: return FT_NOT_SUPPORTED;
        default: break;
      }
      break;
  }
  return FT_OTHER_ERROR;
}

namespace {

std::string port_a_name(int type) {
  switch (type) {
    case CHANNEL_IS_UART: return "UART";
    case CHANNEL_IS_FIFO: return "245 FIFO";
    case 2: return "CPU FIFO";
    case 4: return "fast opto-isolated serial";
    case CHANNEL_IS_FT1284: return "FT1284";
    default: return "mode " + std::to_string(type);
  }
}

std::string cbus_function_name(int function) {
  // The names ftdi_eeprom prints.
  static const char* const names[] = {"TRISTATE", "TXLED",   "RXLED", "TXRXLED", "PWREN",
                                      "SLEEP",    "DRIVE_0", "DRIVE_1", "IOMODE", "TXDEN",
                                      "CLK30",    "CLK15",   "CLK7_5"};
  if (function >= 0 && function < static_cast<int>(std::size(names))) return names[function];
  return "function " + std::to_string(function);
}

constexpr const char* kSetPortA = "set port A to 245 FIFO, or the card receives no data";
constexpr const char* kSetCbus =
    "set C5, C6, C8 and C9 to IOMODE, or the FPGA reset and power-down do not reach the card";
constexpr const char* kNoChange =
    "This program never changes the EEPROM (see \"The FTDI chip's EEPROM\" in the README).";

}  // namespace

std::string chip_configuration_problem(const std::string& description, const ChipEeprom& eeprom) {
  const std::string who = "USB chip of \"" + description + "\": ";
  switch (eeprom.state) {
    case ChipEeprom::State::Unread:
      return who + "its EEPROM cannot be read (" + eeprom.read_error +
             "), so port A (245 FIFO) and C5, C6, C8, C9 (IOMODE) are not checked.";
    case ChipEeprom::State::Blank:
    case ChipEeprom::State::BadChecksum:
      return who +
             (eeprom.state == ChipEeprom::State::Blank ? "its EEPROM is empty"
                                                       : "its EEPROM fails its checksum and the chip ignores it") +
             ", so port A is UART, not 245 FIFO, and C5, C6, C8, C9 are not IOMODE (" + kSetPortA + "; " +
             kSetCbus + "). " + kNoChange;
    case ChipEeprom::State::Valid:
      break;
  }
  std::vector<std::string> wrong;
  if (eeprom.port_a != CHANNEL_IS_FIFO)
    wrong.push_back("port A is " + port_a_name(eeprom.port_a) + ", not 245 FIFO (" + kSetPortA + ")");
  std::string pins;
  for (std::size_t i = 0; i < eeprom.cbus_bitbang.size(); ++i) {
    if (eeprom.cbus_bitbang[i] == CBUSH_IOMODE) continue;
    if (!pins.empty()) pins += ", ";
    pins += "C" + std::to_string(FT232H_CBUS_BITBANG_PINS[i]) + " is " +
            cbus_function_name(eeprom.cbus_bitbang[i]);
  }
  if (!pins.empty()) wrong.push_back(pins + ", not IOMODE (" + kSetCbus + ")");
  if (wrong.empty()) return {};
  std::string text = who;
  for (std::size_t i = 0; i < wrong.size(); ++i) text += (i ? "; " : "") + wrong[i];
  return text + ". " + kNoChange;
}

namespace {

// Reads and decodes an open FT232H's EEPROM with libftdi. Reading changes nothing.
ChipEeprom read_chip_eeprom(ftdi_context* ftdi) {
  ChipEeprom e;
  // A chip that does not answer fails the first word; do not wait 5 s for it.
  const int saved_timeout = ftdi->usb_read_timeout;
  ftdi->usb_read_timeout = 1000;
  const int rc = ftdi_read_eeprom(ftdi);
  ftdi->usb_read_timeout = saved_timeout;
  if (rc < 0) {
    e.read_error = ftdi_get_error_string(ftdi);
    return e;
  }
  int size = 0;
  ftdi_get_eeprom_value(ftdi, CHIP_SIZE, &size);
  if (size <= 0) {  // libftdi's mark for an erased EEPROM
    e.state = ChipEeprom::State::Blank;
    return e;
  }
  // libftdi's decoder would report a bad checksum on standard error itself.
  constexpr int kMaxEeprom = 256;  // libftdi's FTDI_MAX_EEPROM_SIZE (not in its public header)
  unsigned char image[kMaxEeprom] = {};
  if (size > kMaxEeprom || ftdi_get_eeprom_buf(ftdi, image, kMaxEeprom) < 0) {
    e.read_error = "unexpected EEPROM size " + std::to_string(size);
    return e;
  }
  std::uint16_t sum = 0xAAAA;
  for (int i = 0; i < size / 2 - 1; ++i) {
    sum ^= static_cast<std::uint16_t>(image[2 * i] | (image[2 * i + 1] << 8));
    sum = static_cast<std::uint16_t>((sum << 1) | (sum >> 15));
  }
  if (sum != static_cast<std::uint16_t>(image[size - 2] | (image[size - 1] << 8))) {
    e.state = ChipEeprom::State::BadChecksum;
    return e;
  }
  if (ftdi_eeprom_decode(ftdi, 0) < 0) {
    e.read_error = ftdi_get_error_string(ftdi);
    return e;
  }
  e.state = ChipEeprom::State::Valid;
  ftdi_get_eeprom_value(ftdi, CHANNEL_A_TYPE, &e.port_a);
  const ftdi_eeprom_value pins[4] = {CBUS_FUNCTION_5, CBUS_FUNCTION_6, CBUS_FUNCTION_8, CBUS_FUNCTION_9};
  for (std::size_t i = 0; i < 4; ++i) ftdi_get_eeprom_value(ftdi, pins[i], &e.cbus_bitbang[i]);
  return e;
}

// Milliseconds left until `deadline`, at least 1 (libusb reads 0 as "no timeout").
int ms_until(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return static_cast<int>(std::clamp<long long>(left.count(), 1, INT_MAX));
}

// Bulk reads bounded by a deadline; libftdi's own read timeout (which its
// control requests use as well) is back as it was afterwards.
class BoundedReads {
 public:
  BoundedReads(ftdi_context* ftdi, std::chrono::milliseconds bound)
      : ftdi_(ftdi), saved_(ftdi->usb_read_timeout), deadline_(std::chrono::steady_clock::now() + bound) {}
  ~BoundedReads() { ftdi_->usb_read_timeout = saved_; }
  BoundedReads(const BoundedReads&) = delete;
  BoundedReads& operator=(const BoundedReads&) = delete;

  // A chip always answers within its latency timer; one that does not must not
  // hold the caller past the bound (libftdi alone would wait 5 s per read).
  int read(unsigned char* buf, int size) {
    ftdi_->usb_read_timeout = ms_until(deadline_);
    return ftdi_read_data(ftdi_, buf, size);
  }
  bool expired() const { return std::chrono::steady_clock::now() >= deadline_; }

 private:
  ftdi_context* ftdi_;
  int saved_;
  std::chrono::steady_clock::time_point deadline_;
};

}  // namespace

// ---------------------------------------------------------------------------

struct LibftdiDriver::Impl {
  struct Listed {
    libusb_device* dev = nullptr;  // one reference held while listed
    UsbId id;
    FtdiChip chip = FtdiChip::Unknown;
    UsbSpeed speed = UsbSpeed::Unknown;
    std::uint8_t bus = 0;
    std::uint8_t address = 0;
    std::vector<std::uint8_t> ports;
    std::string description;
    std::string serial;
  };
  struct Open {
    ftdi_context* ftdi = nullptr;  // one context per open device: libftdi keeps one handle per context
    libusb_device* dev = nullptr;  // one reference held while open, to recognise it in later lists
    std::string description;
    std::string serial;
    std::deque<std::uint8_t> pending;  // bytes a status poll took from the chip, not yet read
    std::string chip_problem;          // what its EEPROM gets wrong, found at open
  };

  explicit Impl(LibftdiDriver& owner) : owner(owner) {}

  LibftdiDriver& owner;
  // The context that only lists and reads strings; created on first use.
  ftdi_context* bus = nullptr;
  bool no_usb_reported = false;
  bool listed_once = false;
  std::vector<Listed> list;
  std::map<FtHandle, Open> open;
  FtHandle next_handle = 1;
  std::set<std::string> warned;       // devices whose strings we could not read, reported once
  std::set<std::string> chip_warned;  // devices whose chip configuration was reported

  ~Impl() {
    for (auto& [handle, o] : open) {
      ftdi_usb_close(o.ftdi);
      ftdi_free(o.ftdi);
      libusb_unref_device(o.dev);
    }
    release_list();
    if (bus) ftdi_free(bus);
  }

  bool start() {
    if (bus) return true;
    bus = owner.new_context();
    if (!bus && !no_usb_reported) {
      no_usb_reported = true;
      report("USB is not available (libusb could not start); no real cards can be found");
    }
    return bus != nullptr;
  }

  void release_list() {
    for (Listed& d : list) libusb_unref_device(d.dev);
    list.clear();
  }

  Open* open_of(libusb_device* dev) {
    for (auto& [handle, o] : open)
      if (o.dev == dev) return &o;
    return nullptr;
  }

  FtHandle handle_of(libusb_device* dev) const {
    for (const auto& [handle, o] : open)
      if (o.dev == dev) return handle;
    return 0;
  }

  Open* find(FtHandle handle) {
    auto it = open.find(handle);
    return it == open.end() ? nullptr : &it->second;
  }
  const Open* find(FtHandle handle) const {
    auto it = open.find(handle);
    return it == open.end() ? nullptr : &it->second;
  }

  // The ids of a device the udev rule does not name ("1d50:6018"); empty for FTDI's own.
  static std::string ids_without_rule(const Listed& d) {
    const auto& defaults = default_usb_ids();
    if (std::find(defaults.begin(), defaults.end(), d.id) != defaults.end()) return {};
    char id[16];
    std::snprintf(id, sizeof id, "%04x:%04x", unsigned{d.id.vendor}, unsigned{d.id.product});
    return id;
  }

  // Why a device may not be opened, and the way out.
  static std::string permission_text(const Listed& d) {
    std::string text = "no permission to open " + device_node(d.bus, d.address) +
                       "; install the udev rule 60-orx2500.rules, reload the rules and replug the card";
    const std::string id = ids_without_rule(d);
    if (!id.empty()) text += ", with a rule line of its own for " + id;
    return text + " (see docs/installing.md)";
  }
  // The same in a few words, for a status line.
  static std::string permission_hint(const Listed& d) {
    const std::string id = ids_without_rule(d);
    return "No access to " + device_node(d.bus, d.address) + ": " +
           (id.empty() ? "install" : "add " + id + " to") + " the udev rule 60-orx2500.rules and replug the card.";
  }

  void read_strings(Listed& d) {
    if (const Open* o = open_of(d.dev)) {
      // Its strings do not change while we hold it; spare the control traffic.
      d.description = o->description;
      d.serial = o->serial;
      return;
    }
    char description[256] = {};
    char serial[256] = {};
    const int rc = ftdi_usb_get_strings(bus, d.dev, nullptr, 0, description, sizeof description,
                                        serial, sizeof serial);
    // One failure path of libftdi leaves the device open in the context; the
    // next device's strings would then come from this one.
    if (bus->usb_dev) {
      libusb_close(bus->usb_dev);
      bus->usb_dev = nullptr;
    }
    // -9: the serial failed after the description was read (a chip with no serial).
    if (rc == 0 || rc == -9) d.description.assign(description, strnlen(description, sizeof description));
    if (rc == 0) d.serial.assign(serial, strnlen(serial, sizeof serial));
    if (rc != 0 && rc != -9) {
      const std::string where = port_path_text(d.bus, d.ports);
      if (warned.insert(where).second) {
        const bool denied = rc == -4 && open_not_permitted(d.dev);
        const std::string reason = denied ? permission_text(d)
                                          : std::string(ftdi_get_error_string(bus)) +
                                                "; see docs/installing.md about device permissions";
        report("cannot read the description of the USB device at " + where + " (" + reason + ")",
               denied ? NoticeKind::DeviceAccess : NoticeKind::General, denied ? permission_hint(d) : "");
      }
    }
  }

  FT_STATUS build_list(const std::vector<UsbId>& ids, std::uint32_t& count) {
    count = 0;
    listed_once = true;
    release_list();
    if (!start()) return FT_OK;  // no USB at all: an empty bus, as D2XX reports it

    std::vector<Listed> found;
    for (const UsbId& id : ids) {
      ftdi_device_list* devs = nullptr;
      const int n = ftdi_usb_find_all(bus, &devs, id.vendor, id.product);
      for (ftdi_device_list* node = devs; node; node = node->next) {
        Listed d;
        d.dev = libusb_ref_device(node->dev);
        d.id = id;
        found.push_back(std::move(d));
      }
      ftdi_list_free(&devs);
      if (n < 0) {
        for (Listed& d : found) libusb_unref_device(d.dev);
        return status_from_libftdi(LibftdiCall::FindAll, n);
      }
    }

    for (Listed& d : found) {
      d.bus = libusb_get_bus_number(d.dev);
      d.address = libusb_get_device_address(d.dev);
      std::uint8_t ports[8];
      const int depth = libusb_get_port_numbers(d.dev, ports, sizeof ports);
      if (depth > 0) d.ports.assign(ports, ports + depth);
      d.speed = static_cast<UsbSpeed>(libusb_get_device_speed(d.dev));
      libusb_device_descriptor desc{};
      if (libusb_get_device_descriptor(d.dev, &desc) == 0)
        d.chip = chip_from_descriptor(desc.bcdDevice, desc.iSerialNumber);
    }
    // libusb's own order follows the kernel's enumeration; bus and port path do
    // not change when devices come and go elsewhere, so card numbers stay put.
    std::sort(found.begin(), found.end(), [](const Listed& a, const Listed& b) {
      return std::tie(a.bus, a.ports, a.address) < std::tie(b.bus, b.ports, b.address);
    });
    for (Listed& d : found) read_strings(d);

    list = std::move(found);
    count = static_cast<std::uint32_t>(list.size());
    return FT_OK;
  }
};

LibftdiDriver::LibftdiDriver(std::vector<UsbId> ids, std::chrono::milliseconds read_wait)
    : ids_(std::move(ids)), read_wait_(read_wait), impl_(std::make_unique<Impl>(*this)) {}

LibftdiDriver::~LibftdiDriver() = default;

ftdi_context* LibftdiDriver::new_context() { return ftdi_new(); }

FT_STATUS LibftdiDriver::create_device_info_list(std::uint32_t& count) {
  return impl_->build_list(ids_, count);
}

FT_STATUS LibftdiDriver::get_device_info_detail(std::uint32_t index, FT_Device_Info_Node& detail) {
  if (index >= impl_->list.size()) return FT_DEVICE_NOT_FOUND;
  const Impl::Listed& d = impl_->list[index];
  const FtHandle handle = impl_->handle_of(d.dev);
  detail.Flags = detail_flags(handle != 0, d.chip, d.speed);
  detail.Type = d2xx_device_type(d.chip);
  detail.ID = d2xx_device_id(d.id);
  detail.LocId = d2xx_location_id(d.bus, d.ports);
  copy_to_field(detail.SerialNumber, sizeof detail.SerialNumber, d.serial);
  copy_to_field(detail.Description, sizeof detail.Description, d.description);
  detail.ftHandle = handle;
  return FT_OK;
}

FT_STATUS LibftdiDriver::open(std::uint32_t index, FtHandle& handle) {
  if (!impl_->listed_once) {
    // D2XX opens by index without a list built first; so do we.
    std::uint32_t count = 0;
    const FT_STATUS st = create_device_info_list(count);
    if (st != FT_OK) return st;
  }
  if (index >= impl_->list.size()) return FT_DEVICE_NOT_FOUND;
  const Impl::Listed& d = impl_->list[index];
  if (impl_->handle_of(d.dev)) return FT_DEVICE_NOT_OPENED;  // D2XX refuses a second open

  ftdi_context* ftdi = new_context();
  if (!ftdi) return FT_INSUFFICIENT_RESOURCES;
  // ftdi_usb_open_dev detaches the kernel's serial driver (ftdi_sio) itself.
  const int rc = ftdi_usb_open_dev(ftdi, d.dev);
  if (rc < 0) {
    const bool denied = (rc == -4 || rc == -8) && open_not_permitted(d.dev);
    report("cannot open the USB device \"" + d.description + "\" at " + port_path_text(d.bus, d.ports) +
           " (" + (denied ? Impl::permission_text(d) : std::string(ftdi_get_error_string(ftdi)) +
                                                            "; see docs/installing.md") +
           ")",
           denied ? NoticeKind::DeviceAccess : NoticeKind::General, denied ? Impl::permission_hint(d) : "");
    ftdi_free(ftdi);  // also closes what the failed open left behind
    return status_from_libftdi(LibftdiCall::OpenDev, rc);
  }
  ftdi_write_data_set_chunksize(ftdi, kWriteChunk);

  Impl::Open o;
  o.ftdi = ftdi;
  o.dev = libusb_ref_device(d.dev);
  o.description = d.description;
  o.serial = d.serial;
  if (d.chip == FtdiChip::FT232H) {
    // The card's data path and its reset and power lines depend on two EEPROM
    // settings the program cannot make; say so when they are wrong.
    o.chip_problem = orx::chip_configuration_problem(d.description, read_chip_eeprom(ftdi));
    const std::string where = port_path_text(d.bus, d.ports) + " " + d.serial;
    if (!o.chip_problem.empty() && impl_->chip_warned.insert(where).second)
      report(o.chip_problem, NoticeKind::ChipSettings,
             "Check the EEPROM of the USB chip of " + d.description +
                 ": port A 245 FIFO, C5, C6, C8 and C9 IOMODE.");
  }
  handle = impl_->next_handle++;
  impl_->open.emplace(handle, std::move(o));
  return FT_OK;
}

FT_STATUS LibftdiDriver::close(FtHandle handle) {
  auto it = impl_->open.find(handle);
  if (it == impl_->open.end()) return FT_INVALID_HANDLE;
  Impl::Open& o = it->second;
  const int rc = ftdi_usb_close(o.ftdi);
  ftdi_free(o.ftdi);
  libusb_unref_device(o.dev);
  impl_->open.erase(it);
  // The handle is gone either way, as with D2XX.
  return status_from_libftdi(LibftdiCall::Close, rc);
}

FT_STATUS LibftdiDriver::get_bit_mode(FtHandle handle, std::uint8_t& pins) {
  Impl::Open* o = impl_->find(handle);
  if (!o) return FT_INVALID_HANDLE;
  unsigned char value = 0;
  const int rc = ftdi_read_pins(o->ftdi, &value);
  if (rc == 0) pins = value;
  return status_from_libftdi(LibftdiCall::ReadPins, rc);
}

FT_STATUS LibftdiDriver::set_bit_mode(FtHandle handle, std::uint8_t mask, std::uint8_t mode) {
  Impl::Open* o = impl_->find(handle);
  if (!o) return FT_INVALID_HANDLE;
  return status_from_libftdi(LibftdiCall::SetBitmode, ftdi_set_bitmode(o->ftdi, mask, mode));
}

namespace {

// One bulk transfer of a write, queued on the OUT endpoint.
struct QueuedTransfer {
  libusb_transfer* transfer = nullptr;
  int done = 0;  // set by the callback
};

void LIBUSB_CALL transfer_done(libusb_transfer* transfer) {
  static_cast<QueuedTransfer*>(transfer->user_data)->done = 1;
}

// Runs the device's libusb events until `q` has completed. libusb ends every
// transfer by its timeout; the bound here only keeps a transfer that never
// completes, even cancelled, from holding the program.
bool wait_for(libusb_context* ctx, QueuedTransfer& q, std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  bool cancelled = false;
  while (!q.done) {
    timeval tv{0, 100000};
    libusb_handle_events_timeout_completed(ctx, &tv, &q.done);
    if (q.done) break;
    if (std::chrono::steady_clock::now() < deadline) continue;
    if (cancelled) return false;
    libusb_cancel_transfer(q.transfer);
    cancelled = true;
  }
  return true;
}

}  // namespace

FT_STATUS LibftdiDriver::write(FtHandle handle, const std::uint8_t* data, std::uint32_t count,
                               std::uint32_t& written) {
  written = 0;
  Impl::Open* o = impl_->find(handle);
  if (!o) return FT_INVALID_HANDLE;
  if (count > 0 && !data) return FT_INVALID_PARAMETER;
  if (count == 0) return FT_OK;
  ftdi_context* ftdi = o->ftdi;
  // Transfers of up to kWriteChunk bytes, kWritesInFlight of them queued at
  // once. They complete in order, so the bytes counted as written are always
  // the start of the buffer, up to the first transfer that came short.
  std::deque<QueuedTransfer*> queued;
  std::vector<std::unique_ptr<QueuedTransfer>> slots;
  std::vector<QueuedTransfer*> idle;
  for (unsigned i = 0; i < kWritesInFlight; ++i) {
    auto q = std::make_unique<QueuedTransfer>();
    q->transfer = libusb_alloc_transfer(0);
    if (!q->transfer) break;
    idle.push_back(q.get());
    slots.push_back(std::move(q));
  }
  if (idle.empty()) return FT_INSUFFICIENT_RESOURCES;

  bool refused = false;       // a transfer could not be submitted
  bool failed = false;        // a transfer came short: the rest only drains
  std::uint32_t handed = 0;   // bytes given to transfers so far
  const auto submit_next = [&] {
    QueuedTransfer* q = idle.back();
    const std::uint32_t n = std::min(count - handed, kWriteChunk);
    // libusb takes a non-const buffer; it only reads an OUT transfer's.
    libusb_fill_bulk_transfer(q->transfer, ftdi->usb_dev, static_cast<unsigned char>(ftdi->in_ep),
                              const_cast<std::uint8_t*>(data + handed), static_cast<int>(n), transfer_done, q,
                              static_cast<unsigned>(ftdi->usb_write_timeout));
    q->done = 0;
    if (libusb_submit_transfer(q->transfer) < 0) {
      refused = true;  // the device has gone or refuses: this transfer never started
      return;
    }
    idle.pop_back();
    handed += n;
    queued.push_back(q);
  };
  while (!refused && handed < count && !idle.empty()) submit_next();

  // The device was opened from the listing context's device, so its events
  // run there, not in the open context of its own.
  libusb_context* events = impl_->bus->usb_ctx;
  const std::chrono::milliseconds bound(ftdi->usb_write_timeout + 2000);
  bool stuck = false;
  while (!queued.empty()) {
    QueuedTransfer* head = queued.front();
    if (!wait_for(events, *head, bound)) {
      // libusb still owns the transfers that never completed: leave them.
      stuck = true;
      failed = true;
      break;
    }
    queued.pop_front();
    idle.push_back(head);
    const libusb_transfer* t = head->transfer;
    if (failed) continue;
    written += static_cast<std::uint32_t>(t->actual_length);
    if (t->status != LIBUSB_TRANSFER_COMPLETED || t->actual_length != t->length) {
      failed = true;  // timed out, stalled, or the device went away
      for (QueuedTransfer* q : queued) libusb_cancel_transfer(q->transfer);
      continue;
    }
    if (!refused && handed < count) submit_next();
  }
  if (stuck) {
    for (auto& q : slots) q.release();  // NOLINT: deliberately leaked, see above
  } else {
    for (auto& q : slots) libusb_free_transfer(q->transfer);
  }
  return failed || refused ? FT_IO_ERROR : FT_OK;
}

FT_STATUS LibftdiDriver::read(FtHandle handle, std::uint8_t* data, std::uint32_t count,
                              std::uint32_t& got) {
  got = 0;
  Impl::Open* o = impl_->find(handle);
  if (!o) return FT_INVALID_HANDLE;
  if (count > 0 && !data) return FT_INVALID_PARAMETER;
  while (got < count && !o->pending.empty()) {
    data[got++] = o->pending.front();
    o->pending.pop_front();
  }
  BoundedReads reads(o->ftdi, read_wait_);
  while (got < count) {
    const std::uint32_t want = std::min<std::uint32_t>(count - got, INT_MAX);
    const int rc = reads.read(data + got, static_cast<int>(want));
    if (rc < 0) return status_from_libftdi(LibftdiCall::ReadData, rc);
    got += static_cast<std::uint32_t>(rc);
    if (got == count) break;
    // D2XX would answer FT_OK with a short count here, and the card library
    // does not look at the count: a missing answer must show in the status.
    if (reads.expired()) return FT_IO_ERROR;
    // An empty read already waited for the chip's latency timer; this only
    // guards against a chip that answers at once with nothing.
    if (rc == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return FT_OK;
}

FT_STATUS LibftdiDriver::get_status(FtHandle handle, std::uint32_t& rx, std::uint32_t& tx,
                                    std::uint32_t& event) {
  Impl::Open* o = impl_->find(handle);
  if (!o) return FT_INVALID_HANDLE;
  // Move what the chip holds to the host, the way D2XX's driver keeps polling;
  // bounded so a chip that never stops sending cannot keep us here.
  constexpr std::size_t kMaxPending = 1u << 20;
  std::uint8_t buf[4096];
  BoundedReads reads(o->ftdi, read_wait_);
  while (o->pending.size() < kMaxPending) {
    const int rc = reads.read(buf, sizeof buf);
    if (rc < 0) return status_from_libftdi(LibftdiCall::ReadData, rc);
    o->pending.insert(o->pending.end(), buf, buf + rc);
    if (rc < static_cast<int>(sizeof buf) || reads.expired()) break;
  }
  rx = static_cast<std::uint32_t>(o->pending.size() + o->ftdi->readbuffer_remaining);
  tx = 0;
  event = 0;
  return FT_OK;
}

std::string LibftdiDriver::chip_configuration_problem(FtHandle handle) const {
  const Impl::Open* o = impl_->find(handle);
  return o ? o->chip_problem : std::string();
}

std::unique_ptr<FtdiDriver> make_libftdi_driver() {
  const char* text = std::getenv("ORX_USB_IDS");
  UsbIdList extra = parse_usb_ids(text ? text : "");
  for (const std::string& problem : extra.problems) report(problem);
  return std::make_unique<LibftdiDriver>(searched_usb_ids(extra.ids));
}

}  // namespace orx
