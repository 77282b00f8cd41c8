#pragma once
// Every card operation a caller reaches by card number, declared once. From
// this list follow the CardCommands interface (card_commands.h), the card
// library's forwarding (card_library.h, .cpp) and the entry points on the
// program's library by the names the card family's documentation gives
// (Orx2500_*, USB_*). Adding an operation is one line here and the function
// on a card object it forwards to.
//
// X(SCOPE, RULE, ENTRY, RET, NAME, PARAMS, ARGS, CALL)
//   SCOPE  cmd: in CardCommands (the front ends reach it); lib: the library only
//   RULE   how the number is taken (the number rules, card_library.h):
//            numbered   a number outside 1..10 is a RangeError
//            from_one   numbered, but a number below 1 does nothing and answers 0
//            listed     numbered, but a number past the table answers as one
//                       past the count (open and close enumerate first)
//            download   the number taken unsigned: 0 is refused, above 10 raises
//            bus        no card number: the whole bus
//            own        written out in card_library.cpp
//   ENTRY  part: an entry point ORX_ENTRY_PREFIX NAME with the same
//          parameters; none: no entry point of its own
//   CALL   the operation on `c` (the Card, or the CardBus for `bus`)
//
// The entry points whose documented parameters differ from the interface's
// (SelExtTrig, Run, the two downloads) are written out in card_library.cpp.
#include <cstdint>
#include <string>
#include <vector>

#define ORX_CARD_OPERATIONS(X)                                                                                 \
  /* ---- what a command file can reach ---- */                                                               \
  X(cmd, listed, part, std::uint32_t, Open, (std::int32_t card), (card), orx::Orx2500_Open(c))                  \
  X(cmd, listed, part, std::uint32_t, Close, (std::int32_t card), (card), orx::Orx2500_Close(c))                \
  X(cmd, numbered, part, std::uint32_t, Initialize, (std::int32_t card), (card), orx::Orx2500_Initialize(c))    \
  X(cmd, numbered, part, double, SetClkRate, (std::int32_t card, double rate_hz), (card, rate_hz),               \
    orx::Orx2500_SetClkRate(c, rate_hz))                                                                       \
  X(cmd, from_one, part, std::uint32_t, Ext10MHz, (std::int32_t card, std::int32_t flag), (card, flag),          \
    orx::Orx2500_Ext10MHz(c, flag))                                                                            \
  X(cmd, numbered, none, std::uint32_t, SelExtTrig, (std::int32_t card, bool external), (card, external),        \
    orx::Orx2500_SelExtTrig(c, external ? 1 : 0))                                                              \
  X(cmd, numbered, none, std::uint32_t, Run, (std::int32_t card, bool trigger), (card, trigger),                 \
    orx::Orx2500_Run(c, trigger ? 1 : 0))                                                                      \
  X(cmd, numbered, part, std::uint32_t, Stop, (std::int32_t card), (card), orx::Orx2500_Stop(c))                \
  X(cmd, numbered, part, std::uint32_t, SoftTrigger, (std::int32_t card), (card), orx::Orx2500_SoftTrigger(c))  \
  X(cmd, numbered, part, std::uint32_t, Debug, (std::int32_t card, std::int32_t value), (card, value),           \
    orx::Orx2500_Debug(c, value))                                                                              \
  X(cmd, from_one, part, std::uint32_t, Place_MRK2, (std::int32_t card, std::int32_t position), (card, position), \
    orx::Orx2500_Place_MRK2(c, position))                                                                      \
  X(cmd, numbered, part, std::uint32_t, PWR_DWN, (std::int32_t card), (card), orx::Orx2500_PWR_DWN(c))          \
  /* `samples` holds at least `num_points` entries; the callee may rewrite them. */                           \
  X(cmd, download, none, std::uint32_t, CreateSingleSegment,                                                    \
    (std::int32_t card, std::int32_t channel, std::uint32_t num_points, std::uint32_t num_loops,                \
     std::uint32_t pad_beg, std::uint32_t pad_end, Sample* samples, std::int32_t ctrl_bit22),                   \
    (card, channel, num_points, num_loops, pad_beg, pad_end, samples, ctrl_bit22),                              \
    orx::Orx2500_CreateSingleSegment(c, channel, num_points, num_loops, pad_beg, pad_end, samples, ctrl_bit22)) \
  /* `segments` holds `num_segs` records. */                                                                  \
  X(cmd, download, none, std::uint32_t, CreateSegments,                                                         \
    (std::int32_t card, std::int32_t channel, std::uint32_t num_segs, std::uint32_t pad_beg,                    \
     std::uint32_t pad_end, const SegmentRecord* segments, bool loop_forever),                                  \
    (card, channel, num_segs, pad_beg, pad_end, segments, loop_forever),                                        \
    orx::Orx2500_CreateSegments(c, channel, num_segs, pad_beg, pad_end, segments, loop_forever))                \
  /* The two downloads from samples handed over (SharedSamples): the card's record keeps those arrays */      \
  /* instead of copies, and they are not rewritten (the bit remap is made as the planes are packed). What */  \
  /* goes to the card and the status are those of the two above. download_single_segment refuses more */      \
  /* points than `samples` hold; download_segments copies a segment whose owner is not exactly its samples. */ \
  X(cmd, download, none, std::uint32_t, download_single_segment,                                                \
    (std::int32_t card, std::int32_t channel, std::uint32_t num_points, std::uint32_t num_loops,                \
     std::uint32_t pad_beg, std::uint32_t pad_end, SharedSamples samples, std::int32_t ctrl_bit22),             \
    (card, channel, num_points, num_loops, pad_beg, pad_end, samples, ctrl_bit22),                              \
    orx::download_single_segment(c, channel, num_points, num_loops, pad_beg, pad_end, samples, ctrl_bit22))    \
  X(cmd, download, none, std::uint32_t, download_segments,                                                      \
    (std::int32_t card, std::int32_t channel, std::uint32_t num_segs, std::uint32_t pad_beg,                    \
     std::uint32_t pad_end, const SegmentRecord* segments, bool loop_forever,                                   \
     std::span<const SharedSamples> owners),                                                                    \
    (card, channel, num_segs, pad_beg, pad_end, segments, loop_forever, owners),                                \
    orx::download_segments(c, channel, num_segs, pad_beg, pad_end, segments, loop_forever, owners))            \
  /* Names where the samples of the last accepted download to `channel` came from (a file name, "window", */  \
  /* "command", ...); nothing when the channel holds nothing or the number names no card. */                  \
  X(cmd, own, none, void, name_download_source,                                                                 \
    (std::int32_t card, std::int32_t channel, const std::string& source), (card, channel, source), )            \
                                                                                                               \
  /* ---- the card table ---- */                                                                              \
  X(cmd, bus, part, void, SetDescription, (const std::string& text), (text), orx::Orx2500_SetDescription(c, text)) \
  X(cmd, bus, part, std::int32_t, GetNumCards, (), (), orx::Orx2500_GetNumCards(c))                             \
  X(cmd, numbered, part, std::uint32_t, GetCardDetails, (std::int32_t card, FT_Device_Info_Node & detail),      \
    (card, detail), orx::Orx2500_GetCardDetails(c, detail))                                                    \
  X(cmd, numbered, part, std::uint32_t, GetSerialNumber, (std::int32_t card), (card),                           \
    orx::Orx2500_GetSerialNumber(c))                                                                           \
  /* The cards of the last enumeration, as the table holds them; nothing is sent or enumerated again. */      \
  X(cmd, bus, none, std::vector<KnownCard>, known_cards, (), (), orx::known_cards(c))                           \
  /* What the host knows about one card, from its own record. */                                              \
  X(cmd, numbered, none, CardView, view, (std::int32_t card), (card), orx::card_view(c))                        \
  /* What the driver found wrong with the card's USB chip when it opened it ("" when nothing). */             \
  X(cmd, numbered, none, std::string, chip_configuration_problem, (std::int32_t card), (card),                  \
    orx::chip_configuration_problem(c))                                                                        \
                                                                                                               \
  /* ---- diagnostics ---- */                                                                                 \
  X(cmd, numbered, part, std::uint32_t, Reset_FPGA, (std::int32_t card), (card), orx::Orx2500_Reset_FPGA(c))    \
  /* A write to Ctrl_Reg that disturbs the synthesizer forgets the card's clock. */                          \
  X(cmd, own, part, std::uint32_t, Write_Reg, (std::int32_t card, std::uint8_t reg, std::uint32_t value),       \
    (card, reg, value), )                                                                                      \
  X(cmd, numbered, part, std::uint32_t, FIFO_Status,                                                            \
    (std::int32_t card, std::uint32_t & rx, std::uint32_t & tx, std::uint32_t & event), (card, rx, tx, event),  \
    orx::Orx2500_FIFO_Status(c, rx, tx, event))                                                                \
  /* The two memory writes refuse their bad arguments before they look at the number. */                      \
  X(cmd, own, part, std::uint32_t, Write_SegCode, (std::int32_t card, const SegmentCode* codes, std::uint32_t last), \
    (card, codes, last), )                                                                                     \
  X(cmd, own, part, std::uint32_t, Write_QDR,                                                                   \
    (std::int32_t card, const std::uint16_t* words, std::uint32_t count, std::int32_t Bank_Odd,                 \
     std::uint32_t Bank_Pair),                                                                                 \
    (card, words, count, Bank_Odd, Bank_Pair), )                                                               \
                                                                                                               \
  /* ---- output settings and the calibration editor ---- */                                                  \
  X(cmd, numbered, none, void, set_window_adjust, (std::int32_t card, std::int32_t channel, std::int32_t value), \
    (card, channel, value), orx::set_window_adjust(c, channel, value))                                         \
  X(cmd, numbered, none, void, set_return_to_zero, (std::int32_t card, bool on), (card, on),                    \
    orx::set_return_to_zero(c, on))                                                                            \
  X(cmd, numbered, none, std::uint8_t, Lookup_Cal_Offsets,                                                      \
    (std::int32_t card, const std::string& description, long double freq), (card, description, freq),           \
    orx::Lookup_Cal_Offsets(c, description, freq))                                                             \
  X(cmd, numbered, none, void, open_calibration_editor, (std::int32_t card), (card),                            \
    orx::open_calibration_editor(c))                                                                           \
  X(cmd, bus, none, void, set_edit_cal_offsets, (std::uint64_t freq_hz, std::uint8_t offsets), (freq_hz, offsets), \
    orx::set_edit_cal_offsets(c.Calibration, freq_hz, offsets))                                                \
  X(cmd, own, none, std::vector<Cal_Entry>, edit_cal_entries_to_save, (std::int32_t card), (card), )            \
                                                                                                               \
  /* ---- the rest of the card API, which no front end calls ---- */                                          \
  X(lib, numbered, part, std::uint32_t, Read_Word, (std::int32_t card, std::uint32_t & value), (card, value),   \
    orx::Orx2500_Read_Word(c, value))                                                                          \
  X(lib, numbered, part, std::uint32_t, Write_PLL, (std::int32_t card, std::uint32_t word), (card, word),       \
    orx::Orx2500_Write_PLL(c, word))

// The USB link beneath the card API, by its documented USB_* names.
#define ORX_USB_OPERATIONS(X)                                                                                  \
  X(lib, bus, part, std::uint32_t, USB_ListDevices, (std::uint32_t & count), (count), orx::USB_ListDevices(c, count)) \
  X(lib, numbered, part, std::uint32_t, USB_GetDetail, (std::int32_t card), (card), orx::USB_GetDetail(c))      \
  X(lib, listed, part, std::uint32_t, USB_Open, (std::int32_t card), (card), orx::USB_Open(c))                  \
  X(lib, listed, part, std::uint32_t, USB_Close, (std::int32_t card), (card), orx::USB_Close(c))                \
  X(lib, numbered, part, std::uint32_t, USB_ResetFPGA, (std::int32_t card), (card), orx::USB_ResetFPGA(c))      \
  X(lib, numbered, part, std::uint32_t, USB_PowerDown, (std::int32_t card), (card), orx::USB_PowerDown(c))      \
  X(lib, numbered, part, std::uint32_t, USB_WriteBlock,                                                         \
    (std::int32_t card, const std::uint8_t* buffer, std::uint32_t count), (card, buffer, count),                \
    orx::USB_WriteBlock(c, buffer, count))                                                                     \
  X(lib, numbered, part, std::uint32_t, USB_WriteReg, (std::int32_t card, std::uint8_t reg, std::uint32_t value), \
    (card, reg, value), orx::USB_WriteReg(c, reg, value))                                                      \
  X(lib, numbered, part, std::uint32_t, USB_ReadWord, (std::int32_t card, std::uint32_t & value), (card, value), \
    orx::USB_ReadWord(c, value))                                                                               \
  X(lib, numbered, part, std::uint32_t, USB_GetFIFOStatus,                                                      \
    (std::int32_t card, std::uint32_t & rx, std::uint32_t & tx, std::uint32_t & event), (card, rx, tx, event),  \
    orx::USB_GetFIFOStatus(c, rx, tx, event))
