/*
 * Turns card numbers into card objects and passes each call on to the operation of the same name
 * in the namespace. The operation lists generate most members and entry points: the RULE column
 * picks the number check, the ENTRY column whether an Orx2500_ function is made. A call to an
 * entry point goes to the one static library, through the rule's helper, then to the operation on
 * the Card. The raw writes written out by hand also update the card's record, so it does not claim
 * contents or a clock the write made uncertain.
 */
#include "card/card_library.h"

#include "card/calibration.h"
#include "card/card_open.h"
#include "card/clock_synth.h"
#include "card/memory_write.h"
#include "card/multi_segment.h"
#include "card/playback.h"
#include "card/register_frame.h"
#include "card/single_segment.h"
#include "card/usb_link.h"

// Inside the class a member hides the namespace's operation of the same name,
// so the operations on card objects are called as orx::NAME.

namespace orx {

CardLibrary::CardLibrary(FtdiDriver* driver) : bus_(driver) {}

template <class Op>
std::uint32_t CardLibrary::listed(std::int32_t number, Op op) {
  // No card past the table can be listed, so the listing answers for it.
  if (number > MAX_CARDS) return list_devices_past_table(bus_);
  // Numbers below 1 get this far and raise in the lookup: 11 is answered by the listing above, 0
  // is a RangeError.
  return op(bus_.card(number));
}

template <class Op>
std::uint32_t CardLibrary::download(std::int32_t number, Op op) {
  // A negative number is not 0 when unsigned, so it is not refused: -1 becomes 4294967295, turns
  // back into -1 below and raises in the lookup.
  const auto unsigned_number = static_cast<std::uint32_t>(number);
  if (unsigned_number == 0) return ST_DOWNLOAD_REFUSED;
  return op(bus_.card(static_cast<std::int32_t>(unsigned_number)));
}

template <class Op>
std::uint32_t CardLibrary::from_one(std::int32_t number, Op op) {
  // The 0 returned here is also the success status, so the caller cannot tell that nothing was
  // done. A number above 10 still raises.
  if (number < 1) return 0;
  return op(bus_.card(number));
}

// Each operation of the list by its number rule; `own` ones follow below.
#define ORX_DEFINE_numbered(RET, NAME, PARAMS, CALL) \
  RET CardLibrary::NAME PARAMS { return numbered(card, [&](Card& c) -> RET { return CALL; }); }
#define ORX_DEFINE_from_one(RET, NAME, PARAMS, CALL) \
  RET CardLibrary::NAME PARAMS { return from_one(card, [&](Card& c) -> RET { return CALL; }); }
#define ORX_DEFINE_listed(RET, NAME, PARAMS, CALL) \
  RET CardLibrary::NAME PARAMS { return listed(card, [&](Card& c) -> RET { return CALL; }); }
#define ORX_DEFINE_download(RET, NAME, PARAMS, CALL) \
  RET CardLibrary::NAME PARAMS { return download(card, [&](Card& c) -> RET { return CALL; }); }
// No card is looked up; the bus itself takes the name `c`, so a CALL expression uses the same name
// under every rule.
#define ORX_DEFINE_bus(RET, NAME, PARAMS, CALL) \
  RET CardLibrary::NAME PARAMS {                \
    CardBus& c = bus_;                          \
    return CALL;                                \
  }
// Expands to nothing, so each `own` row needs its body written by hand.
#define ORX_DEFINE_own(RET, NAME, PARAMS, CALL)
// Pastes the rule's name onto ORX_DEFINE_, so a row with a rule that has no macro here does not
// compile.
#define ORX_DEFINE(SCOPE, RULE, ENTRY, RET, NAME, PARAMS, ARGS, CALL) ORX_DEFINE_##RULE(RET, NAME, PARAMS, CALL)
ORX_CARD_OPERATIONS(ORX_DEFINE)
ORX_USB_OPERATIONS(ORX_DEFINE)
#undef ORX_DEFINE
#undef ORX_DEFINE_own
#undef ORX_DEFINE_bus
#undef ORX_DEFINE_download
#undef ORX_DEFINE_listed
#undef ORX_DEFINE_from_one
#undef ORX_DEFINE_numbered

void CardLibrary::name_download_source(std::int32_t card, std::int32_t channel, const std::string& source) {
  // A name only labels what a card holds; no card, nothing to label.
  if (card < 1 || card > MAX_CARDS) return;
  ChannelImage* image = channel_image_for(bus_.card(card).record, channel);
  // The image is null when the channel names no memory; an image without samples keeps its source
  // unchanged.
  if (image && image->holds_samples()) image->source = source;
}

std::uint32_t CardLibrary::Write_Reg(std::int32_t card, std::uint8_t reg, std::uint32_t value) {
  Card& c = bus_.card(card);
  CardRecord& r = c.record;
  // The effective value before: 0 after an FPGA reset.
  const std::uint32_t before = r.registers_reset ? 0 : r.ShadowRegs[Ctrl_Reg];
  const std::uint32_t st = orx::Orx2500_Write_Reg(c, reg, value);
  // A failed write leaves the clock as known. After a reset the new value is compared with 0, not
  // with the old shadow, because 0 is what the card runs with.
  if (st == FT_OK && reg == Ctrl_Reg && disturbs_synthesizer(before, value)) {
    r.synth_disturbed = true;
    r.clock_hz = 0;
  }
  return st;
}
std::uint32_t CardLibrary::Write_SegCode(std::int32_t card, const SegmentCode* codes, std::uint32_t last) {
  // Checked before the lookup, so refused arguments leave the images alone and answer with a
  // status even when the card number is bad too.
  if (segment_codes_refused(codes, last)) return ST_DOWNLOAD_REFUSED;
  Card& c = bus_.card(card);
  // Hand-written codes or words: the host can no longer say what the card plays.
  forget_channel_images(c.record);
  // The images are already forgotten, so a write that fails part way leaves no image describing
  // the old contents.
  return orx::Orx2500_Write_SegCode(c, codes, last);
}
std::uint32_t CardLibrary::Write_QDR(std::int32_t card, const std::uint16_t* words, std::uint32_t count,
                                     std::int32_t Bank_Odd, std::uint32_t Bank_Pair) {
  if (bank_words_refused(words, count, Bank_Pair)) return ST_DOWNLOAD_REFUSED;
  Card& c = bus_.card(card);
  // Both channels are forgotten, whichever bank pair is written.
  forget_channel_images(c.record);
  return orx::Orx2500_Write_QDR(c, words, count, Bank_Odd, Bank_Pair);
}

std::vector<Cal_Entry> CardLibrary::edit_cal_entries_to_save(std::int32_t card) {
  const std::span<const Cal_Entry> entries = orx::edit_cal_entries_to_save(bus_.card(card));
  return {entries.begin(), entries.end()};
}

CardLibrary& card_library() {
  // Built on the first call and without a driver; an operation that asks for the driver before one
  // is installed gets std::logic_error.
  static CardLibrary library;
  return library;
}

#define ORX_ENTRY_part(RET, NAME, PARAMS, ARGS) \
  RET Orx2500_##NAME PARAMS { return card_library().NAME ARGS; }
// Rows marked `none` get no generated function; the wrappers at the end convert their documented
// parameters by hand.
#define ORX_ENTRY_none(RET, NAME, PARAMS, ARGS)
#define ORX_ENTRY(SCOPE, RULE, ENTRY, RET, NAME, PARAMS, ARGS, CALL) ORX_ENTRY_##ENTRY(RET, NAME, PARAMS, ARGS)
ORX_CARD_OPERATIONS(ORX_ENTRY)
#undef ORX_ENTRY
#define ORX_ENTRY(SCOPE, RULE, ENTRY, RET, NAME, PARAMS, ARGS, CALL) \
  RET NAME PARAMS { return card_library().NAME ARGS; }
ORX_USB_OPERATIONS(ORX_ENTRY)
#undef ORX_ENTRY
#undef ORX_ENTRY_none
#undef ORX_ENTRY_part

std::uint32_t Orx2500_SelExtTrig(std::int32_t card, std::uint8_t flag) {
  // Any nonzero byte counts as true, so 2 acts like 1.
  return card_library().SelExtTrig(card, flag != 0);
}
std::uint32_t Orx2500_Run(std::int32_t card, std::uint8_t flag) { return card_library().Run(card, flag != 0); }
std::uint32_t Orx2500_CreateSingleSegment(std::uint32_t card, std::int32_t channel, std::uint32_t num_points,
                                          std::uint32_t num_loops, std::uint32_t pad_beg, std::uint32_t pad_end,
                                          Sample* samples, std::int32_t Ctrl_Bit22) {
  // The cast keeps the bits, so the download rule sees the caller's unsigned number again: 0 is
  // refused, 4294967295 raises.
  return card_library().CreateSingleSegment(static_cast<std::int32_t>(card), channel, num_points, num_loops,
                                            pad_beg, pad_end, samples, Ctrl_Bit22);
}
std::uint32_t Orx2500_CreateSegments(std::uint32_t card, std::int32_t channel, std::uint32_t num_segs,
                                     std::uint32_t pad_beg, std::uint32_t pad_end, const SegmentRecord* segments,
                                     bool Loop_Forever) {
  return card_library().CreateSegments(static_cast<std::int32_t>(card), channel, num_segs, pad_beg, pad_end,
                                       segments, Loop_Forever);
}

}  // namespace orx
