#pragma once
// The card library: a bus of cards behind the card API. Its operations are the
// one place a card number is looked up: each finds the card once, applies the
// number rules below, and hands the card object down to the operation of the
// same name (usb_link.h, card_open.h, clock_synth.h, ...), which never sees a
// number again.
//
// Number rules, as every caller has always seen them:
//  - a number outside 1..10 is a RangeError and nothing happens;
//  - open and close enumerate first and answer 101 for any number above the
//    count, so for them only numbers below 1 raise;
//  - the downloads take the number unsigned: 0 is refused
//    (ST_DOWNLOAD_REFUSED), anything above 10 raises;
//  - Place_MRK2 and Ext10MHz do nothing for a number below 1;
//  - the two memory writes refuse their bad arguments before they look at
//    the number.
//
// The program keeps one library (card_library()); the Orx2500_* and USB_*
// functions below are its entry points by the names the card family's
// documentation gives. Tests build libraries of their own.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "card/card_bus.h"
#include "card/card_commands.h"

namespace orx {

class CardLibrary : public CardCommands {
 public:
  // `driver` (not owned) is the backend; the program installs its own later.
  explicit CardLibrary(FtdiDriver* driver = nullptr);

  CardBus& bus() { return bus_; }
  // The card numbered 1..10; anything else is a RangeError.
  Card& card(std::int32_t number) { return bus_.card(number); }

  // ---- the operations (card_operations.h): CardCommands, the rest of the
  // card API, and the USB link beneath it ----
#define ORX_LIBRARY_OVERRIDE_cmd override
#define ORX_LIBRARY_OVERRIDE_lib
#define ORX_LIBRARY_MEMBER(SCOPE, RULE, ENTRY, RET, NAME, PARAMS, ARGS, CALL) RET NAME PARAMS ORX_LIBRARY_OVERRIDE_##SCOPE;
  ORX_CARD_OPERATIONS(ORX_LIBRARY_MEMBER)
  ORX_USB_OPERATIONS(ORX_LIBRARY_MEMBER)
#undef ORX_LIBRARY_MEMBER
#undef ORX_LIBRARY_OVERRIDE_lib
#undef ORX_LIBRARY_OVERRIDE_cmd

 private:
  // Open and close: a number past the table is answered as one past the count.
  template <class Op>
  std::uint32_t listed(std::int32_t number, Op op);
  // The downloads: number 0 is refused before anything else.
  template <class Op>
  std::uint32_t download(std::int32_t number, Op op);
  // Place_MRK2 and Ext10MHz: a number below 1 does nothing.
  template <class Op>
  std::uint32_t from_one(std::int32_t number, Op op);
  template <class Op>
  auto numbered(std::int32_t number, Op op) {
    return op(bus_.card(number));
  }

  CardBus bus_;
};

// The program's library, with no backend until the program start installs one.
CardLibrary& card_library();

// The card API on the program's library, by the documented names and signatures.
#define ORX_ENTRY_part(RET, NAME, PARAMS) RET Orx2500_##NAME PARAMS;
#define ORX_ENTRY_none(RET, NAME, PARAMS)
#define ORX_ENTRY(SCOPE, RULE, ENTRY, RET, NAME, PARAMS, ARGS, CALL) ORX_ENTRY_##ENTRY(RET, NAME, PARAMS)
ORX_CARD_OPERATIONS(ORX_ENTRY)
#undef ORX_ENTRY
#define ORX_ENTRY(SCOPE, RULE, ENTRY, RET, NAME, PARAMS, ARGS, CALL) RET NAME PARAMS;
ORX_USB_OPERATIONS(ORX_ENTRY)
#undef ORX_ENTRY
#undef ORX_ENTRY_none
#undef ORX_ENTRY_part
// The ones whose documented parameters differ from the interface's.
std::uint32_t Orx2500_SelExtTrig(std::int32_t card, std::uint8_t flag);
std::uint32_t Orx2500_Run(std::int32_t card, std::uint8_t flag);
std::uint32_t Orx2500_CreateSingleSegment(std::uint32_t card, std::int32_t channel, std::uint32_t num_points,
                                          std::uint32_t num_loops, std::uint32_t pad_beg, std::uint32_t pad_end,
                                          Sample* samples, std::int32_t Ctrl_Bit22);
std::uint32_t Orx2500_CreateSegments(std::uint32_t card, std::int32_t channel, std::uint32_t num_segs,
                                     std::uint32_t pad_beg, std::uint32_t pad_end, const SegmentRecord* segments,
                                     bool Loop_Forever);

}  // namespace orx
