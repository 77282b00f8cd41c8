#pragma once
// One VXI-11 link as the instrument sees it, without the RPC around it: the
// bytes of device_write calls framed into messages (END ends one, as a
// newline does), the session that runs them, and the answers waiting for
// device_read, each ended by END. The server (vxi11_server.h) decides when
// messages run and when a call is answered; this class only keeps the state.
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scpi/message_framer.h"
#include "scpi/session.h"

namespace orx::scpi {

// device_read's reasons for ending (they may be combined).
inline constexpr std::int32_t VXI11_REASON_REQCNT = 1;  // the requested count was reached
inline constexpr std::int32_t VXI11_REASON_CHR = 2;     // the termination character was read
inline constexpr std::int32_t VXI11_REASON_END = 4;     // the answer's last byte was read

// The status byte's "message available" bit (IEEE 488.2), which *STB? over a
// stream cannot show but device_readstb can.
inline constexpr std::uint8_t STB_MESSAGE_AVAILABLE = 0x10;

struct Vxi11ReadPiece {
  std::string data;
  std::int32_t reason = 0;
};

class Vxi11Link {
 public:
  // A link on `card` (1 to 10; inst0 asks for 1).
  Vxi11Link(SharedState& shared, std::int32_t card);

  Session& session() { return session_; }
  const Session& session() const { return session_; }

  // The data of one device_write; `end`: its END flag was set.
  void write(std::string_view data, bool end);
  // Whole messages waiting to run.
  std::size_t waiting() const { return waiting_.size(); }
  // Runs the oldest waiting message; its answer joins those to be read.
  // False when none waited.
  bool run_next();
  // Puts a message of the link's own at the end of the queue (device_trigger's *TRG).
  void queue(std::string text);
  // Messages run so far, and the count that will have run once every
  // message now waiting has: a call waits for the one to reach the other.
  std::uint64_t messages_run() const { return runs_; }
  std::uint64_t messages_run_when_idle() const { return runs_ + waiting_.size(); }
  // Drops the messages that wait and have not begun (a write that timed out
  // before they ran): they never run.
  void drop_waiting() { waiting_.clear(); }

  bool answer_ready() const { return !answers_.empty(); }
  // At most `count` bytes (at least 1) of the oldest answer; stops after
  // `term` when it is given and met.
  Vxi11ReadPiece read(std::size_t count, std::optional<char> term);
  std::size_t answer_bytes() const { return answer_bytes_; }

  // The status byte as device_readstb gives it: *STB?'s bits and MAV.
  std::uint8_t status_byte() const;

  // IEEE 488.2 device clear: the input not yet run, the unread answers and a
  // message cut off mid-way are dropped; the error queue and event registers
  // stay (only *CLS clears them).
  void clear();

 private:
  Session session_;
  MessageFramer framer_;
  std::deque<FramedMessage> waiting_;
  std::deque<std::string> answers_;
  std::size_t answer_offset_ = 0;  // bytes of answers_.front() already read
  std::size_t answer_bytes_ = 0;   // unread bytes of all answers
  std::vector<FramedMessage> framed_;
  std::uint64_t runs_ = 0;
};

}  // namespace orx::scpi
