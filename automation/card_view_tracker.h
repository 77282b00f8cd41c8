#pragma once
// The host view built from what the card library offers today (the card
// table, the devices' descriptions, the built-in calibration) and from the
// command-file calls it passes on: the clock, run, trigger and power state of
// each card follow the calls that reached an open card. Calls the window makes
// on its own (board detection at start, its buttons) are not seen: a card's
// clock is unknown (null) until a command file sets it.
#include <array>

#include "automation/card_commands.h"
#include "automation/card_host_view.h"
#include "card/card_state.h"

namespace orx {

class CardViewTracker : public CardCommands, public CardViewSource {
 public:
  explicit CardViewTracker(CardCommands& inner) : inner_(inner) {}

  std::vector<HostCardView> cards() override;

  std::uint32_t Open(std::int32_t card) override { return inner_.Open(card); }
  std::uint32_t Close(std::int32_t card) override { return inner_.Close(card); }
  std::uint32_t Initialize(std::int32_t card) override;
  double SetClkRate(std::int32_t card, double rate_hz) override;
  std::uint32_t Ext10MHz(std::int32_t card, std::int32_t flag) override;
  std::uint32_t SelExtTrig(std::int32_t card, bool external) override;
  std::uint32_t Run(std::int32_t card, bool trigger) override;
  std::uint32_t Stop(std::int32_t card) override;
  std::uint32_t SoftTrigger(std::int32_t card) override { return inner_.SoftTrigger(card); }
  std::uint32_t Debug(std::int32_t card, std::int32_t value) override {
    return inner_.Debug(card, value);
  }
  std::uint32_t Place_MRK2(std::int32_t card, std::int32_t position) override {
    return inner_.Place_MRK2(card, position);
  }
  std::uint32_t PWR_DWN(std::int32_t card) override;
  std::uint32_t CreateSingleSegment(std::int32_t card, std::int32_t channel,
                                    std::uint32_t num_points, std::uint32_t num_loops,
                                    std::uint32_t pad_beg, std::uint32_t pad_end, Sample* samples,
                                    std::int32_t ctrl_bit22) override {
    return inner_.CreateSingleSegment(card, channel, num_points, num_loops, pad_beg, pad_end,
                                      samples, ctrl_bit22);
  }
  std::uint32_t CreateSegments(std::int32_t card, std::int32_t channel, std::uint32_t num_segs,
                               std::uint32_t pad_beg, std::uint32_t pad_end,
                               const SegmentRecord* segments, bool loop_forever) override {
    return inner_.CreateSegments(card, channel, num_segs, pad_beg, pad_end, segments, loop_forever);
  }

 private:
  struct Tracked {
    std::optional<double> clock_hz;
    bool running = false;
    bool external_trigger = true;  // initialization leaves the external input selected
    bool powered = true;
  };
  // The record of a card whose call can have reached it (open now); nullptr
  // for any other card number.
  Tracked* reached(std::int32_t card);
  void initialized(std::int32_t card);

  CardCommands& inner_;
  std::array<Tracked, MAX_CARDS> tracked_{};
};

}  // namespace orx
