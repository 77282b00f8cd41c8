#pragma once
// The card library behind the interpreter: each command calls the Orx2500_*
// operation of the same name; the statuses it returns are dropped.
#include "automation/card_commands.h"

namespace orx {

class CardLibraryCommands : public CardCommands {
 public:
  void Open(std::int32_t card) override;
  void Close(std::int32_t card) override;
  void Initialize(std::int32_t card) override;
  void SetClkRate(std::int32_t card, double rate_hz) override;
  void Ext10MHz(std::int32_t card, std::int32_t flag) override;
  void SelExtTrig(std::int32_t card, bool external) override;
  void Run(std::int32_t card, bool trigger) override;
  void Stop(std::int32_t card) override;
  void SoftTrigger(std::int32_t card) override;
  void Debug(std::int32_t card, std::int32_t value) override;
  void Place_MRK2(std::int32_t card, std::int32_t position) override;
  void PWR_DWN(std::int32_t card) override;
  void CreateSingleSegment(std::int32_t card, std::int32_t channel, std::uint32_t num_points,
                           std::uint32_t num_loops, std::uint32_t pad_beg, std::uint32_t pad_end,
                           Sample* samples, std::int32_t ctrl_bit22) override;
  void CreateSegments(std::int32_t card, std::int32_t channel, std::uint32_t num_segs,
                      std::uint32_t pad_beg, std::uint32_t pad_end, const SegmentRecord* segments,
                      bool loop_forever) override;
};

}  // namespace orx
