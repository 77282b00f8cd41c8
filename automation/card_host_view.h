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
  // What its model takes, for a client that prepares waveforms for it.
  int channels = 0;
  std::uint32_t address_unit = 0;   // samples per address unit
  std::uint32_t max_samples = 0;    // the most samples one download takes
  double clock_min_hz = 0;          // the clock range the maker rates the model for
  double clock_max_hz = 0;
  int code_bits = 0;                // bits of a sample that reach the outputs
  bool pattern_generator = false;   // digital lines rather than an analog output
  // What the program knows is wrong with the card, one text each: its USB
  // chip's EEPROM settings, a placeholder or missing calibration, powered down.
  std::vector<std::string> problems;
};

class CardViewSource {
 public:
  virtual ~CardViewSource() = default;
  // One entry per card the program knows, by card number.
  virtual std::vector<HostCardView> cards() = 0;
};

}  // namespace orx
