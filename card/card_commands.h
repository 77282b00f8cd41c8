#pragma once
// The card operations the front ends reach, as one interface: the command-file
// interpreter and the window talk to this by card number, the program plugs in
// its card library (card_library.h) behind it, and tests plug in cards of
// their own or a recorder that sees every converted argument.
//
// Operations named as the card family's documentation names them (without the
// Orx2500_ prefix) do what that operation does; the others are the window's
// service functions and the view of each card's record.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "card/calibration_state.h"
#include "card/card_query.h"
#include "card/known_cards.h"
#include "card/memory_format.h"
#include "card/multi_segment.h"
#include "common/sample_buffers.h"
#include "usb/ftdi_driver.h"

namespace orx {

class CardCommands {
 public:
  virtual ~CardCommands() = default;

  // ---- what a command file can reach ----
  // Each returns the status code of the card API call it makes (0 success;
  // see card/registers.h and usb/ftdi_driver.h), except SetClkRate, which
  // returns the D/A rate produced in Hz (0: the rate was not accepted and
  // nothing was written).
  virtual std::uint32_t Open(std::int32_t card) = 0;
  virtual std::uint32_t Close(std::int32_t card) = 0;
  virtual std::uint32_t Initialize(std::int32_t card) = 0;
  virtual double SetClkRate(std::int32_t card, double rate_hz) = 0;
  virtual std::uint32_t Ext10MHz(std::int32_t card, std::int32_t flag) = 0;
  virtual std::uint32_t SelExtTrig(std::int32_t card, bool external) = 0;
  virtual std::uint32_t Run(std::int32_t card, bool trigger) = 0;
  virtual std::uint32_t Stop(std::int32_t card) = 0;
  virtual std::uint32_t SoftTrigger(std::int32_t card) = 0;
  virtual std::uint32_t Debug(std::int32_t card, std::int32_t value) = 0;
  virtual std::uint32_t Place_MRK2(std::int32_t card, std::int32_t position) = 0;
  virtual std::uint32_t PWR_DWN(std::int32_t card) = 0;
  // `samples` holds at least `num_points` entries; the callee may rewrite them.
  // The card number is taken as the download's unsigned number: a negative
  // one names no card of the table.
  virtual std::uint32_t CreateSingleSegment(std::int32_t card, std::int32_t channel,
                                            std::uint32_t num_points, std::uint32_t num_loops,
                                            std::uint32_t pad_beg, std::uint32_t pad_end,
                                            Sample* samples, std::int32_t ctrl_bit22) = 0;
  // `segments` holds `num_segs` records.
  virtual std::uint32_t CreateSegments(std::int32_t card, std::int32_t channel,
                                       std::uint32_t num_segs, std::uint32_t pad_beg,
                                       std::uint32_t pad_end, const SegmentRecord* segments,
                                       bool loop_forever) = 0;
  // The two downloads from samples handed over (SharedSamples): the card's
  // record keeps those arrays instead of copies, and they are not rewritten
  // (the bit remap is made as the planes are packed). What goes to the card
  // and the status are those of the calls above. download_single_segment
  // refuses more points than `samples` hold; download_segments copies a
  // segment whose owner is not exactly its samples.
  virtual std::uint32_t download_single_segment(std::int32_t card, std::int32_t channel, std::uint32_t num_points,
                                                std::uint32_t num_loops, std::uint32_t pad_beg,
                                                std::uint32_t pad_end, SharedSamples samples,
                                                std::int32_t ctrl_bit22) = 0;
  virtual std::uint32_t download_segments(std::int32_t card, std::int32_t channel, std::uint32_t num_segs,
                                          std::uint32_t pad_beg, std::uint32_t pad_end,
                                          const SegmentRecord* segments, bool loop_forever,
                                          std::span<const SharedSamples> owners) = 0;

  // Names where the samples of the last accepted download to `channel` came
  // from (a file name, "window", "command", ...); nothing when the channel
  // holds nothing or the number names no card.
  virtual void name_download_source(std::int32_t card, std::int32_t channel, const std::string& source) = 0;

  // ---- the card table ----
  virtual void SetDescription(const std::string& text) = 0;
  virtual std::int32_t GetNumCards() = 0;
  virtual std::uint32_t GetCardDetails(std::int32_t card, FT_Device_Info_Node& detail) = 0;
  virtual std::uint32_t GetSerialNumber(std::int32_t card) = 0;
  // The cards of the last enumeration, as the table holds them; nothing is
  // sent and nothing is enumerated again.
  virtual std::vector<KnownCard> known_cards() = 0;
  // What the host knows about one card, from its own record.
  virtual CardView view(std::int32_t card) = 0;
  // What the driver found wrong with the card's USB chip when it opened it ("" when nothing).
  virtual std::string chip_configuration_problem(std::int32_t card) = 0;

  // ---- diagnostics ----
  virtual std::uint32_t Reset_FPGA(std::int32_t card) = 0;
  virtual std::uint32_t Write_Reg(std::int32_t card, std::uint8_t reg, std::uint32_t value) = 0;
  virtual std::uint32_t FIFO_Status(std::int32_t card, std::uint32_t& rx, std::uint32_t& tx,
                                    std::uint32_t& event) = 0;
  virtual std::uint32_t Write_SegCode(std::int32_t card, const SegmentCode* codes, std::uint32_t last) = 0;
  virtual std::uint32_t Write_QDR(std::int32_t card, const std::uint16_t* words, std::uint32_t count,
                                  std::int32_t Bank_Odd, std::uint32_t Bank_Pair) = 0;

  // ---- output settings and the calibration editor ----
  virtual void set_window_adjust(std::int32_t card, std::int32_t channel, std::int32_t value) = 0;
  virtual void set_return_to_zero(std::int32_t card, bool on) = 0;
  virtual std::uint8_t Lookup_Cal_Offsets(std::int32_t card, const std::string& description,
                                          long double freq) = 0;
  virtual void open_calibration_editor(std::int32_t card) = 0;
  virtual void set_edit_cal_offsets(std::uint64_t freq_hz, std::uint8_t offsets) = 0;
  virtual std::vector<Cal_Entry> edit_cal_entries_to_save(std::int32_t card) = 0;
};

}  // namespace orx
