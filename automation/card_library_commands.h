/*
 * Declares an adapter that lets code holding a CardCommands reference drive the card library
 * without naming its functions. It has no data members, so one instance serves every card number,
 * and whatever is remembered between two calls lies below this layer.
 */
#pragma once
// The card library behind the interpreter: each command calls the Orx2500_*
// operation of the same name and returns what it returns.
#include "automation/card_commands.h"

namespace orx {

class CardLibraryCommands : public CardCommands {
 public:
  std::uint32_t Open(std::int32_t card) override;
  std::uint32_t Close(std::int32_t card) override;
  std::uint32_t Initialize(std::int32_t card) override;
  double SetClkRate(std::int32_t card, double rate_hz) override;
  std::uint32_t Ext10MHz(std::int32_t card, std::int32_t flag) override;
  std::uint32_t SelExtTrig(std::int32_t card, bool external) override;
  std::uint32_t Run(std::int32_t card, bool trigger) override;
  std::uint32_t Stop(std::int32_t card) override;
  std::uint32_t SoftTrigger(std::int32_t card) override;
  std::uint32_t Debug(std::int32_t card, std::int32_t value) override;
  std::uint32_t Place_MRK2(std::int32_t card, std::int32_t position) override;
  std::uint32_t PWR_DWN(std::int32_t card) override;
  // `samples` is not const because the callee may rewrite the buffer, which stays the caller's.
  std::uint32_t CreateSingleSegment(std::int32_t card, std::int32_t channel,
                                    std::uint32_t num_points, std::uint32_t num_loops,
                                    std::uint32_t pad_beg, std::uint32_t pad_end, Sample* samples,
                                    std::int32_t ctrl_bit22) override;
  // Unlike the samples above, the segment records are read-only to the callee; `segments` must
  // hold `num_segs` of them.
  std::uint32_t CreateSegments(std::int32_t card, std::int32_t channel, std::uint32_t num_segs,
                               std::uint32_t pad_beg, std::uint32_t pad_end,
                               const SegmentRecord* segments, bool loop_forever) override;
};

}  // namespace orx
