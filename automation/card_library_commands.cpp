/*
 * Forwards card commands to the card library's free functions, one library call per command, and
 * hands the result back unaltered. No state is kept and no argument is checked here, so a caller
 * sees exactly the status or rate that the library reports. The work done on the way is limited to
 * argument types: two flags turn from bool into 1 or 0, and the two waveform downloads get the
 * card number as unsigned.
 */
#include "automation/card_library_commands.h"

#include "card/card_open.h"
#include "card/clock_synth.h"
#include "card/multi_segment.h"
#include "card/playback.h"
#include "card/single_segment.h"

namespace orx {

std::uint32_t CardLibraryCommands::Open(std::int32_t card) { return Orx2500_Open(card); }
std::uint32_t CardLibraryCommands::Close(std::int32_t card) { return Orx2500_Close(card); }
std::uint32_t CardLibraryCommands::Initialize(std::int32_t card) { return Orx2500_Initialize(card); }
double CardLibraryCommands::SetClkRate(std::int32_t card, double rate_hz) {
  // A rate in Hz comes back, not a status: 0 means refused here, while 0 from the neighbouring
  // calls means success.
  return Orx2500_SetClkRate(card, rate_hz);
}
std::uint32_t CardLibraryCommands::Ext10MHz(std::int32_t card, std::int32_t flag) {
  return Orx2500_Ext10MHz(card, flag);
}
std::uint32_t CardLibraryCommands::SelExtTrig(std::int32_t card, bool external) {
  // The library's flag is an integer, so true is passed as 1 and false as 0.
  return Orx2500_SelExtTrig(card, external ? 1 : 0);
}
std::uint32_t CardLibraryCommands::Run(std::int32_t card, bool trigger) {
  return Orx2500_Run(card, trigger ? 1 : 0);
}
std::uint32_t CardLibraryCommands::Stop(std::int32_t card) { return Orx2500_Stop(card); }
std::uint32_t CardLibraryCommands::SoftTrigger(std::int32_t card) { return Orx2500_SoftTrigger(card); }
std::uint32_t CardLibraryCommands::Debug(std::int32_t card, std::int32_t value) {
  return Orx2500_Debug(card, value);
}
std::uint32_t CardLibraryCommands::Place_MRK2(std::int32_t card, std::int32_t position) {
  return Orx2500_Place_MRK2(card, position);
}
std::uint32_t CardLibraryCommands::PWR_DWN(std::int32_t card) { return Orx2500_PWR_DWN(card); }

// The sample pointer is handed on without a copy, so samples rewritten by the callee change in the
// caller's own buffer.
std::uint32_t CardLibraryCommands::CreateSingleSegment(std::int32_t card, std::int32_t channel,
                                                       std::uint32_t num_points,
                                                       std::uint32_t num_loops,
                                                       std::uint32_t pad_beg, std::uint32_t pad_end,
                                                       Sample* samples, std::int32_t ctrl_bit22) {
  // The download takes the card number unsigned: a negative word becomes a
  // number above 10, which it reports as a range error.
  return Orx2500_CreateSingleSegment(static_cast<std::uint32_t>(card), channel, num_points,
                                     num_loops, pad_beg, pad_end, samples, ctrl_bit22);
}

std::uint32_t CardLibraryCommands::CreateSegments(std::int32_t card, std::int32_t channel,
                                                  std::uint32_t num_segs, std::uint32_t pad_beg,
                                                  std::uint32_t pad_end,
                                                  const SegmentRecord* segments,
                                                  bool loop_forever) {
  // The same unsigned conversion as in the single-segment download: card -1 arrives as 4294967295,
  // while numbers from 0 up keep their value.
  return Orx2500_CreateSegments(static_cast<std::uint32_t>(card), channel, num_segs, pad_beg,
                                pad_end, segments, loop_forever);
}

}  // namespace orx
