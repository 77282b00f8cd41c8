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

void report(const std::string& message) { std::fprintf(stderr, "orx2500: %s\n", message.c_str()); }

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
  std::set<std::string> warned;  // devices whose strings we could not read, reported once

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
      if (warned.insert(where).second)
        report("cannot read the description of the USB device at " + where + " (" +
               ftdi_get_error_string(bus) + "); see docs/installing.md about device permissions");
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
    report("cannot open the USB device \"" + d.description + "\" at " +
           port_path_text(d.bus, d.ports) + " (" + ftdi_get_error_string(ftdi) +
           "); see docs/installing.md");
    ftdi_free(ftdi);  // also closes what the failed open left behind
    return status_from_libftdi(LibftdiCall::OpenDev, rc);
  }
  ftdi_write_data_set_chunksize(ftdi, kWriteChunk);

  Impl::Open o;
  o.ftdi = ftdi;
  o.dev = libusb_ref_device(d.dev);
  o.description = d.description;
  o.serial = d.serial;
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

FT_STATUS LibftdiDriver::write(FtHandle handle, const std::uint8_t* data, std::uint32_t count,
                               std::uint32_t& written) {
  written = 0;
  Impl::Open* o = impl_->find(handle);
  if (!o) return FT_INVALID_HANDLE;
  if (count > 0 && !data) return FT_INVALID_PARAMETER;
  // Pieces of one chunk each, so a failure still tells how much went out.
  while (written < count) {
    const std::uint32_t piece = std::min(count - written, kWriteChunk);
    const int rc = ftdi_write_data(o->ftdi, data + written, static_cast<int>(piece));
    if (rc < 0) return status_from_libftdi(LibftdiCall::WriteData, rc);
    written += static_cast<std::uint32_t>(rc);
    if (static_cast<std::uint32_t>(rc) < piece) return FT_IO_ERROR;
  }
  return FT_OK;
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
  const auto deadline = std::chrono::steady_clock::now() + read_wait_;
  while (got < count) {
    const std::uint32_t want = std::min<std::uint32_t>(count - got, INT_MAX);
    const int rc = ftdi_read_data(o->ftdi, data + got, static_cast<int>(want));
    if (rc < 0) return status_from_libftdi(LibftdiCall::ReadData, rc);
    got += static_cast<std::uint32_t>(rc);
    if (got == count) break;
    // D2XX would answer FT_OK with a short count here, and the card library
    // does not look at the count: a missing answer must show in the status.
    if (std::chrono::steady_clock::now() >= deadline) return FT_IO_ERROR;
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
  while (o->pending.size() < kMaxPending) {
    const int rc = ftdi_read_data(o->ftdi, buf, sizeof buf);
    if (rc < 0) return status_from_libftdi(LibftdiCall::ReadData, rc);
    o->pending.insert(o->pending.end(), buf, buf + rc);
    if (rc < static_cast<int>(sizeof buf)) break;
  }
  rx = static_cast<std::uint32_t>(o->pending.size() + o->ftdi->readbuffer_remaining);
  tx = 0;
  event = 0;
  return FT_OK;
}

std::unique_ptr<FtdiDriver> make_libftdi_driver() {
  const char* text = std::getenv("ORX_USB_IDS");
  UsbIdList extra = parse_usb_ids(text ? text : "");
  for (const std::string& problem : extra.problems) report(problem);
  return std::make_unique<LibftdiDriver>(searched_usb_ids(extra.ids));
}

}  // namespace orx
