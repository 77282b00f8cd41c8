#include "simulator/simulated_driver.h"

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "common/notice.h"
#include "common/orx_error.h"
#include "simulator/sim_dump.h"

namespace orx::sim {

namespace {

// The detail record's description field holds 63 characters and a NUL.
constexpr std::size_t DESCRIPTION_MAX = 63;

std::string trim(const std::string& s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  const auto last = s.find_last_not_of(" \t");
  return s.substr(first, last - first + 1);
}

// Whether a device of D2XX type `type` is the card's chip, a high-speed one.
bool card_chip_type(std::uint32_t type) { return type == CARD_CHIP.d2xx_type && CARD_CHIP.high_speed; }

}  // namespace

SimulatedDriver::SimulatedDriver(std::vector<std::string> descriptions, std::string dump_folder)
    : dump_folder_(std::move(dump_folder)) {
  devices_.reserve(descriptions.size());
  for (std::size_t i = 0; i < descriptions.size(); ++i) {
    Device& d = devices_.emplace_back(descriptions[i].substr(0, DESCRIPTION_MAX));
    const bool card = d.card.kind().is_card;
    d.type = card ? CARD_CHIP.d2xx_type : FT_DEVICE_232R;
    d.id = card ? SIM_CARD_ID : SIM_PLAIN_ID;
    // A distinct port per device on one bus, as the kernel would number them.
    d.loc_id = 0x1000u + static_cast<std::uint32_t>(i) + 1;
    std::snprintf(d.serial, sizeof d.serial, "SIM%05u", static_cast<unsigned>(i + 1) % 100000u);
  }
}

SimulatedDriver::~SimulatedDriver() {
  if (dump_folder_.empty()) return;
  try {
    write_dump(dump_folder_);
  } catch (const std::exception& e) {
    // Program exit: there is no caller left to hand the error to.
    send_notice(e.what());
  }
}

std::vector<std::string> SimulatedDriver::parse_device_list(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t comma = text.find(',', start);
    const std::size_t end = comma == std::string::npos ? text.size() : comma;
    std::string item = trim(text.substr(start, end - start));
    if (!item.empty()) out.push_back(std::move(item));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

void SimulatedDriver::write_dump(const std::string& folder) const {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) throw FileError("Cannot create simulator dump folder \"" + folder + "\": " + ec.message());
  for (std::size_t i = 0; i < devices_.size(); ++i)
    write_card_dump(devices_[i].card, i, devices_[i].handle != 0, folder);
}

SimulatedDriver::Device* SimulatedDriver::find(FtHandle handle) {
  if (handle == 0) return nullptr;
  for (Device& d : devices_)
    if (d.handle == handle) return &d;
  return nullptr;
}

FT_STATUS SimulatedDriver::create_device_info_list(std::uint32_t& count) {
  count = static_cast<std::uint32_t>(devices_.size());
  return FT_OK;
}

FT_STATUS SimulatedDriver::get_device_info_detail(std::uint32_t index, FT_Device_Info_Node& detail) {
  if (index >= devices_.size()) return FT_DEVICE_NOT_FOUND;
  const Device& d = devices_[index];
  detail = FT_Device_Info_Node{};
  detail.Flags = d.handle ? std::uint32_t{FT_FLAGS_OPENED} : 0u;
  if (card_chip_type(d.type)) detail.Flags |= FT_FLAGS_HISPEED;
  detail.Type = d.type;
  detail.ID = d.id;
  detail.LocId = d.loc_id;
  std::memcpy(detail.SerialNumber, d.serial, sizeof detail.SerialNumber);
  const std::string& desc = d.card.description();
  std::memcpy(detail.Description, desc.data(), desc.size());
  detail.ftHandle = d.handle;
  return FT_OK;
}

FT_STATUS SimulatedDriver::open(std::uint32_t index, FtHandle& handle) {
  if (index >= devices_.size()) return FT_DEVICE_NOT_FOUND;
  Device& d = devices_[index];
  // One owner at a time, as with the real library.
  if (d.handle) return FT_DEVICE_NOT_OPENED;
  d.handle = next_handle_++;
  handle = d.handle;
  return FT_OK;
}

FT_STATUS SimulatedDriver::close(FtHandle handle) {
  Device* d = find(handle);
  if (!d) return FT_INVALID_HANDLE;
  d->handle = 0;
  return FT_OK;
}

FT_STATUS SimulatedDriver::get_bit_mode(FtHandle handle, std::uint8_t& pins) {
  Device* d = find(handle);
  if (!d) return FT_INVALID_HANDLE;
  pins = d->card.pins();
  return FT_OK;
}

FT_STATUS SimulatedDriver::set_bit_mode(FtHandle handle, std::uint8_t mask, std::uint8_t mode) {
  Device* d = find(handle);
  if (!d) return FT_INVALID_HANDLE;
  d->card.set_bit_mode(mask, mode);
  return FT_OK;
}

FT_STATUS SimulatedDriver::write(FtHandle handle, const std::uint8_t* data, std::uint32_t count,
                                 std::uint32_t& written) {
  Device* d = find(handle);
  if (!d) return FT_INVALID_HANDLE;
  // The chip takes every byte; whether the FPGA uses them is the card's business.
  d->card.write(data, count);
  written = count;
  return FT_OK;
}

FT_STATUS SimulatedDriver::read(FtHandle handle, std::uint8_t* data, std::uint32_t count,
                                std::uint32_t& got) {
  Device* d = find(handle);
  if (!d) return FT_INVALID_HANDLE;
  // The card sends nothing upstream, so the receive queue is always empty.
  // Rather than wait forever as the real call would with no timeout set, this
  // returns at once with no bytes and the buffer cleared.
  if (data) std::memset(data, 0, count);
  got = 0;
  return FT_OK;
}

FT_STATUS SimulatedDriver::get_status(FtHandle handle, std::uint32_t& rx, std::uint32_t& tx,
                                      std::uint32_t& event) {
  Device* d = find(handle);
  if (!d) return FT_INVALID_HANDLE;
  // Nothing waits to be read, and every write has been taken in whole already.
  rx = 0;
  tx = 0;
  event = 0;
  return FT_OK;
}

}  // namespace orx::sim
