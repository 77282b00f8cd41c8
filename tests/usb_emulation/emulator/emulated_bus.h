#pragma once
// Emulated FTDI chips behind the kernel's USB interface, for tests: a umockdev
// testbed holds a root hub and one device per chip in sysfs, and answers the
// usbfs ioctls of each device node (claim and release, the kernel driver's
// binding, control and bulk URBs: submit, reap, discard) from an Ft232hModel.
// Time moves the chip: a bulk OUT URB completes only once the chip has taken
// its last packet, which is as fast as the chip's far side drains it. The unmodified libusb-1.0 and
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
  std::size_t bulk_out_discards = 0;          // bulk OUT URBs the host discarded before they were done
  // With a far side that drains at a finite pace (set_card_pace, or a UART):
  // time in which the chip had nothing left to pass on, from the first bulk
  // OUT submit to the last one; and from the first submit to the moment the
  // last byte handed over so far leaves the chip.
  double idle_ms = 0;
  double span_ms = 0;
  std::uint64_t ioctls = 0;                   // every ioctl on the device node
  std::uint64_t control_transfers = 0;
};

// What the host controller offers usbfs (USBDEVFS_GET_CAPABILITIES).
struct HostController {
  // Without it libusb cuts every bulk transfer into 16 KiB URBs.
  bool scatter_gather = true;
};

class EmulatedDevice {
 public:
  EmulatedDevice(DeviceProfile profile, int port, int address, HostController host);
  ~EmulatedDevice();
  EmulatedDevice(const EmulatedDevice&) = delete;
  EmulatedDevice& operator=(const EmulatedDevice&) = delete;

  // Runs `look` on the chip (and the card behind it) under the device's lock,
  // with the chip brought up to the present moment.
  void inspect(const std::function<void(const Ft232hModel&)>& look);
  // Bytes the card side hands the chip for the host (they go out on bulk IN).
  void queue_upstream(const std::vector<std::uint8_t>& bytes);
  // How fast the card's FPGA reads the synchronous FIFO (Ft232hModel::set_card_pace).
  void set_card_pace(double bytes_per_second);
  // The card's FPGA stops reading (its pace drops to 0) once `bytes` more
  // bytes have reached it.
  void stop_card_after(std::uint64_t bytes);

  UrbStats urb_stats();
  void clear_urb_stats();  // also forgets the idle-time reference
  // A program holds the interface (an open libftdi handle).
  bool claimed() const;
  // The kernel driver bound to the interface now ("" when none is).
  std::string kernel_driver() const;

  // Faults.
  // The device vanishes from the bus when the chip has taken `bytes` more
  // bulk OUT bytes: the URB that carries the last of them ends short, every
  // URB in flight fails as with a vanished device, and every later request
  // fails with ENODEV.
  void unplug_after_out_bytes(std::uint64_t bytes);
  void unplug_now();
  bool unplugged() const;
  // Bulk IN URBs are never answered (not even with the modem-status bytes).
  void set_in_never_answers(bool never);
  // The chip's latency timer (Ft232hModel::set_latency_ms); 0: a chip that
  // answers an empty bulk IN at once.
  void set_latency_ms(unsigned ms);
  // A discarded bulk OUT URB is never given back (a broken host controller).
  void set_discards_ignored(bool ignored);
  // The bulk OUT URB during which the chip takes `bytes` more bytes ends
  // there, complete and short (a transfer that comes back COMPLETED with
  // less than it carried); the URBs behind it go on as before. Once.
  void end_out_short_after(std::uint64_t bytes);
  // A host controller that moves on while the host cancels: a bulk OUT URB
  // discarded while another one ahead of it is still unfinished comes back
  // with up to `bytes` of its start taken by the chip, behind a gap.
  void set_cancel_gap(std::uint64_t bytes);

  const DeviceProfile& profile() const { return profile_; }
  int port() const { return port_; }
  int address() const { return address_; }
  std::string devnode() const;     // /dev/bus/usb/001/<address>
  std::string sysfs_path() const;  // /sys/devices/.../usb1/1-<port>

 private:
  friend class EmulatedBus;
  struct Urb;
  using Clock = std::chrono::steady_clock;

  static int on_ioctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, void* self);
  static void on_client_vanished(UMockdevIoctlBase*, UMockdevIoctlClient* client, void* self);
  bool handle(UMockdevIoctlClient* client);
  void submit(UMockdevIoctlClient* client);
  void reap(UMockdevIoctlClient* client);
  void discard(UMockdevIoctlClient* client);
  // Whether a bulk OUT URB submitted before `urb` is still unfinished.
  bool behind_unfinished_out(const Urb& urb) const;
  void kernel_driver_request(UMockdevIoctlClient* client);
  bool finish_in_urb(Urb& urb, bool force);
  // Moves the chip to `now`: its far side drains the transmit buffer, which
  // refills from the bulk OUT URBs waiting, packet by packet and in order.
  void advance(Clock::time_point now);
  // Hands the chip's far side `pass_through` bytes straight from the waiting
  // URBs, then fills the buffer with whole packets.
  void fill_out(std::uint64_t pass_through);
  std::uint64_t out_waiting() const;  // bytes of the OUT URBs the endpoint still has to carry
  // Of `drain` bytes due to the far side, the ones it takes before a
  // stop_card_after() stops it; stops it when that is reached.
  std::uint64_t until_card_stops(std::uint64_t drain);
  void stop_card_if_due();
  void vanish();
  void drop_client(UMockdevIoctlClient* client);

  const DeviceProfile profile_;
  const int port_;
  const int address_;
  const HostController host_;
  UMockdevIoctlBase* handler_ = nullptr;

  mutable std::mutex mutex_;
  Ft232hModel chip_;
  std::vector<std::unique_ptr<Urb>> urbs_;  // in submission order
  std::vector<UMockdevIoctlClient*> claims_;
  std::string kernel_driver_;
  UrbStats stats_;
  Clock::time_point advanced_to_;
  double drain_carry_ = 0;  // a fraction of a byte the far side was owed
  bool out_seen_ = false;
  Clock::time_point first_out_submit_;
  bool pipe_empty_ = true;  // nothing buffered and no OUT URB waiting
  Clock::time_point empty_since_;
  bool stop_armed_ = false;
  std::uint64_t stop_at_ = 0;  // fifo_bytes() at which the card stops reading
  bool unplug_armed_ = false;
  std::uint64_t unplug_after_ = 0;
  bool unplugged_ = false;
  bool in_never_answers_ = false;
  bool discards_ignored_ = false;
  bool short_armed_ = false;
  std::uint64_t short_after_ = 0;
  std::uint64_t cancel_gap_ = 0;
};

class EmulatedBus {
 public:
  // Creates the testbed with a high-speed root hub (bus 1). In this process
  // the devices are reachable only when it runs under umockdev's preload.
  explicit EmulatedBus(HostController host = {});
  ~EmulatedBus();
  EmulatedBus(const EmulatedBus&) = delete;
  EmulatedBus& operator=(const EmulatedBus&) = delete;

  // Plugs a device into the next root-hub port (ports 1, 2, ... in the order
  // added, which is the order the program lists them in). A program already
  // running hears of it as of a device plugged in.
  EmulatedDevice& add(DeviceProfile profile);
  // The devices on the bus now, in port order.
  std::size_t size() const { return devices_.size(); }
  EmulatedDevice& device(std::size_t index) { return *devices_.at(index); }

  // Takes a device out of sysfs, as the kernel does once it is unplugged. The
  // object stays valid, and the testbed keeps serving its node (a program may
  // still hold it), until the bus goes.
  void remove(EmulatedDevice& device);
  // The same chip pulled (when it is still on the bus) and plugged into the
  // same port again: a new device with a new address, fresh from power-up.
  EmulatedDevice& replug(EmulatedDevice& device);
  // Makes a device node one its user may not open (mode 000).
  void forbid(EmulatedDevice& device);

  std::string root_dir() const { return root_; }
  // This process's environment plus what a program needs to run on the
  // emulated bus: umockdev's preload first in LD_PRELOAD, and UMOCKDEV_DIR.
  std::vector<std::string> program_environment() const;

  // The simulator's dump (dev<i>.json, dev<i>_ch<c>.u16) of every device on
  // the bus, i being its place in the list; "open" is whether a program holds it.
  void write_dump(const std::string& folder);

 private:
  EmulatedDevice& plug(DeviceProfile profile, int port);

  UMockdevTestbed* testbed_ = nullptr;
  HostController host_;
  std::string root_;
  int next_address_ = 2;  // the root hub is device 1
  std::vector<std::unique_ptr<EmulatedDevice>> devices_;
  std::vector<std::unique_ptr<EmulatedDevice>> removed_;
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
