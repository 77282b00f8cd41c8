#pragma once
// Emulated FTDI chips behind the kernel's USB interface, for tests: a umockdev
// testbed holds a root hub and one device per chip in sysfs, and answers the
// usbfs ioctls of each device node (claim and release, control and bulk URBs:
// submit, reap, discard) from an Ft232hModel. The unmodified libusb-1.0 and
// libftdi1 of the program talk to it through umockdev's preload library,
// either in this process (started under the preload) or in a program started
// with program_environment().
//
// The ioctls are served on umockdev's own thread; every accessor here locks.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tests/usb_emulation/emulator/ft232h_model.h"

typedef struct _UMockdevTestbed UMockdevTestbed;
typedef struct _UMockdevIoctlBase UMockdevIoctlBase;
typedef struct _UMockdevIoctlClient UMockdevIoctlClient;

namespace orx::emulation {

// What the emulation saw of the URBs on the bulk OUT endpoint.
struct UrbStats {
  std::vector<std::uint32_t> bulk_out_sizes;  // buffer length of every bulk OUT URB, in order
  std::size_t max_bulk_out_in_flight = 0;     // most bulk OUT URBs submitted and not yet reaped at once
  // With a paced wire (set_wire_rate): time in which the wire had no bulk OUT
  // URB to carry, and from the first submit to the end of the last URB.
  double wire_idle_ms = 0;
  double wire_span_ms = 0;
  std::uint64_t ioctls = 0;                   // every ioctl on the device node
  std::uint64_t control_transfers = 0;
};

class EmulatedDevice {
 public:
  EmulatedDevice(DeviceProfile profile, int port, int address);
  ~EmulatedDevice();
  EmulatedDevice(const EmulatedDevice&) = delete;
  EmulatedDevice& operator=(const EmulatedDevice&) = delete;

  // Runs `look` on the chip (and the card behind it) under the device's lock.
  void inspect(const std::function<void(const Ft232hModel&)>& look) const;
  // Bytes the card side hands the chip for the host (they go out on bulk IN).
  void queue_upstream(const std::vector<std::uint8_t>& bytes);

  UrbStats urb_stats() const;
  void clear_urb_stats();  // also forgets the idle-time reference
  // A program holds the interface (an open libftdi handle).
  bool claimed() const;

  // Faults.
  // The device vanishes from the bus when `bytes` more bulk OUT bytes have
  // arrived: the URB that carries the last of them ends short, every URB in
  // flight fails as with a vanished device, and every later request fails
  // with ENODEV.
  void unplug_after_out_bytes(std::uint64_t bytes);
  void unplug_now();
  bool unplugged() const;
  // Bulk IN URBs are never answered (not even with the modem-status bytes).
  void set_in_never_answers(bool never);
  // Bulk OUT URBs take the wire one after the other at this many bytes per
  // second and complete when their last byte is through; 0 (the default):
  // they complete as they are submitted.
  void set_wire_rate(double bytes_per_second);

  const DeviceProfile& profile() const { return profile_; }
  int port() const { return port_; }
  int address() const { return address_; }
  std::string devnode() const;     // /dev/bus/usb/001/<address>
  std::string sysfs_path() const;  // /sys/devices/.../usb1/1-<port>

 private:
  friend class EmulatedBus;
  struct Urb;

  static int on_ioctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, void* self);
  static void on_client_vanished(UMockdevIoctlBase*, UMockdevIoctlClient* client, void* self);
  bool handle(UMockdevIoctlClient* client);
  void submit(UMockdevIoctlClient* client);
  void reap(UMockdevIoctlClient* client);
  void discard(UMockdevIoctlClient* client);
  bool finish_in_urb(Urb& urb, bool force);
  void vanish();
  void drop_client(UMockdevIoctlClient* client);

  const DeviceProfile profile_;
  const int port_;
  const int address_;
  UMockdevIoctlBase* handler_ = nullptr;

  mutable std::mutex mutex_;
  Ft232hModel chip_;
  std::vector<std::unique_ptr<Urb>> urbs_;  // in submission order
  std::vector<UMockdevIoctlClient*> claims_;
  UrbStats stats_;
  double wire_rate_ = 0;
  std::chrono::steady_clock::time_point first_out_submit_, wire_free_at_;
  bool out_seen_ = false;
  bool unplug_armed_ = false;
  std::uint64_t unplug_after_ = 0;
  bool unplugged_ = false;
  bool in_never_answers_ = false;
};

class EmulatedBus {
 public:
  // Creates the testbed with a high-speed root hub (bus 1). In this process
  // the devices are reachable only when it runs under umockdev's preload.
  EmulatedBus();
  ~EmulatedBus();
  EmulatedBus(const EmulatedBus&) = delete;
  EmulatedBus& operator=(const EmulatedBus&) = delete;

  // Plugs a device into the next root-hub port (ports 1, 2, ... in the order
  // added, which is the order the program lists them in).
  EmulatedDevice& add(DeviceProfile profile);
  std::size_t size() const { return devices_.size(); }
  EmulatedDevice& device(std::size_t index) { return *devices_.at(index); }

  // Takes a device out of sysfs, as the kernel does once it is unplugged.
  void remove(EmulatedDevice& device);
  // Makes a device node one its user may not open (mode 000).
  void forbid(EmulatedDevice& device);

  std::string root_dir() const { return root_; }
  // This process's environment plus what a program needs to run on the
  // emulated bus: umockdev's preload first in LD_PRELOAD, and UMOCKDEV_DIR.
  std::vector<std::string> program_environment() const;

  // The simulator's dump (dev<i>.json, dev<i>_ch<c>.u16) of every device, i
  // being its place in the list; "open" is whether a program holds it.
  void write_dump(const std::string& folder) const;

 private:
  UMockdevTestbed* testbed_ = nullptr;
  std::string root_;
  std::vector<std::unique_ptr<EmulatedDevice>> devices_;
};

// umockdev's preload library, as LD_PRELOAD names it.
inline constexpr const char* UMOCKDEV_PRELOAD = "libumockdev-preload.so.0";

// True when this process runs under umockdev's preload library.
bool under_umockdev_preload();
// For programs that emulate chips in their own process: when the preload
// library is not loaded, starts the program again (same arguments) with it
// preloaded and does not return; returns false when even that failed. Also
// sets a fine timer slack: the preload sleeps briefly after every ioctl.
bool run_under_umockdev_preload(char** argv);

}  // namespace orx::emulation
