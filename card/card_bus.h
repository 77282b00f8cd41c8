#pragma once
// The cards one backend serves. Each card is one object (Card): its slot in
// the card table, its record of what the host knows about it, and the bus it
// shares with the others, which holds its driver. Everything beneath the card
// API takes a Card (or, for what all cards share, the CardBus) by reference;
// only the card library's entry points (card_library.h) take card numbers.
//
// What belongs to one card is kept in its record: its register shadows, its
// synthesizer shadows and reference choice, its model and description as read
// at its last open, the calibration its lookups chose, its last clock and
// whether it is powered. A command to one card reads and writes only that
// card's record, so no card ever receives another card's bits. A card never
// opened has the record of program start: the Orx2500 model, all shadows 0.
//
// What the cards share (CardBus): the backend, the description filter, the
// last device detail read, the calibration editor's table (it answers first
// for every card once the editor made it active), the descriptions already given their calibration notice, and the sleep.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <span>
#include <string>

#include "card/calibration_state.h"
#include "card/channel_image.h"
#include "card/card_model.h"
#include "card/registers.h"
#include "usb/ftdi_driver.h"

namespace orx {

struct CardSlot {
  std::uint32_t DeviceIndex = 0;  // index in the driver's device list
  FtHandle Handle = 0;            // 0: not open
};

// Everything the host keeps about one card.
struct CardRecord {
  // Set by Orx2500_Open from the card's description; kept until its next open.
  const CardModel* model = &default_card_model();
  std::string description;  // as read at the last successful open; empty before

  ShadowRegisters ShadowRegs;

  // Clock synthesizer: the reference chosen and the last word written to each of R0..R5.
  bool Ext10MHz_Selected = false;
  std::array<std::uint32_t, 6> PLL_Shadow{};
  double clock_hz = 0;  // the D/A rate the last accepted rate change produced; 0 before

  CardCalibration Calibration;

  bool powered = true;  // false from a power-down to the next successful FPGA reset
  // An FPGA reset put every card register to 0 and nothing has written
  // Ctrl_Reg since: the shadows keep the values last written, the card runs
  // with 0 (stopped, external trigger).
  bool registers_reset = false;
  // A raw Ctrl_Reg write moved the synthesizer's serial lines or its
  // reference: what the chip latched is not known. The clock is unknown
  // (clock_hz 0) until the next rate change, which programs every word anew.
  bool synth_disturbed = false;

  // What channels 1 and 2 hold (index 0 and 1); a 4 GS/s board's one channel is index 0.
  std::array<ChannelImage, 2> channel_images;
};

// The record's image for a download to `channel` on a card of `model`:
// nullptr when the channel names no memory (nothing is written for it).
ChannelImage* channel_image_for(CardRecord& record, std::int32_t channel);
// Forgets both channels' images: the card no longer holds what was sent.
void forget_channel_images(CardRecord& record);
// After an FPGA reset: nothing plays, the memory keeps its words (counted).
void strand_channel_images(CardRecord& record);

class CardBus;

// One card of the table, numbered 1..10 for life.
class Card {
 public:
  Card(CardBus& bus, std::int32_t number);
  Card(const Card&) = delete;
  Card& operator=(const Card&) = delete;

  // Its place in the table: enumeration compares it with the count of cards listed.
  std::int32_t number() const { return number_; }
  CardBus& bus() const { return *bus_; }
  // The bus's backend; std::logic_error when none was installed.
  FtdiDriver& driver() const;

  CardSlot slot;      // its device index (rewritten by every enumeration) and handle
  CardRecord record;  // what the host knows about it

 private:
  CardBus* bus_;
  std::int32_t number_;
};

class CardBus {
 public:
  // `driver` (not owned) is the backend; none may be installed later.
  explicit CardBus(FtdiDriver* driver = nullptr);
  CardBus(const CardBus&) = delete;
  CardBus& operator=(const CardBus&) = delete;

  // The card numbered 1..10; anything else is a RangeError and touches nothing.
  Card& card(std::int32_t number);
  std::span<Card, MAX_CARDS> cards() { return cards_; }

  // The backend; std::logic_error when none was installed.
  FtdiDriver& driver() const;
  bool has_driver() const { return driver_ != nullptr; }
  // Makes `driver` the backend, owned from now on.
  void install_driver(std::unique_ptr<FtdiDriver> driver);

  std::string DescriptionFilter;
  FT_Device_Info_Node DeviceDetail{};

  // The calibration editor's table.
  CalibrationState Calibration;

  // Descriptions already given their calibration notice this run.
  std::set<std::string> noticed_descriptions;

  // The sleep used by the timed sequences (FPGA reset). Replaceable so tests
  // can see the waits without spending them.
  std::function<void(std::uint32_t ms)> sleep_ms;

 private:
  std::unique_ptr<FtdiDriver> owned_driver_;
  FtdiDriver* driver_ = nullptr;
  std::array<Card, MAX_CARDS> cards_;
};

}  // namespace orx
