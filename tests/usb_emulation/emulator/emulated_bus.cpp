/*
 * Stands in for the kernel side of usbfs on a umockdev testbed, so that libusb in the same process
 * or a child drives modelled FTDI chips. Ioctls on a device node arrive in handle(), which first
 * calls advance() to bring the chip up to the present, then answers. Submitted URBs wait in urbs_
 * in order of arrival; advance() and fill_out() move OUT bytes into the chip at its drain rate,
 * and reap() hands finished URBs back. No timer runs: time passes for a device when an ioctl or a
 * test's call reaches advance(). The device's mutex guards this state, and the private helpers
 * expect their caller to hold it. EmulatedBus creates the testbed, plugs and removes devices, and
 * needs the process to have been restarted under umockdev's preload library.
 */
#include "tests/usb_emulation/emulator/emulated_bus.h"

#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <unistd.h>
#include <sys/stat.h>
#include <umockdev.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "simulator/sim_dump.h"

extern char** environ;

namespace orx::emulation {

namespace {

using Clock = std::chrono::steady_clock;

// Without the leading "/sys", as umockdev's "P:" lines want it; sysfs_path() puts it in front. A
// device on port 2 lives at this path plus "/1-2".
constexpr const char* HUB_SYSFS = "/devices/pci0000:00/0000:00:14.0/usb1";

// What a current kernel reports for a high-speed host controller; one
// without scatter-gather lacks that bit.
std::uint32_t usbfs_capabilities(const HostController& host) {
  // USBDEVFS_CAP_REAP_AFTER_DISCONNECT is a promise that handle() keeps by serving reaps before it
  // looks at unplugged_.
  std::uint32_t caps = USBDEVFS_CAP_ZERO_PACKET | USBDEVFS_CAP_BULK_CONTINUATION | USBDEVFS_CAP_NO_PACKET_SIZE_LIM |
                       USBDEVFS_CAP_REAP_AFTER_DISCONNECT;
  if (host.scatter_gather) caps |= USBDEVFS_CAP_BULK_SCATTER_GATHER;
  return caps;
}

double ms_between(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// Callers divide by a drain rate only after checking that it is finite and above zero: an infinite
// number of seconds does not fit the clock's integer ticks.
std::chrono::steady_clock::duration seconds(double s) {
  return std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(s));
}

std::string hex(const std::vector<std::uint8_t>& bytes) {
  std::string s;
  char b[3];
  for (std::uint8_t x : bytes) {
    std::snprintf(b, sizeof b, "%02x", x);
    s += b;
  }
  return s;
}

// Pads as the kernel does in device node names: 7 gives "007", while a number with more digits is
// not cut.
std::string three_digits(int n) {
  char b[16];
  std::snprintf(b, sizeof b, "%03d", n);
  return b;
}

std::string hex4(unsigned n) {
  char b[8];
  std::snprintf(b, sizeof b, "%04x", n);
  return b;
}

// One device in umockdev's text form: sysfs path, device node, udev
// properties, sysfs attributes, and the binary descriptors.
std::string device_record(const std::string& sysfs, int address, const std::string& speed,
                          const std::vector<std::uint8_t>& descriptors, std::uint16_t vendor,
                          std::uint16_t product, std::uint16_t bcd) {
  const std::string node = "bus/usb/001/" + three_digits(address);
  std::string r;
  r += "P: " + sysfs + "\n";
  r += "N: " + node + "\n";
  r += "E: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nE: DRIVER=usb\n";
  r += "E: BUSNUM=001\nE: DEVNUM=" + three_digits(address) + "\n";
  r += "E: DEVNAME=/dev/" + node + "\n";
  r += "E: PRODUCT=" + hex4(vendor) + "/" + hex4(product) + "/" + hex4(bcd) + "\n";
  // The attribute value ends in a backslash and an n, umockdev's escape for the newline that sysfs
  // files end with; the real newline after it ends the record's line.
  r += "A: busnum=1\\n\n";
  r += "A: devnum=" + std::to_string(address) + "\\n\n";
  r += "A: speed=" + speed + "\\n\n";
  r += "A: bConfigurationValue=1\\n\n";
  r += "A: idVendor=" + hex4(vendor) + "\\n\n";
  r += "A: idProduct=" + hex4(product) + "\\n\n";
  r += "H: descriptors=" + hex(descriptors) + "\n";
  return r;
}

}  // namespace

// A URB as the device holds it from submit to reap.
struct EmulatedDevice::Urb {
  // A reference this URB owns and drops in its destructor, so erasing the URB from urbs_ by
  // whatever path also releases the client's data.
  UMockdevIoctlData* data = nullptr;  // the client's struct usbdevfs_urb, buffer resolved
  UMockdevIoctlClient* client = nullptr;
  // Where the usbdevfs_urb lies in the client's memory. USBDEVFS_DISCARDURB names the URB by this
  // address, so discard() compares it together with the client.
  unsigned long client_addr = 0;
  std::uint8_t type = 0;
  std::uint8_t endpoint = 0;
  int length = 0;
  Clock::time_point submitted;
  // Set once the outcome is settled. The URB still stays in urbs_ until the client reaps it, so
  // loops over waiting bytes must skip it.
  bool done = false;
  bool stuck = false;  // discarded, and the host controller never gives it back
  int status = 0;
  int actual = 0;      // bulk OUT: the bytes the chip has taken so far
  std::vector<std::uint8_t> in_data;  // written into the buffer at reap

  bool bulk_in() const { return type == USBDEVFS_URB_TYPE_BULK && (endpoint & 0x80); }
  bool bulk_out() const { return type == USBDEVFS_URB_TYPE_BULK && !(endpoint & 0x80); }
  usbdevfs_urb* urb() const { return reinterpret_cast<usbdevfs_urb*>(data->data); }
  const std::uint8_t* bytes() const { return static_cast<const std::uint8_t*>(urb()->buffer); }
  ~Urb() {
    if (data) g_object_unref(data);
  }
};

// The chip and the kernel driver's name come from profile_, because the parameter has been moved
// from by then. advanced_to_ starts at the present, so that the first advance() owes the far side
// nothing for earlier time.
EmulatedDevice::EmulatedDevice(DeviceProfile profile, int port, int address, HostController host)
    : profile_(std::move(profile)),
      port_(port),
      address_(address),
      host_(host),
      chip_(profile_),
      kernel_driver_(profile_.kernel_driver),
      advanced_to_(Clock::now()) {
  handler_ = umockdev_ioctl_base_new();
  g_signal_connect(handler_, "handle-ioctl", G_CALLBACK(&EmulatedDevice::on_ioctl), this);
  g_signal_connect(handler_, "client-vanished", G_CALLBACK(&EmulatedDevice::on_client_vanished), this);
}

EmulatedDevice::~EmulatedDevice() {
  // No call reaches this object any more; one still running ends first.
  g_signal_handlers_disconnect_by_data(handler_, this);
  {
    // Taking the lock waits for a handler that was already running when the signals were
    // disconnected. The URBs drop their data here, before the handler itself is released.
    std::lock_guard lock(mutex_);
    urbs_.clear();
  }
  g_object_unref(handler_);
}

std::string EmulatedDevice::devnode() const { return "/dev/bus/usb/001/" + three_digits(address_); }

std::string EmulatedDevice::sysfs_path() const {
  return std::string("/sys") + HUB_SYSFS + "/1-" + std::to_string(port_);
}

// Advances first, so `look` sees the bytes that have gone by now and not the state at the last
// ioctl. `look` runs under the lock: ioctls on this device wait until it returns.
void EmulatedDevice::inspect(const std::function<void(const Ft232hModel&)>& look) {
  std::lock_guard lock(mutex_);
  advance(Clock::now());
  look(chip_);
}

// Nobody has to be woken: a pending IN URB finds these bytes at the client's next reap, when
// finish_in_urb() asks the chip.
void EmulatedDevice::queue_upstream(const std::vector<std::uint8_t>& bytes) {
  std::lock_guard lock(mutex_);
  chip_.queue_upstream(bytes);
}

void EmulatedDevice::set_card_pace(double bytes_per_second) {
  std::lock_guard lock(mutex_);
  advance(Clock::now());  // what went at the old pace went
  chip_.set_card_pace(bytes_per_second);
  // Lets the new pace act at once. If the chip's drain rate is now infinite, the waiting bytes go
  // in this call instead of at the next ioctl.
  advance(Clock::now());
}

// Counts from what the FIFO has passed so far: with 5000 bytes gone and `bytes` 1000 the stop lies
// at 6000. With 0 the card stops before this call returns.
void EmulatedDevice::stop_card_after(std::uint64_t bytes) {
  std::lock_guard lock(mutex_);
  advance(Clock::now());
  stop_armed_ = true;
  stop_at_ = chip_.fifo_bytes() + bytes;
  stop_card_if_due();
}

// Cuts a drain so that it ends exactly at the stop. With the stop at 6000 and 5200 bytes gone, a
// drain of 5000 becomes 800. At or past the stop the answer is 0, as the unsigned difference would
// wrap.
std::uint64_t EmulatedDevice::until_card_stops(std::uint64_t drain) {
  if (!stop_armed_ || !chip_.drains_to_card()) return drain;
  const std::uint64_t got = chip_.fifo_bytes();
  return std::min(drain, got >= stop_at_ ? 0 : stop_at_ - got);
}

// Disarms as it stops the card, so a pace set afterwards holds and is not put back to 0 by the
// next advance().
void EmulatedDevice::stop_card_if_due() {
  if (stop_armed_ && chip_.fifo_bytes() >= stop_at_) {
    stop_armed_ = false;
    chip_.set_card_pace(0);
  }
}

// The span runs from the first OUT submit to the moment the last byte left. While bytes are still
// under way that moment is projected from the present rate, so a caller need not wait for the pipe
// to empty.
UrbStats EmulatedDevice::urb_stats() {
  std::lock_guard lock(mutex_);
  advance(Clock::now());
  UrbStats s = stats_;
  if (out_seen_) {
    Clock::time_point end = advanced_to_;
    if (pipe_empty_) {
      end = empty_since_;
    } else {
      const std::uint64_t left = chip_.out_buffered() + out_waiting();
      const double rate = chip_.out_drain_rate();
      // With 3000 bytes left, no carry and 1,000,000 bytes/s the end lies 3 ms after advanced_to_.
      // The carry is the part of a byte already earned, so it shortens the rest. At a rate of zero
      // or infinity the end stays at advanced_to_.
      if (rate > 0 && std::isfinite(rate)) end += seconds((static_cast<double>(left) - drain_carry_) / rate);
    }
    s.span_ms = ms_between(first_out_submit_, end);
  }
  return s;
}

void EmulatedDevice::clear_urb_stats() {
  std::lock_guard lock(mutex_);
  stats_ = UrbStats{};
  // The next OUT URB then starts a new span, and the pause before it is not counted as idle time.
  out_seen_ = false;
}

bool EmulatedDevice::claimed() const {
  std::lock_guard lock(mutex_);
  return !claims_.empty();
}

std::string EmulatedDevice::kernel_driver() const {
  std::lock_guard lock(mutex_);
  return kernel_driver_;
}

// Arms a countdown that fill_out() runs down as the chip takes OUT bytes. With 0 the device goes
// at once, even when no URB is waiting.
void EmulatedDevice::unplug_after_out_bytes(std::uint64_t bytes) {
  std::lock_guard lock(mutex_);
  advance(Clock::now());
  unplug_armed_ = true;
  unplug_after_ = bytes;
  if (bytes == 0) vanish();
}

void EmulatedDevice::unplug_now() {
  std::lock_guard lock(mutex_);
  advance(Clock::now());
  vanish();
}

bool EmulatedDevice::unplugged() const {
  std::lock_guard lock(mutex_);
  return unplugged_;
}

void EmulatedDevice::set_in_never_answers(bool never) {
  std::lock_guard lock(mutex_);
  in_never_answers_ = never;
}

void EmulatedDevice::set_discards_ignored(bool ignored) {
  std::lock_guard lock(mutex_);
  discards_ignored_ = ignored;
}

void EmulatedDevice::end_out_short_after(std::uint64_t bytes) {
  std::lock_guard lock(mutex_);
  advance(Clock::now());
  short_armed_ = true;
  short_after_ = bytes;
}

void EmulatedDevice::set_latency_ms(unsigned ms) {
  std::lock_guard lock(mutex_);
  chip_.set_latency_ms(ms);
}

void EmulatedDevice::set_cancel_gap(std::uint64_t bytes) {
  std::lock_guard lock(mutex_);
  cancel_gap_ = bytes;
}

// umockdev calls this with the object given at connect time. TRUE tells it that the ioctl is dealt
// with here; handle() returns true on each of its paths, having completed the client with a result
// or an errno.
int EmulatedDevice::on_ioctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, void* self) {
  return static_cast<EmulatedDevice*>(self)->handle(client) ? TRUE : FALSE;
}

void EmulatedDevice::on_client_vanished(UMockdevIoctlBase*, UMockdevIoctlClient* client, void* self) {
  auto* d = static_cast<EmulatedDevice*>(self);
  std::lock_guard lock(d->mutex_);
  d->drop_client(client);
}

// The bytes the chip would have taken before the close must go in first, since erasing the URBs
// loses them; hence advance() at the top.
void EmulatedDevice::drop_client(UMockdevIoctlClient* client) {
  advance(Clock::now());
  // A closed file descriptor takes its URBs and its claim with it; what the
  // chip has taken stays in the chip.
  std::erase_if(urbs_, [&](const std::unique_ptr<Urb>& u) { return u->client == client; });
  std::erase(claims_, client);
}

// Ends the waiting URBs but leaves them listed with the byte counts they reached, so the client
// can still reap them with ESHUTDOWN. URBs that were already done keep their own status. A second
// call changes nothing.
void EmulatedDevice::vanish() {
  if (unplugged_) return;
  unplugged_ = true;
  // The host controller ends every URB of a vanished device; what went, went.
  for (auto& u : urbs_)
    if (!u->done) {
      u->done = true;
      u->status = -ESHUTDOWN;
    }
}

// Brings the chip from advanced_to_ to `now`. A finite rate drains what the elapsed time has
// earned, an infinite one takes everything, and in each case fill_out() then tops up the buffer.
// Call it before changing anything that affects the rate or the queue, or the time already passed
// is reckoned with the new state.
void EmulatedDevice::advance(Clock::time_point now) {
  if (unplugged_) {
    advanced_to_ = std::max(advanced_to_, now);
    return;
  }
  if (now > advanced_to_) {
    const double rate = chip_.out_drain_rate();
    if (rate > 0 && std::isfinite(rate)) {
      const std::uint64_t buffered = chip_.out_buffered();
      const std::uint64_t waiting = out_waiting();
      // At 1,000,000 bytes/s, 2.5 µs earn 2.5 bytes: 2 go and 0.5 is carried; the next 2.5 µs then
      // earn 3. Without the carry, frequent ioctls would each drop a fraction and the emulated
      // pipe would run slow.
      const double owed = rate * std::chrono::duration<double>(now - advanced_to_).count() + drain_carry_;
      std::uint64_t drain = buffered + waiting;
      if (owed < static_cast<double>(drain)) {
        drain = static_cast<std::uint64_t>(owed);
        drain_carry_ = owed - static_cast<double>(drain);
      } else {
        // Dates the emptying back to when it happened: 100 bytes at 1,000,000 bytes/s are gone
        // after 100 µs, even if the next ioctl comes 5 ms later. submit() measures idle time from
        // this moment. Once set, pipe_empty_ keeps later calls from moving it.
        if (drain > 0 && !pipe_empty_) {
          // The far side took the last byte before now.
          empty_since_ = advanced_to_ + seconds((static_cast<double>(drain) - drain_carry_) / rate);
          pipe_empty_ = true;
        }
        // An empty pipe earns nothing for the time it idles, so the next bytes do not leave early.
        drain_carry_ = 0;
      }
      drain = until_card_stops(drain);
      // The buffer holds the older bytes, so they go first. With 1024 buffered and a drain of
      // 1500, 1024 leave the buffer and 476 pass straight through from the waiting URBs.
      const std::uint64_t from_buffer = std::min(drain, buffered);
      chip_.drain_out(from_buffer);
      fill_out(drain - from_buffer);
      stop_card_if_due();
    } else {
      drain_carry_ = 0;
    }
    advanced_to_ = now;
  }
  // Read again, because stop_card_if_due() may just have set the pace to 0.
  const double rate = chip_.out_drain_rate();
  if (std::isinf(rate)) {
    // A far side that keeps up with anything: every waiting byte goes now.
    const std::uint64_t buffered = chip_.out_buffered();
    const std::uint64_t drain = until_card_stops(buffered + out_waiting());
    const std::uint64_t from_buffer = std::min(drain, buffered);
    chip_.drain_out(from_buffer);
    fill_out(drain - from_buffer);
    stop_card_if_due();
    if (!pipe_empty_ && chip_.out_buffered() == 0 && out_waiting() == 0) {
      pipe_empty_ = true;
      empty_since_ = advanced_to_;
    }
  } else {
    // Needed even when no time has passed: a URB submitted a moment ago still moves into whatever
    // room the buffer has.
    fill_out(0);
  }
}

// Feeds waiting OUT URBs to the chip in submit order. The first `pass_through` bytes go directly
// to the far side, the rest into the buffer. An OUT URB that cannot be finished holds back the
// ones behind it, which keeps the byte order.
void EmulatedDevice::fill_out(std::uint64_t pass_through) {
  // The buffer's room, counting the bytes the far side takes as they come.
  std::uint64_t room = Ft232hModel::kOutBufferSize - std::min(chip_.out_buffered(), Ft232hModel::kOutBufferSize) +
                       pass_through;
  // With 1024 bytes free and 300 passing through, room is 1324. A longer URB with 512-byte packets
  // then gives 1324 / 512 * 512 = 1024 bytes: 300 pass through and 724 enter the buffer.
  const std::uint64_t packet = chip_.max_packet();
  for (auto& u : urbs_) {
    if (!u->bulk_out() || u->done) continue;
    if (u->stuck || unplugged_) break;  // the endpoint waits on it
    const std::uint64_t left = static_cast<std::uint64_t>(u->length - u->actual);
    // Whole packets only; the transfer's last packet may be short.
    std::uint64_t take = left <= room ? left : room / packet * packet;
    bool cut = false;
    // The cut must fall before this URB's end. If 1000 bytes are left to the unplug and the URB
    // has exactly 1000, it completes normally; the countdown is then 0, and the next OUT URB is
    // cut with nothing taken.
    if (unplug_armed_ && take >= unplug_after_ && unplug_after_ < left) {
      take = unplug_after_;
      cut = true;
    }
    bool ends_short = false;
    // A short end is reported as success with fewer bytes than asked for. An unplug falling within
    // the same piece takes precedence. It happens once per arming, and the URBs behind carry on in
    // the same pass.
    if (!cut && short_armed_ && take >= short_after_ && short_after_ < left) {
      take = short_after_;
      ends_short = true;
    }
    const std::uint8_t* at = u->bytes() + u->actual;
    const std::uint64_t through = std::min(take, pass_through);
    chip_.pass_out(at, through);
    chip_.take_out(at + through, take - through);
    pass_through -= through;
    room -= take;
    u->actual += static_cast<int>(take);
    // Both countdowns run across URBs, not per URB; the min() keeps the unsigned counters from
    // wrapping below 0.
    if (unplug_armed_) unplug_after_ -= std::min(unplug_after_, take);
    if (short_armed_) short_after_ -= std::min(short_after_, take);
    if (cut) {
      vanish();
      return;
    }
    if (ends_short) {
      short_armed_ = false;
      u->done = true;
      u->status = 0;
      continue;
    }
    if (u->actual < u->length) break;  // the chip NAKs the rest: the URBs behind wait
    u->done = true;
    u->status = 0;
  }
}

// Bytes behind a stuck URB cannot move, so they are left out; otherwise advance() would reckon
// with a drain that fill_out() cannot deliver.
std::uint64_t EmulatedDevice::out_waiting() const {
  std::uint64_t waiting = 0;
  for (const auto& u : urbs_) {
    if (!u->bulk_out() || u->done) continue;
    if (u->stuck) break;
    waiting += static_cast<std::uint64_t>(u->length - u->actual);
  }
  return waiting;
}

bool EmulatedDevice::handle(UMockdevIoctlClient* client) {
  std::lock_guard lock(mutex_);
  ++stats_.ioctls;
  advance(Clock::now());
  const unsigned long request = umockdev_ioctl_client_get_request(client);
  UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);

  // Has to come before the unplugged check: a client collects the URBs that vanish() ended through
  // these requests.
  if (request == USBDEVFS_REAPURB || request == USBDEVFS_REAPURBNDELAY) {
    reap(client);
    return true;
  }
  if (unplugged_) {
    // Only reaping outlives the device (USBDEVFS_CAP_REAP_AFTER_DISCONNECT).
    umockdev_ioctl_client_complete(client, -1, ENODEV);
    return true;
  }
  switch (request) {
    case USBDEVFS_GET_CAPABILITIES: {
      UMockdevIoctlData* caps = umockdev_ioctl_data_resolve(arg, 0, sizeof(std::uint32_t), nullptr);
      if (caps) {
        *reinterpret_cast<std::uint32_t*>(caps->data) = usbfs_capabilities(host_);
        g_object_unref(caps);
      }
      umockdev_ioctl_client_complete(client, 0, 0);
      return true;
    }
    case USBDEVFS_CLAIMINTERFACE: {
      UMockdevIoctlData* ifno = umockdev_ioctl_data_resolve(arg, 0, sizeof(unsigned), nullptr);
      // Any number but 0 ends in EINVAL below, so an argument that could not be read is refused
      // like an interface the device does not have.
      const unsigned n = ifno ? *reinterpret_cast<unsigned*>(ifno->data) : 99;
      if (ifno) g_object_unref(ifno);
      const bool mine = std::find(claims_.begin(), claims_.end(), client) != claims_.end();
      if (n != 0) {
        umockdev_ioctl_client_complete(client, -1, EINVAL);
      } else if (!kernel_driver_.empty() || (!claims_.empty() && !mine)) {
        umockdev_ioctl_client_complete(client, -1, EBUSY);  // a kernel driver or another program holds it
      } else {
        // A repeated claim by the same client succeeds without a second entry.
        if (!mine) claims_.push_back(client);
        umockdev_ioctl_client_complete(client, 0, 0);
      }
      return true;
    }
    case USBDEVFS_RELEASEINTERFACE:
      std::erase(claims_, client);
      umockdev_ioctl_client_complete(client, 0, 0);
      return true;
    case USBDEVFS_GETDRIVER:
    case USBDEVFS_IOCTL:
      kernel_driver_request(client);
      return true;
    // Accepted without any effect on the chip or the waiting URBs.
    case USBDEVFS_SETCONFIGURATION:
    case USBDEVFS_CLEAR_HALT:
    case USBDEVFS_RESETEP:
      umockdev_ioctl_client_complete(client, 0, 0);
      return true;
    case USBDEVFS_SUBMITURB:
      submit(client);
      return true;
    case USBDEVFS_DISCARDURB:
      discard(client);
      return true;
    default:
      // Names the request on standard error, so a libusb that starts to use another ioctl shows up
      // in the test's output and not just as an ENOTTY inside the library.
      std::fprintf(stderr, "usb emulation: ioctl 0x%lx on %s not emulated\n", request, devnode().c_str());
      umockdev_ioctl_client_complete(client, -1, ENOTTY);
      return true;
  }
}

// kernel_driver_ is empty while no kernel driver is bound. Detaching clears it, which is what lets
// USBDEVFS_CLAIMINTERFACE succeed; attaching restores the profile's name.
void EmulatedDevice::kernel_driver_request(UMockdevIoctlClient* client) {
  const unsigned long request = umockdev_ioctl_client_get_request(client);
  UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
  if (request == USBDEVFS_GETDRIVER) {
    UMockdevIoctlData* d = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_getdriver), nullptr);
    if (!d) {
      umockdev_ioctl_client_complete(client, -1, EFAULT);
      return;
    }
    auto* get = reinterpret_cast<usbdevfs_getdriver*>(d->data);
    // An interface a program claimed is bound to usbfs itself.
    const std::string bound = get->interface != 0 ? "" : !claims_.empty() ? "usbfs" : kernel_driver_;
    if (bound.empty()) {
      g_object_unref(d);
      umockdev_ioctl_client_complete(client, -1, ENODATA);
      return;
    }
    std::snprintf(get->driver, sizeof get->driver, "%s", bound.c_str());
    g_object_unref(d);
    umockdev_ioctl_client_complete(client, 0, 0);
    return;
  }
  // USBDEVFS_IOCTL: what libusb sends to detach and attach kernel drivers.
  UMockdevIoctlData* d = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_ioctl), nullptr);
  if (!d) {
    umockdev_ioctl_client_complete(client, -1, EFAULT);
    return;
  }
  // Copied by value, because the memory behind `d` may be gone after the unref.
  const usbdevfs_ioctl command = *reinterpret_cast<const usbdevfs_ioctl*>(d->data);
  g_object_unref(d);
  if (command.ifno != 0) {
    umockdev_ioctl_client_complete(client, -1, EINVAL);
  } else if (command.ioctl_code == static_cast<int>(USBDEVFS_DISCONNECT)) {
    if (kernel_driver_.empty()) {
      umockdev_ioctl_client_complete(client, -1, ENODATA);
    } else {
      kernel_driver_.clear();
      umockdev_ioctl_client_complete(client, 0, 0);
    }
  } else if (command.ioctl_code == static_cast<int>(USBDEVFS_CONNECT)) {
    // While a program holds a claim the driver stays off, yet the request is still answered with
    // success.
    if (claims_.empty() && kernel_driver_.empty()) kernel_driver_ = profile_.kernel_driver;
    umockdev_ioctl_client_complete(client, 0, 0);
  } else {
    umockdev_ioctl_client_complete(client, -1, ENOTTY);
  }
}

// Completing this ioctl means only that the URB was accepted; its outcome comes at reap. A control
// transfer is answered by the chip on the spot, an OUT URB is taken as far as there is room, and
// an IN URB waits for reap(). On the early returns the unique_ptr releases the data.
void EmulatedDevice::submit(UMockdevIoctlClient* client) {
  UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
  auto u = std::make_unique<Urb>();
  u->data = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_urb), nullptr);
  if (!u->data) {
    umockdev_ioctl_client_complete(client, -1, EFAULT);
    return;
  }
  usbdevfs_urb* urb = u->urb();
  u->client = client;
  u->client_addr = u->data->client_addr;
  u->type = urb->type;
  u->endpoint = urb->endpoint;
  u->length = urb->buffer_length;
  u->submitted = Clock::now();
  if (urb->buffer_length > 0) {
    // The child stays with the URB's data; its pointer now leads to a local copy.
    UMockdevIoctlData* buffer = umockdev_ioctl_data_resolve(u->data, offsetof(usbdevfs_urb, buffer),
                                                            static_cast<gsize>(urb->buffer_length), nullptr);
    if (!buffer) {
      umockdev_ioctl_client_complete(client, -1, EFAULT);
      return;
    }
    g_object_unref(buffer);
  }
  // For a length of 0 nothing was resolved and this is still the client's own pointer, so it must
  // not be read. Control URBs below 8 bytes are refused first, and an empty OUT URB is marked done
  // before fill_out() could see it.
  const std::uint8_t* bytes = u->bytes();

  if (u->type == USBDEVFS_URB_TYPE_CONTROL) {
    ++stats_.control_transfers;
    if (u->length < 8) {
      umockdev_ioctl_client_complete(client, -1, EINVAL);
      return;
    }
    const Ft232hModel::ControlAnswer a = chip_.control(bytes);
    u->done = true;
    if (a.stall) {
      u->status = -EPIPE;
    } else if (bytes[0] & 0x80) {
      // The URB's length includes the 8-byte setup packet, so with a length of 10 at most 2 bytes
      // of the answer fit; the rest is cut off.
      u->in_data = a.data;
      u->in_data.resize(std::min<std::size_t>(a.data.size(), static_cast<std::size_t>(u->length - 8)));
      u->actual = static_cast<int>(u->in_data.size());
    } else {
      u->actual = u->length - 8;
    }
  } else if (u->bulk_out()) {
    stats_.bulk_out_sizes.push_back(static_cast<std::uint32_t>(u->length));
    // The advance() in handle() has already settled whether the pipe ran empty. If it did so at 10
    // ms and this URB comes at 12.5 ms, 2.5 ms of idle time are added.
    if (!out_seen_) {
      out_seen_ = true;
      first_out_submit_ = u->submitted;
    } else if (pipe_empty_ && u->submitted > empty_since_) {
      stats_.idle_ms += ms_between(empty_since_, u->submitted);
    }
    pipe_empty_ = false;
    if (u->length == 0) u->done = true;
  } else if (!u->bulk_in()) {
    umockdev_ioctl_client_complete(client, -1, EINVAL);
    return;
  }
  const bool out = u->bulk_out();
  urbs_.push_back(std::move(u));
  // Counts OUT URBs from submit to reap, so one that is finished but not yet collected still
  // counts.
  std::size_t out_in_flight = 0;
  for (const auto& x : urbs_) out_in_flight += x->bulk_out();
  stats_.max_bulk_out_in_flight = std::max(stats_.max_bulk_out_in_flight, out_in_flight);
  // The chip takes what it has room for at once.
  if (out) advance(Clock::now());
  umockdev_ioctl_client_complete(client, 0, 0);
}

// Decides at reap time whether an IN URB would have been answered by now. With a latency of 16 ms
// and nothing to send, a reap 10 ms after submit finds it pending, and one at 16 ms or later
// completes it.
bool EmulatedDevice::finish_in_urb(Urb& u, bool force) {
  if (u.done) return true;
  if (in_never_answers_ && !force) return false;
  // With nothing to send the chip answers when its latency timer runs out.
  const auto waited = Clock::now() - u.submitted;
  if (!force && !chip_.has_upstream() && waited < std::chrono::milliseconds(chip_.latency_ms())) return false;
  u.in_data = chip_.bulk_in(static_cast<std::size_t>(u.length));
  u.actual = static_cast<int>(u.in_data.size());
  u.status = 0;
  u.done = true;
  return true;
}

// Finished URBs go back first, in submit order. Only when there is none are the client's pending
// IN URBs tried, since nothing else completes them.
void EmulatedDevice::reap(UMockdevIoctlClient* client) {
  Urb* ready = nullptr;
  for (auto& u : urbs_)
    if (u->client == client && u->done) {
      ready = u.get();
      break;
    }
  if (!ready)
    for (auto& u : urbs_)
      if (u->client == client && !u->done && u->bulk_in() && finish_in_urb(*u, false)) {
        ready = u.get();
        break;
      }
  if (!ready) {
    // vanish() has marked the remaining URBs done, so ENODEV appears only after this client has
    // collected its last one.
    umockdev_ioctl_client_complete(client, -1, unplugged_ ? ENODEV : EAGAIN);
    return;
  }
  usbdevfs_urb* urb = ready->urb();
  urb->status = ready->status;
  urb->actual_length = ready->actual;
  if (!ready->in_data.empty()) {
    auto* buffer = static_cast<std::uint8_t*>(urb->buffer);
    // A control buffer starts with the 8-byte setup packet; the answer belongs behind it.
    const std::size_t skip = ready->type == USBDEVFS_URB_TYPE_CONTROL ? 8 : 0;
    std::memcpy(buffer + skip, ready->in_data.data(), ready->in_data.size());
  }
  UMockdevIoctlData* where = umockdev_ioctl_data_resolve(umockdev_ioctl_client_get_arg(client), 0,
                                                         sizeof(void*), nullptr);
  if (where) {
    // The client expects the address of its own URB back, which is how libusb finds the transfer
    // that ended.
    umockdev_ioctl_data_set_ptr(where, 0, ready->data);
    g_object_unref(where);
  }
  umockdev_ioctl_client_complete(client, 0, 0);
  // Comes last, because `ready` and `urb` point into what is freed here.
  std::erase_if(urbs_, [&](const std::unique_ptr<Urb>& u) { return u.get() == ready; });
}

// A stuck OUT URB counts as unfinished too, as it is never marked done by a discard.
bool EmulatedDevice::behind_unfinished_out(const Urb& urb) const {
  for (const auto& u : urbs_) {
    if (u.get() == &urb) return false;
    if (u->bulk_out() && !u->done) return true;
  }
  return false;
}

void EmulatedDevice::discard(UMockdevIoctlClient* client) {
  UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
  // The ioctl's argument is itself the URB's address, so it is compared as a number and not
  // followed.
  const unsigned long addr = *reinterpret_cast<const unsigned long*>(arg->data);
  for (auto& u : urbs_)
    if (u->client == client && u->client_addr == addr && !u->done && !u->stuck) {
      if (u->bulk_out()) ++stats_.bulk_out_discards;
      if (discards_ignored_) {
        // The client is told the discard worked, but an OUT URB left like this blocks the ones
        // behind it until the device is unplugged or the client closes its descriptor.
        u->stuck = true;
      } else {
        if (u->bulk_out() && cancel_gap_ > 0 && u->actual == 0 && behind_unfinished_out(*u)) {
          // The controller moved on to this URB while the one ahead of it
          // still waited: the chip takes its start, behind a gap.
          const std::uint64_t gap = std::min<std::uint64_t>(cancel_gap_, static_cast<std::uint64_t>(u->length));
          chip_.pass_out(u->bytes(), gap);
          u->actual = static_cast<int>(gap);
        }
        // A cancelled URB tells how much of it went: the packets the chip took.
        u->done = true;
        u->status = -ENOENT;
        if (!u->bulk_out()) u->actual = 0;
      }
      umockdev_ioctl_client_complete(client, 0, 0);
      return;
    }
  // Already complete (or unknown): the kernel answers EINVAL and the URB is reaped as it is.
  umockdev_ioctl_client_complete(client, -1, EINVAL);
}

// ---------------------------------------------------------------------------

bool under_umockdev_preload() {
  // Looks at what is really mapped: LD_PRELOAD may name a library that the loader could not load.
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line))
    if (line.find("libumockdev-preload") != std::string::npos) return true;
  return false;
}

// Replaces the process with a fresh run of itself, so call it before doing any work that must not
// be lost or repeated. On success the first call does not return; the second run finds the library
// loaded and gets true. ORX_EMULATION_REEXEC marks that second run, which keeps a library that
// fails to load from causing an endless restart.
bool run_under_umockdev_preload(char** argv) {
  if (!under_umockdev_preload()) {
    if (std::getenv("ORX_EMULATION_REEXEC")) {
      std::fprintf(stderr, "%s did not load\n", UMOCKDEV_PRELOAD);
      return false;
    }
    const char* old = std::getenv("LD_PRELOAD");
    std::string preload = UMOCKDEV_PRELOAD;
    if (old && *old) preload += std::string(":") + old;
    setenv("LD_PRELOAD", preload.c_str(), 1);
    setenv("ORX_EMULATION_REEXEC", "1", 1);
    // AddressSanitizer wants its runtime first; here the preload library is.
    const char* asan = std::getenv("ASAN_OPTIONS");
    std::string options = asan ? asan : "";
    setenv("ASAN_OPTIONS", (options + (options.empty() ? "" : ":") + "verify_asan_link_order=0").c_str(), 1);
    // /proc/self/exe leads to this same program whatever argv[0] says and whatever the working
    // folder is.
    execv("/proc/self/exe", argv);
    std::perror("cannot start again under umockdev's preload");
    return false;
  }
  // Programs started from here would otherwise inherit the mark and take themselves for a second
  // run.
  unsetenv("ORX_EMULATION_REEXEC");
  // Lowers the timer slack to 1 ns from Linux's usual 50 µs, so short sleeps and timeouts end
  // closer to their time.
  prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
  return true;
}

EmulatedBus::EmulatedBus(HostController host) : host_(host) {
  testbed_ = umockdev_testbed_new();
  if (!testbed_) throw std::runtime_error("umockdev could not create a testbed");
  gchar* root = umockdev_testbed_get_root_dir(testbed_);
  root_ = root;
  g_free(root);

  // A high-speed root hub on bus 1 (Linux Foundation 2.0 root hub).
  const std::vector<std::uint8_t> hub = {18, 1, 0, 2, 9, 0, 1, 64, 0x6b, 0x1d, 2, 0, 0x06, 0x06, 3, 2, 1, 1,
                                         9, 2, 25, 0, 1, 1, 0, 0xe0, 0,
                                         9, 4, 0, 0, 1, 9, 0, 0, 0,
                                         7, 5, 0x81, 3, 4, 0, 12};
  GError* error = nullptr;
  const std::string record = device_record(HUB_SYSFS, 1, "480", hub, 0x1d6b, 0x0002, 0x0606);
  if (!umockdev_testbed_add_from_string(testbed_, record.c_str(), &error)) {
    const std::string message = error ? error->message : "?";
    g_clear_error(&error);
    throw std::runtime_error("umockdev: cannot add the root hub: " + message);
  }
}

// The handlers are detached while the testbed and the devices still exist, then the testbed goes,
// then the devices with their handlers. Removed devices are included, as remove() leaves their
// handlers attached.
EmulatedBus::~EmulatedBus() {
  for (const auto* list : {&devices_, &removed_})
    for (const auto& d : *list) umockdev_testbed_detach_ioctl(testbed_, d->devnode().c_str(), nullptr);
  g_object_unref(testbed_);
  devices_.clear();
  removed_.clear();
}

// Takes the port after the highest one in use and does not fill gaps: with ports 1 and 3 occupied
// the new device gets 4, on an empty bus 1.
EmulatedDevice& EmulatedBus::add(DeviceProfile profile) {
  int port = 1;
  for (const auto& d : devices_) port = std::max(port, d->port() + 1);
  return plug(std::move(profile), port);
}

EmulatedDevice& EmulatedBus::plug(DeviceProfile profile, int port) {
  // Each plugging gets a new address and so a new device node, even on the same port, as on a real
  // bus.
  const int address = next_address_++;
  auto device = std::make_unique<EmulatedDevice>(std::move(profile), port, address, host_);
  EmulatedDevice& d = *device;
  GError* error = nullptr;
  // The handler first: a program may open the node as soon as the device appears.
  if (!umockdev_testbed_attach_ioctl(testbed_, d.devnode().c_str(), d.handler_, &error)) {
    const std::string message = error ? error->message : "?";
    g_clear_error(&error);
    throw std::runtime_error("umockdev: cannot attach to " + d.devnode() + ": " + message);
  }
  const DeviceProfile& s = d.profile();
  const std::uint16_t bcd = s.chip == ChipType::FT232H ? 0x0900 : 0x0600;
  const std::string sysfs = std::string(HUB_SYSFS) + "/1-" + std::to_string(port);
  const std::string record = device_record(sysfs, address, s.chip == ChipType::FT232H ? "480" : "12",
                                           usb_descriptors(s), s.vendor, s.product, bcd);
  if (!umockdev_testbed_add_from_string(testbed_, record.c_str(), &error)) {
    const std::string message = error ? error->message : "?";
    g_clear_error(&error);
    throw std::runtime_error("umockdev: cannot add " + d.devnode() + ": " + message);
  }
  // A program that already runs hears of it as the kernel tells of a new device.
  umockdev_testbed_uevent(testbed_, d.sysfs_path().c_str(), "add");
  // Keeps devices_ sorted by port, so a device replugged on its old port gets its old index back.
  // The insertion moves the owning pointer, not the device, so `d` stays valid.
  const auto at = std::find_if(devices_.begin(), devices_.end(),
                               [&](const std::unique_ptr<EmulatedDevice>& x) { return x->port() > port; });
  devices_.insert(at, std::move(device));
  return d;
}

// The URBs end first, then the "remove" event goes out while the sysfs entry still exists, and
// last the entry goes. The object moves to removed_, so references to it stay valid and a client
// with an open descriptor can still reap.
void EmulatedBus::remove(EmulatedDevice& device) {
  const auto it = std::find_if(devices_.begin(), devices_.end(),
                               [&](const std::unique_ptr<EmulatedDevice>& x) { return x.get() == &device; });
  if (it == devices_.end()) return;  // already gone
  device.unplug_now();
  umockdev_testbed_uevent(testbed_, device.sysfs_path().c_str(), "remove");
  umockdev_testbed_remove_device(testbed_, device.sysfs_path().c_str());
  removed_.push_back(std::move(*it));
  devices_.erase(it);
}

// Gives a new device with a fresh chip on the same port. The old object can still be read for its
// profile after remove() because removed_ keeps it.
EmulatedDevice& EmulatedBus::replug(EmulatedDevice& device) {
  remove(device);
  return plug(device.profile(), device.port());
}

// A process with CAP_DAC_OVERRIDE, such as root, opens the node all the same; a test that expects
// a refusal gives that right up with NoFileOverride.
void EmulatedBus::forbid(EmulatedDevice& device) {
  const std::string node = root_ + device.devnode();
  if (::chmod(node.c_str(), 0) != 0)
    throw std::runtime_error("cannot change the mode of " + node + ": " + std::strerror(errno));
}

// Builds a complete environment, as ChildProcess::Options wants it. The two variables that tie a
// program to this testbed are left out of the copy and added once at the end, so there are no
// duplicates.
std::vector<std::string> EmulatedBus::program_environment() const {
  std::vector<std::string> env;
  std::string preload = UMOCKDEV_PRELOAD;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    if (entry.rfind("UMOCKDEV_DIR=", 0) == 0) continue;
    if (entry.rfind("LD_PRELOAD=", 0) == 0) {
      const std::string old = entry.substr(11);
      // An old "libx.so" is appended after umockdev's library; an old value that already names the
      // preload library is kept whole, so it is not listed twice.
      if (!old.empty() && old.find("libumockdev-preload") == std::string::npos) preload += ":" + old;
      else if (!old.empty()) preload = old;
      continue;
    }
    env.push_back(entry);
  }
  env.push_back("LD_PRELOAD=" + preload);
  env.push_back("UMOCKDEV_DIR=" + root_);
  return env;
}

void EmulatedBus::write_dump(const std::string& folder) {
  std::filesystem::create_directories(folder);
  for (std::size_t i = 0; i < devices_.size(); ++i) {
    EmulatedDevice& d = *devices_[i];
    // Read before inspect(), whose callback runs under the same lock that claimed() takes.
    const bool open = d.claimed();
    d.inspect([&](const Ft232hModel& chip) { sim::write_card_dump(chip.card(), i, open, folder); });
  }
}

}  // namespace orx::emulation
