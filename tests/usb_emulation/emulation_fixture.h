#pragma once
// The real libftdi backend on emulated FTDI chips: every test gets a fresh
// umockdev testbed, devices plugged before the driver starts (libusb lists the
// bus once, then follows its hot-plug events), and the card library on the
// driver with its sleeps skipped.
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "card/card_library.h"
#include "simulator/sim_dump.h"
#include "simulator/simulated_driver.h"
#include "tests/support/card_fixture.h"
#include "tests/usb_emulation/emulator/emulated_bus.h"
#include "usb/libftdi_driver.h"

namespace orx::test {

using emulation::DeviceProfile;
using emulation::EmulatedBus;
using emulation::EmulatedDevice;
using emulation::Ft232hModel;

// A card's chip with the serial number FT00000<n>.
inline DeviceProfile card_chip(const std::string& description, int n = 1) {
  return emulation::card_profile(description, "FT00000" + std::to_string(n));
}

// What the simulator's dump says of one device: its JSON and its channel images.
struct CardDump {
  std::string json;
  std::vector<std::vector<std::uint16_t>> channels;
};

inline CardDump dump_of(const sim::SimulatedCard& card, std::size_t index, bool open) {
  return {sim::card_dump_json(card, index, open), card.channel_images()};
}

// Runs `call` on a thread of its own and gives its result. A call still
// running after `limit` has hung: the test fails, and `rescue` (which must
// make the call return, e.g. by pulling the device) ends it.
template <class Call>
auto within(std::chrono::milliseconds limit, Call call, const std::function<void()>& rescue) {
  auto result = std::async(std::launch::async, std::move(call));
  if (result.wait_for(limit) != std::future_status::ready) {
    ADD_FAILURE() << "still running after " << limit.count() << " ms";
    rescue();
  }
  return result.get();
}

// Waits until `done()` holds, asking every 10 ms; false when it still does
// not after `limit` (libusb hears of devices coming and going on a thread of
// its own).
inline bool eventually(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// File descriptors this process holds now, leaving out the sockets on which
// the testbed under `root` serves the emulated device nodes (one per device
// ever plugged: the emulation's, not the program's).
inline int open_descriptors(const std::string& root) {
  std::set<std::string> served;  // "socket:[inode]" of the testbed's listening sockets
  std::ifstream unix_sockets("/proc/self/net/unix");
  std::string line;
  std::getline(unix_sockets, line);  // the header
  while (std::getline(unix_sockets, line)) {
    std::istringstream fields(line);
    std::string num, refs, protocol, flags, type, state, inode, path;
    fields >> num >> refs >> protocol >> flags >> type >> state >> inode >> path;
    if (path.rfind(root, 0) == 0) served.insert("socket:[" + inode + "]");
  }
  int n = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const std::string target = std::filesystem::read_symlink(entry.path(), ec).string();
    if (!ec && !served.count(target)) ++n;
  }
  return n;
}

class EmulatedCards : public ::testing::Test {
 protected:
  explicit EmulatedCards(emulation::HostController host = {}) : bus(host) {}

  void TearDown() override {
    library_.reset();
    driver.reset();  // libusb lets go of the devices before the testbed goes
  }

  // Plugs the devices, then starts the driver searching `ids`, with a card
  // library on it.
  void plug(const std::vector<DeviceProfile>& profiles, std::vector<UsbId> ids = default_usb_ids()) {
    for (const DeviceProfile& s : profiles) bus.add(s);
    library_.reset();
    driver = std::make_unique<LibftdiDriver>(std::move(ids), read_wait, write_limit);
    library_ = library_without_sleeps(driver.get());
  }

  CardLibrary& lib() { return *library_; }
  void plug_cards(const std::vector<std::string>& descriptions) {
    std::vector<DeviceProfile> profiles;
    for (std::size_t i = 0; i < descriptions.size(); ++i)
      profiles.push_back(card_chip(descriptions[i], static_cast<int>(i + 1)));
    plug(profiles);
  }

  EmulatedDevice& device(std::size_t index = 0) { return bus.device(index); }

  // A value read off the chip of device `index` (and the card behind it).
  template <class Look>
  auto chip(std::size_t index, Look look) {
    decltype(look(std::declval<const Ft232hModel&>())) value{};
    bus.device(index).inspect([&](const Ft232hModel& c) { value = look(c); });
    return value;
  }

  CardDump emulated_dump(std::size_t index) {
    CardDump d;
    const bool open = bus.device(index).claimed();
    bus.device(index).inspect([&](const Ft232hModel& c) { d = dump_of(c.card(), index, open); });
    return d;
  }

  // Runs `steps` on the card library over the emulated devices, then again
  // on a library of its own over simulated devices with the same
  // descriptions, and expects every device to end in the same state both ways.
  void expect_same_as_simulator(const std::function<void(CardLibrary&)>& steps) {
    steps(lib());
    std::vector<std::string> descriptions;
    for (std::size_t i = 0; i < bus.size(); ++i) descriptions.push_back(bus.device(i).profile().description);
    sim::SimulatedDriver simulator(descriptions);
    steps(*library_without_sleeps(&simulator));
    for (std::size_t i = 0; i < bus.size(); ++i) {
      const CardDump emulated = emulated_dump(i);
      const CardDump simulated = dump_of(simulator.card(i), i, simulator.is_open(i));
      EXPECT_EQ(emulated.json, simulated.json) << "device " << i;
      EXPECT_EQ(emulated.channels, simulated.channels) << "device " << i;
    }
  }

  // The driver's bounds; a test may change them before plug().
  std::chrono::milliseconds read_wait = LibftdiDriver::kDefaultReadWait;
  std::chrono::milliseconds write_limit = LibftdiDriver::kDefaultWriteLimit;
  EmulatedBus bus;
  std::unique_ptr<LibftdiDriver> driver;

 private:
  // A library on `d` with its sleeps skipped and the family filter the
  // program's start sets.
  static std::unique_ptr<CardLibrary> library_without_sleeps(FtdiDriver* d) {
    auto library = library_on(*d, [](std::uint32_t) {});
    library->SetDescription("Orx2500");
    return library;
  }

  std::unique_ptr<CardLibrary> library_;
};

// Permission checks as an ordinary user meets them, also when the tests run as
// root: this thread gives up the right to open any file whatever its mode.
class NoFileOverride {
 public:
  NoFileOverride() {
    syscall(SYS_capget, &header_, saved_);
    __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
    lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    syscall(SYS_capset, &header_, lowered);
  }
  ~NoFileOverride() { syscall(SYS_capset, &header_, saved_); }
  NoFileOverride(const NoFileOverride&) = delete;
  NoFileOverride& operator=(const NoFileOverride&) = delete;

 private:
  __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct saved_[2]{};
};

// Standard error of a block of code, for the driver's messages.
class StderrCapture {
 public:
  StderrCapture() { ::testing::internal::CaptureStderr(); }
  ~StderrCapture() {
    if (!taken_) ::testing::internal::GetCapturedStderr();
  }
  std::string text() {
    taken_ = true;
    return ::testing::internal::GetCapturedStderr();
  }

 private:
  bool taken_ = false;
};

}  // namespace orx::test
