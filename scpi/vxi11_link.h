#pragma once
// One VXI-11 link as the instrument sees it, without the RPC around it: a
// session runner (session_runner.h) in the scheduler every transport's
// sessions take turns in, fed the bytes of device_write calls (END ends a
// message, as a newline does) and read by device_read, which ends each
// answer with END. The server (vxi11_server.h) decides when a call is
// answered; this class keeps the link's state.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "scpi/session_runner.h"
#include "scpi/session_scheduler.h"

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
  // A link on `card` (1 to 10), its runner added to `scheduler`.
  Vxi11Link(SharedState& shared, SessionScheduler& scheduler, std::int32_t card, int idle_limit_s,
            Clock::time_point now);
  ~Vxi11Link();
  Vxi11Link(const Vxi11Link&) = delete;
  Vxi11Link& operator=(const Vxi11Link&) = delete;

  Session& session() { return runner_.session(); }
  const Session& session() const { return runner_.session(); }
  SessionRunner& runner() { return runner_; }

  // Gives the link the data of one device_write (`end`: its END flag). The
  // runner takes input only while it has room: the rest is kept here and
  // taken by later calls of take_input(). True when all of it was taken.
  bool write(std::string_view data, bool end, Clock::time_point now);
  bool take_input(Clock::time_point now);
  // Whole messages taken in so far and those ended: a write's messages have
  // run once messages_ended() reaches the messages_taken() after it.
  std::uint64_t messages_taken() const { return runner_.messages_taken(); }
  std::uint64_t messages_ended() const { return runner_.messages_ended(); }
  // A write that timed out: its data not yet taken and its messages not
  // begun are dropped; they never run.
  void drop_input();

  // Puts a message of the link's own behind what it was sent (device_trigger's *TRG).
  void queue(std::string_view text);

  bool answer_ready() const { return !runner_.session().output.empty(); }
  // At most `count` bytes (at least 1) of the oldest answer; stops after
  // `term` when it is given and met.
  Vxi11ReadPiece read(std::size_t count, std::optional<char> term, Clock::time_point now);

  // The status byte as device_readstb gives it: *STB?'s bits and MAV.
  std::uint8_t status_byte() const;

  // IEEE 488.2 device clear: the input not yet run, the message running, a
  // message cut off mid-way and the unread answers are dropped; the error
  // queue and event registers stay (only *CLS clears them).
  void clear(Clock::time_point now);

 private:
  SessionScheduler& scheduler_;
  SessionRunner runner_;
  std::string pending_;  // a write's bytes the runner has not taken yet
  std::size_t pending_taken_ = 0;
  bool pending_end_ = false;
};

}  // namespace orx::scpi
