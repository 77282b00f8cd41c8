#pragma once
// A session as a transport drives it, whatever the transport (the TCP server,
// later VXI-11): bytes in, one program unit at a time when the scheduler
// (session_scheduler.h) says so, bytes out as the client takes them. It keeps
// each connection bounded:
// - at most QUEUED_MESSAGES_MAX whole messages wait to run; beyond that the
//   runner takes no more input (it stays in the kernel, and TCP slows the client);
// - no unit runs while more than OUTPUT_HOLD bytes of answers wait to be
//   taken, so a message of many readbacks costs one readback's references;
// - the connection is closed at deadline(): nothing received, run or taken
//   for the idle limit, a message that is not complete within the idle limit
//   of its first byte plus its blocks' allowance (BLOCK_GRACE_S and
//   BLOCK_MIN_RATE), or bytes that are no message (keep-alive newlines and
//   white space) only, which do not count as activity.
// Qt-free: times come from the transport.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string_view>
#include <vector>

#include "scpi/message_framer.h"
#include "scpi/session.h"

namespace orx::scpi {

using Clock = std::chrono::steady_clock;

inline constexpr std::size_t QUEUED_MESSAGES_MAX = 16;
inline constexpr std::uint64_t OUTPUT_HOLD = 256 << 10;
// A block may take this long beyond what its minimum rate allows.
inline constexpr int BLOCK_GRACE_S = 60;
inline constexpr std::uint64_t BLOCK_MIN_RATE = 1024;  // bytes per second

class SessionRunner {
 public:
  SessionRunner(SharedState& shared, int idle_limit_s, Clock::time_point now);

  Session& session() { return session_; }
  const Session& session() const { return session_; }

  // ---- input ----
  // More input may be fed (the queue has room and input has not ended).
  bool wants_input() const;
  void feed(std::string_view bytes, Clock::time_point now);
  // How many bytes the transport should read at most for the next feed.
  std::size_t input_room() const;
  // The transport marked the end of a message (VXI-11's END): what is held
  // is a whole message.
  void end_message(Clock::time_point now);
  // The client sent its last byte (it half-closed or went away): the whole
  // messages it sent still run; an unfinished one is dropped.
  void end_input();
  bool input_ended() const { return input_ended_; }

  // ---- running ----
  // A unit can run now: one is waiting and its answer has room.
  bool ready() const;
  // The unit ready to run acts on a card.
  bool next_acts() const;
  // Runs one unit. `on_step`, when set, is called afterwards (the transport sends).
  void step(Clock::time_point now);
  std::function<void()> on_step;

  // ---- output ----
  OutputQueue& output() { return session_.output; }
  // The transport took output (call after output().take()).
  void output_taken(Clock::time_point now);
  // No one reads any more (the client went away): answers are dropped from now on.
  void discard_output();

  // A whole message of the transport's own, behind those taken in (not
  // mixed with a message half received): VXI-11's device_trigger.
  void inject(std::string text);
  // Whole messages taken in so far, and those of them that have ended (run,
  // refused or dropped): a transport that answers once its client's messages
  // ran (VXI-11's device_write) waits for the one to reach the other.
  std::uint64_t messages_taken() const { return messages_taken_; }
  std::uint64_t messages_ended() const { return messages_ended_; }
  // Drops the whole messages that have not begun (no unit run): they never run.
  void drop_queued();
  // IEEE 488.2 device clear: the input not yet run, the message running, a
  // message half received and the unread answers are dropped.
  void device_clear(Clock::time_point now);

  // Input ended, everything ran and was taken: the transport closes.
  bool done() const;
  // When the transport closes the connection unless something happens before.
  Clock::time_point deadline() const;

 private:
  bool has_unit() const;
  void start_next();
  void queue(std::vector<FramedMessage>& messages);

  Session session_;
  MessageFramer framer_;
  std::deque<FramedMessage> queued_;
  std::chrono::seconds idle_limit_;
  Clock::time_point last_activity_;
  Clock::time_point message_begun_;  // the first byte of the unfinished message
  bool input_ended_ = false;
  bool discarding_ = false;
  std::uint64_t messages_taken_ = 0;
  std::uint64_t messages_ended_ = 0;
};

}  // namespace orx::scpi
