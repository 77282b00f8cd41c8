#include "automation/card_library_commands.h"

#include "card/card_open.h"
#include "card/clock_synth.h"
#include "card/multi_segment.h"
#include "card/playback.h"
#include "card/single_segment.h"

namespace orx {

void CardLibraryCommands::Open(std::int32_t card) { Orx2500_Open(card); }
void CardLibraryCommands::Close(std::int32_t card) { Orx2500_Close(card); }
void CardLibraryCommands::Initialize(std::int32_t card) { Orx2500_Initialize(card); }
void CardLibraryCommands::SetClkRate(std::int32_t card, double rate_hz) {
  Orx2500_SetClkRate(card, rate_hz);
}
void CardLibraryCommands::Ext10MHz(std::int32_t card, std::int32_t flag) {
  Orx2500_Ext10MHz(card, flag);
}
void CardLibraryCommands::SelExtTrig(std::int32_t card, bool external) {
  Orx2500_SelExtTrig(card, external ? 1 : 0);
}
void CardLibraryCommands::Run(std::int32_t card, bool trigger) { Orx2500_Run(card, trigger ? 1 : 0); }
void CardLibraryCommands::Stop(std::int32_t card) { Orx2500_Stop(card); }
void CardLibraryCommands::SoftTrigger(std::int32_t card) { Orx2500_SoftTrigger(card); }
void CardLibraryCommands::Debug(std::int32_t card, std::int32_t value) { Orx2500_Debug(card, value); }
void CardLibraryCommands::Place_MRK2(std::int32_t card, std::int32_t position) {
  Orx2500_Place_MRK2(card, position);
}
void CardLibraryCommands::PWR_DWN(std::int32_t card) { Orx2500_PWR_DWN(card); }

void CardLibraryCommands::CreateSingleSegment(std::int32_t card, std::int32_t channel,
                                              std::uint32_t num_points, std::uint32_t num_loops,
                                              std::uint32_t pad_beg, std::uint32_t pad_end,
                                              Sample* samples, std::int32_t ctrl_bit22) {
  // The download takes the card number unsigned: a negative word becomes a
  // number above 10, which it reports as a range error.
  Orx2500_CreateSingleSegment(static_cast<std::uint32_t>(card), channel, num_points, num_loops,
                              pad_beg, pad_end, samples, ctrl_bit22);
}

void CardLibraryCommands::CreateSegments(std::int32_t card, std::int32_t channel,
                                         std::uint32_t num_segs, std::uint32_t pad_beg,
                                         std::uint32_t pad_end, const SegmentRecord* segments,
                                         bool loop_forever) {
  Orx2500_CreateSegments(static_cast<std::uint32_t>(card), channel, num_segs, pad_beg, pad_end,
                         segments, loop_forever);
}

}  // namespace orx
