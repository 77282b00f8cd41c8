// The libftdi backend's device side: the list of FTDI devices on the bus,
// their detail records, opening and closing, and what happens to the handle
// of a device that leaves the bus. The write path is in libftdi_write.cpp,
// reads, the queue status and the bit modes in libftdi_read.cpp.
#include <ftdi.h>
#include <libusb.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <tuple>

#include "common/notice.h"
#include "common/user_docs.h"
#include "usb/chip_profile.h"
#include "usb/libftdi_impl.h"

namespace orx {

namespace {

void report(const std::string& message, NoticeKind kind = NoticeKind::General, std::string hint = {}) {
  send_notice(Notice{kind, message, std::move(hint)});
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

// ---------------------------------------------------------------------------

LibftdiDriver::Impl::~Impl() {
  for (auto& [handle, o] : open) {
    if (o.gone()) continue;
    ftdi_usb_close(o.ftdi);
    free_device_context(o.ftdi);
    libusb_unref_device(o.dev);
  }
  release_list();
  if (bus) ftdi_free(bus);
}

bool LibftdiDriver::Impl::start() {
  if (bus) return true;
  bus = owner.new_context();
  if (!bus && !no_usb_reported) {
    no_usb_reported = true;
    report("USB is not available (libusb could not start); no real cards can be found");
  }
  return bus != nullptr;
}

void LibftdiDriver::Impl::release_list() {
  for (Listed& d : list) libusb_unref_device(d.dev);
  list.clear();
}

LibftdiDriver::Impl::Open* LibftdiDriver::Impl::open_of(libusb_device* dev) {
  for (auto& [handle, o] : open)
    if (o.dev == dev && !o.gone()) return &o;
  return nullptr;
}

FtHandle LibftdiDriver::Impl::handle_of(libusb_device* dev) const {
  for (const auto& [handle, o] : open)
    if (o.dev == dev && !o.gone()) return handle;
  return 0;
}

LibftdiDriver::Impl::Open* LibftdiDriver::Impl::find(FtHandle handle) {
  auto it = open.find(handle);
  return it == open.end() ? nullptr : &it->second;
}

const LibftdiDriver::Impl::Open* LibftdiDriver::Impl::find(FtHandle handle) const {
  auto it = open.find(handle);
  return it == open.end() ? nullptr : &it->second;
}

LibftdiDriver::Impl::Open* LibftdiDriver::Impl::usable(FtHandle handle, FT_STATUS& refused) {
  Open* o = find(handle);
  refused = !o ? FT_INVALID_HANDLE : o->gone() ? kDeviceGone : FT_OK;
  return refused == FT_OK ? o : nullptr;
}

// The ids of a device the udev rule does not name ("1d50:6018"); empty for FTDI's own.
std::string LibftdiDriver::Impl::ids_without_rule(const Listed& d) {
  const auto& defaults = default_usb_ids();
  if (std::find(defaults.begin(), defaults.end(), d.id) != defaults.end()) return {};
  char id[16];
  std::snprintf(id, sizeof id, "%04x:%04x", unsigned{d.id.vendor}, unsigned{d.id.product});
  return id;
}

// Why a device may not be opened, and the way out.
std::string LibftdiDriver::Impl::permission_text(const Listed& d) {
  std::string text = "no permission to open " + device_node(d.bus, d.address) +
                     "; install the udev rule 60-orx2500.rules, reload the rules and replug the card";
  const std::string id = ids_without_rule(d);
  if (!id.empty()) text += ", with a rule line of its own for " + id;
  return text + " (see " + user_doc("troubleshooting.md") + ")";
}

// The same in a few words, for a status line.
std::string LibftdiDriver::Impl::permission_hint(const Listed& d) {
  const std::string id = ids_without_rule(d);
  return "No access to " + device_node(d.bus, d.address) + ": " +
         (id.empty() ? "install" : "add " + id + " to") + " the udev rule 60-orx2500.rules and replug the card.";
}

void LibftdiDriver::Impl::read_strings(Listed& d) {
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
                                              "; see " + user_doc("troubleshooting.md") + " about device permissions";
      report("cannot read the description of the USB device at " + where + " (" + reason + ")",
             denied ? NoticeKind::DeviceAccess : NoticeKind::General, denied ? permission_hint(d) : "");
    }
  }
}

FT_STATUS LibftdiDriver::Impl::build_list(const std::vector<UsbId>& ids, std::uint32_t& count) {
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
  // An open device missing from the list has left the bus: its handle lets go
  // of what the device held now, also when the card's close never reaches it
  // (the card library answers "no cards" before it calls FT_Close).
  std::vector<FtHandle> left;
  for (const auto& entry : open) {
    // A named reference, not a structured binding: clang before 16 cannot
    // capture a binding in the lambda below.
    const auto& o = entry.second;
    if (!o.gone() && std::none_of(found.begin(), found.end(), [&](const Listed& d) { return d.dev == o.dev; }))
      left.push_back(entry.first);
  }
  for (FtHandle handle : left) release_gone(handle);
  for (Listed& d : found) read_strings(d);

  list = std::move(found);
  count = static_cast<std::uint32_t>(list.size());
  return FT_OK;
}

ftdi_context* LibftdiDriver::Impl::new_device_context() {
  // libftdi starts a libusb context of its own in every ftdi_context. A device
  // opened from the bus's list belongs to the bus's context, which is where its
  // transfers and events run: the new one is ended at once.
  ftdi_context* ftdi = ftdi_new();
  if (!ftdi) return nullptr;
  libusb_exit(ftdi->usb_ctx);
  ftdi->usb_ctx = bus->usb_ctx;
  return ftdi;
}

void free_device_context(ftdi_context* ftdi) {
  ftdi->usb_ctx = nullptr;  // the bus's, which ftdi_free would end
  ftdi_free(ftdi);
}

bool LibftdiDriver::Impl::left_the_bus(FtHandle handle, int libusb_code) {
  Open* o = find(handle);
  if (!o) return false;
  if (o->gone()) return true;
  if (libusb_code != LIBUSB_ERROR_NO_DEVICE) {
    // libftdi reports most failures as -1; ask the device itself. A device
    // that is still there answers GET_STATUS (or at worst times out); usbfs
    // answers ENODEV for one that left.
    unsigned char status[2];
    constexpr auto kDeviceToHost =
        static_cast<std::uint8_t>(int{LIBUSB_ENDPOINT_IN} | int{LIBUSB_REQUEST_TYPE_STANDARD} | int{LIBUSB_RECIPIENT_DEVICE});
    const int rc = libusb_control_transfer(o->ftdi->usb_dev, kDeviceToHost, LIBUSB_REQUEST_GET_STATUS, 0, 0, status,
                                           sizeof status, 200);
    if (rc != LIBUSB_ERROR_NO_DEVICE) return false;
  }
  release_gone(handle);
  return true;
}

void LibftdiDriver::Impl::release_gone(FtHandle handle) {
  Open* o = find(handle);
  if (!o || o->gone()) return;
  // The interface release fails on a vanished device; the file descriptor
  // and the handle go all the same.
  ftdi_usb_close(o->ftdi);
  free_device_context(o->ftdi);
  o->ftdi = nullptr;
  libusb_unref_device(o->dev);
  o->dev = nullptr;
  std::deque<std::uint8_t>().swap(o->pending);
  gone_handles.push_back(handle);
  if (gone_handles.size() > kGoneKept) {
    // A card that is never closed: forget the oldest such handle. (Calls on
    // it then answer FT_INVALID_HANDLE.)
    open.erase(gone_handles.front());
    gone_handles.pop_front();
  }
}

LibftdiDriver::LibftdiDriver(std::vector<UsbId> ids, std::chrono::milliseconds read_wait,
                             std::chrono::milliseconds write_limit)
    : ids_(std::move(ids)),
      read_wait_(read_wait),
      write_limit_(write_limit),
      impl_(std::make_unique<Impl>(*this)) {}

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

  ftdi_context* ftdi = impl_->new_device_context();
  if (!ftdi) return FT_INSUFFICIENT_RESOURCES;
  // ftdi_usb_open_dev detaches the kernel's serial driver (ftdi_sio) itself.
  const int rc = ftdi_usb_open_dev(ftdi, d.dev);
  if (rc < 0) {
    const bool denied = (rc == -4 || rc == -8) && open_not_permitted(d.dev);
    report("cannot open the USB device \"" + d.description + "\" at " + port_path_text(d.bus, d.ports) +
           " (" + (denied ? Impl::permission_text(d) : std::string(ftdi_get_error_string(ftdi)) +
                                                            "; see " + user_doc("troubleshooting.md")) +
               ")",
           denied ? NoticeKind::DeviceAccess : NoticeKind::General, denied ? Impl::permission_hint(d) : "");
    free_device_context(ftdi);  // also closes what the failed open left behind
    return status_from_libftdi(LibftdiCall::OpenDev, rc);
  }

  Impl::Open o;
  o.ftdi = ftdi;
  o.dev = libusb_ref_device(d.dev);
  o.description = d.description;
  o.serial = d.serial;
  if (static_cast<int>(d.chip) == CARD_CHIP.libftdi_type) {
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
  if (o.gone()) {
    std::erase(impl_->gone_handles, handle);
    impl_->open.erase(it);
    return kDeviceGone;
  }
  // What ftdi_usb_close does, keeping libusb's answer: the interface release
  // is what fails when the device has left the bus.
  const int rc = libusb_release_interface(o.ftdi->usb_dev, o.ftdi->interface);
  libusb_close(o.ftdi->usb_dev);
  o.ftdi->usb_dev = nullptr;
  free_device_context(o.ftdi);
  libusb_unref_device(o.dev);
  impl_->open.erase(it);
  // The handle is gone either way, as with D2XX.
  if (rc == LIBUSB_ERROR_NO_DEVICE) return kDeviceGone;
  return rc < 0 ? status_from_libftdi(LibftdiCall::Close, -1) : FT_OK;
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
