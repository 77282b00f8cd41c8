#pragma once
// A virtual USB bus of virtual FTDI devices behind the driver seam. Devices
// whose description names the card family carry a model of the card
// (simulator/simulated_card.h); any other description is a plain FTDI device
// that accepts everything and has nothing behind it.
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "simulator/simulated_card.h"
#include "usb/chip_profile.h"
#include "usb/ftdi_driver.h"

namespace orx::sim {

// What the chip behind each device reports.
inline constexpr std::uint32_t SIM_CARD_ID = std::uint32_t{CARD_CHIP.vendor} << 16 | CARD_CHIP.product;
inline constexpr std::uint32_t SIM_PLAIN_ID = 0x04036001;  // FT232R serial converter

class SimulatedDriver : public FtdiDriver {
 public:
  // One device per description, in list order. With a non-empty
  // `dump_folder` the destructor writes the dump there (write_dump).
  explicit SimulatedDriver(std::vector<std::string> descriptions, std::string dump_folder = {});
  ~SimulatedDriver() override;

  SimulatedDriver(const SimulatedDriver&) = delete;
  SimulatedDriver& operator=(const SimulatedDriver&) = delete;

  // An ORX_SIMULATE value split at its commas, each item trimmed of spaces;
  // empty items are skipped.
  static std::vector<std::string> parse_device_list(const std::string& text);

  std::size_t device_count() const { return devices_.size(); }
  const SimulatedCard& card(std::size_t index) const { return devices_.at(index).card; }
  bool is_open(std::size_t index) const { return devices_.at(index).handle != 0; }

  // For every device i: dev<i>.json and, for cards, dev<i>_ch<c>.u16, in
  // `folder` (created when missing). Throws FileError when it cannot write.
  void write_dump(const std::string& folder) const;

  FT_STATUS create_device_info_list(std::uint32_t& count) override;
  FT_STATUS get_device_info_detail(std::uint32_t index, FT_Device_Info_Node& detail) override;
  FT_STATUS open(std::uint32_t index, FtHandle& handle) override;
  FT_STATUS close(FtHandle handle) override;
  FT_STATUS get_bit_mode(FtHandle handle, std::uint8_t& pins) override;
  FT_STATUS set_bit_mode(FtHandle handle, std::uint8_t mask, std::uint8_t mode) override;
  FT_STATUS write(FtHandle handle, const std::uint8_t* data, std::uint32_t count,
                  std::uint32_t& written) override;
  FT_STATUS read(FtHandle handle, std::uint8_t* data, std::uint32_t count,
                 std::uint32_t& got) override;
  FT_STATUS get_status(FtHandle handle, std::uint32_t& rx, std::uint32_t& tx,
                       std::uint32_t& event) override;

 private:
  struct Device {
    explicit Device(std::string description) : card(std::move(description)) {}
    SimulatedCard card;
    char serial[16] = {};
    std::uint32_t type = 0;
    std::uint32_t id = 0;
    std::uint32_t loc_id = 0;
    FtHandle handle = 0;
  };

  Device* find(FtHandle handle);

  std::vector<Device> devices_;
  std::string dump_folder_;
  FtHandle next_handle_ = 0x5100;
};

}  // namespace orx::sim
