#pragma once
// The card operations a command file can reach, as one interface: the
// interpreter talks to this, the program plugs in the card library behind it,
// and the tests plug in a recorder that sees every converted argument.
#include <cstdint>

#include "card/memory_format.h"
#include "card/multi_segment.h"

namespace orx {

class CardCommands {
 public:
  virtual ~CardCommands() = default;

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
  virtual std::uint32_t CreateSingleSegment(std::int32_t card, std::int32_t channel,
                                            std::uint32_t num_points, std::uint32_t num_loops,
                                            std::uint32_t pad_beg, std::uint32_t pad_end,
                                            Sample* samples, std::int32_t ctrl_bit22) = 0;
  // `segments` holds `num_segs` records.
  virtual std::uint32_t CreateSegments(std::int32_t card, std::int32_t channel,
                                       std::uint32_t num_segs, std::uint32_t pad_beg,
                                       std::uint32_t pad_end, const SegmentRecord* segments,
                                       bool loop_forever) = 0;
};

}  // namespace orx
