/*
 * Connects a transport's byte stream to a Session and keeps the limits on input, output and time.
 * Bytes given to feed() become messages in queued_, start_next() hands the oldest to the session,
 * and step() runs one unit and then calls on_step. A message counted in messages_taken_ is later
 * counted once in messages_ended_, whether it ran, was refused or was dropped, because a transport
 * may wait for the two to meet. The runner reads no clock: the caller passes the time in.
 */
#include "scpi/session_runner.h"

#include <algorithm>

namespace orx::scpi {

namespace {
bool is_keep_alive_byte(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A message carrying a framing error is not blank even when its text is empty, so its error still
// reaches the client.
bool blank(const FramedMessage& m) {
  return m.error == 0 && std::all_of(m.text.begin(), m.text.end(), is_keep_alive_byte);
}
}  // namespace

SessionRunner::SessionRunner(SharedState& shared, int idle_limit_s, Clock::time_point now)
    : session_(shared),
      framer_(MESSAGE_TEXT_MAX, [this] { return session_.block_limit(); }, &shared.spare_block_text),
      idle_limit_(idle_limit_s),
      last_activity_(now),
      message_begun_(now) {}

bool SessionRunner::wants_input() const {
  return !input_ended_ && queued_.size() < QUEUED_MESSAGES_MAX && session_.output.size() <= OUTPUT_HOLD;
}

std::size_t SessionRunner::input_room() const {
  // Outside a block, little at a time, so that one read cannot queue many
  // more messages than the limit; inside one, its bytes in large pieces.
  constexpr std::uint64_t TEXT_PIECE = 4 << 10, BLOCK_PIECE = 1 << 20;
  // With no block bytes due this gives 4096, with 100000 due it gives 100000, and with 5 million
  // due 1048576.
  return static_cast<std::size_t>(std::clamp<std::uint64_t>(framer_.block_bytes_due(), TEXT_PIECE, BLOCK_PIECE));
}

void SessionRunner::feed(std::string_view bytes, Clock::time_point now) {
  if (input_ended_ || bytes.empty()) return;
  const bool was_partial = framer_.partial();
  // Bytes between messages that make none (newlines, white space) are keep-alives, not activity.
  if (was_partial || !std::all_of(bytes.begin(), bytes.end(), is_keep_alive_byte)) last_activity_ = now;
  std::vector<FramedMessage> out;
  framer_.feed(bytes, out);
  queue(out);
  // The clock restarts when the unfinished message is a new one: either nothing was pending
  // before, or these bytes completed a message and began another. More bytes of the same message
  // leave the start time alone.
  if (framer_.partial() && (!was_partial || !out.empty())) message_begun_ = now;
  start_next();
}

void SessionRunner::queue(std::vector<FramedMessage>& messages) {
  for (FramedMessage& m : messages) {
    if (blank(m)) continue;
    queued_.push_back(std::move(m));
    ++messages_taken_;
  }
}

void SessionRunner::end_message(Clock::time_point now) {
  if (input_ended_ || !framer_.partial()) return;
  last_activity_ = now;
  std::vector<FramedMessage> out;
  framer_.end_message(out);
  queue(out);
  start_next();
}

void SessionRunner::inject(std::string text) {
  queued_.push_back(FramedMessage{std::move(text), 0});
  ++messages_taken_;
  start_next();
}

void SessionRunner::drop_queued() {
  // Dropped messages count as ended, or a transport waiting for one of them would wait for ever.
  messages_ended_ += queued_.size();
  queued_.clear();
  // A message taken up but not yet stepped has not begun either.
  if (session_.message_running() && !session_.message_begun()) {
    session_.abandon_message();
    ++messages_ended_;
  }
}

void SessionRunner::device_clear(Clock::time_point now) {
  // After this call a message still running has had at least one unit run, so it is counted here
  // and not twice.
  drop_queued();
  if (session_.message_running()) {
    session_.abandon_message();
    ++messages_ended_;
  }
  session_.output.clear();
  framer_ = MessageFramer(MESSAGE_TEXT_MAX, [this] { return session_.block_limit(); },
                          &session_.shared.spare_block_text);
  last_activity_ = now;
}

void SessionRunner::end_input() { input_ended_ = true; }

void SessionRunner::start_next() {
  // A message refused by start() is already over, so the loop goes on to the next one instead of
  // leaving it waiting.
  while (!session_.message_running() && !queued_.empty()) {
    FramedMessage m = std::move(queued_.front());
    queued_.pop_front();
    session_.start(std::move(m));
    if (!session_.message_running()) {
      framer_.recycle(session_.release_text());
      ++messages_ended_;
    }
  }
}

bool SessionRunner::has_unit() const { return session_.message_running() || !queued_.empty(); }

bool SessionRunner::ready() const {
  // Once output is discarded nobody will take it, so its size must not hold units back.
  return has_unit() && (discarding_ || session_.output.size() <= OUTPUT_HOLD);
}

bool SessionRunner::next_acts() const { return session_.next_acts(); }

void SessionRunner::step(Clock::time_point now) {
  start_next();
  if (session_.message_running() && session_.step()) {
    framer_.recycle(session_.release_text());
    ++messages_ended_;
  }
  if (discarding_) session_.output.clear();
  // The next message is taken up now so that next_acts() can see its first unit before the next
  // turn.
  start_next();
  last_activity_ = now;
  // The callback comes last because it may close the connection; no member is used after it.
  if (on_step) on_step();
}

void SessionRunner::output_taken(Clock::time_point now) { last_activity_ = now; }

void SessionRunner::discard_output() {
  discarding_ = true;
  session_.output.clear();
}

bool SessionRunner::done() const { return input_ended_ && !has_unit() && (discarding_ || session_.output.empty()); }

Clock::time_point SessionRunner::deadline() const {
  // Waiting for its turn is not idleness.
  if (ready()) return Clock::time_point::max();
  Clock::time_point at = last_activity_ + idle_limit_;
  if (framer_.partial() && !input_ended_) {
    // One block with block_bytes() at 1048576 allows 60 + 1024 = 1084 seconds on top of the idle
    // limit.
    const auto allowance = std::chrono::seconds(static_cast<std::int64_t>(framer_.blocks()) * BLOCK_GRACE_S +
                                                static_cast<std::int64_t>(framer_.block_bytes() / BLOCK_MIN_RATE));
    // Taking the earlier time stops a client from holding a message open by sending a byte now and
    // then, which keeps renewing last_activity_.
    at = std::min(at, message_begun_ + idle_limit_ + allowance);
  }
  return at;
}

}  // namespace orx::scpi
