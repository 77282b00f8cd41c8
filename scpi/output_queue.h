#pragma once
// What a session has answered and its transport has not yet sent: text, and
// sample blocks that are read from the card's record as the transport takes
// them. A readback therefore costs no copy of its samples however many are
// queued: each holds only a reference to the record's storage, shared with
// the card library.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "card/memory_format.h"

namespace orx::scpi {

using SampleParts = std::vector<std::shared_ptr<const std::vector<Sample>>>;

class OutputQueue {
 public:
  void append_text(std::string_view text);
  // A definite-length block (#<n><length>) of the parts' samples end to end,
  // little-endian 16-bit codes.
  void append_samples(SampleParts parts);

  // The bytes queued so far end a response message (transports that mark
  // message ends, as VXI-11 does with END, ask where the next one is).
  void end_message();
  // Bytes from what is taken next to the next message end; none while the
  // queued bytes hold no end (the message has more to say).
  std::optional<std::uint64_t> bytes_to_message_end() const;

  // Bytes queued and not yet taken.
  std::uint64_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // Moves up to `max` queued bytes to `out`; how many it moved.
  std::size_t take(char* out, std::size_t max);
  // Everything taken as a string (tests, and transports that send whole replies).
  std::string take_all();
  void clear();

 private:
  struct Piece {
    std::string text;     // text, or a block's header
    SampleParts samples;  // a block's samples, after its header
    std::size_t text_taken = 0;
    std::size_t part = 0;          // samples: the part being taken
    std::uint64_t part_byte = 0;   // bytes of that part taken
  };
  std::deque<Piece> pieces_;
  std::uint64_t size_ = 0;
  std::uint64_t taken_ = 0;              // bytes ever taken
  std::deque<std::uint64_t> message_ends_;  // as counts of bytes ever queued
};

}  // namespace orx::scpi
