#pragma once
// The host's view of the cards it knows, as the reply to a command file
// reports it when the file ends. Behind an interface, so the program can
// answer it from whatever the card library keeps about each card.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orx {

struct HostCardView {
  std::int32_t card = 0;
  std::string description;          // the USB description
  std::string model;                // "Orx2500", "Orx4100", "Orx4200", "Orxel"
  std::string serial;               // the maker's serial number in the description; "" if none
  bool open = false;
  std::optional<double> clock_hz;   // the D/A rate last set; nullopt when not known
  bool running = false;
  bool external_trigger = false;
  bool powered = true;
  std::string calibration;          // "factory", "placeholder" or "missing"
};

class CardViewSource {
 public:
  virtual ~CardViewSource() = default;
  // One entry per card the program knows, by card number.
  virtual std::vector<HostCardView> cards() = 0;
};

}  // namespace orx
