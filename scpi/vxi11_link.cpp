/*
 * Carries a write's bytes into the session runner and cuts its answers into pieces for reads.
 * write() keeps a copy in pending_, and take_input() moves over as much as the runner has room
 * for; the caller repeats it until it returns true. The scheduler holds a bare pointer to the
 * runner, so the link is registered for exactly its own lifetime.
 */
#include "scpi/vxi11_link.h"

#include <algorithm>

namespace orx::scpi {

Vxi11Link::Vxi11Link(SharedState& shared, SessionScheduler& scheduler, std::int32_t card, int idle_limit_s,
                     Clock::time_point now)
    : scheduler_(scheduler), runner_(shared, idle_limit_s, now) {
  runner_.session().settings.card = card;
  scheduler_.add(&runner_);
}

Vxi11Link::~Vxi11Link() { scheduler_.remove(&runner_); }

bool Vxi11Link::write(std::string_view data, bool end, Clock::time_point now) {
  // This replaces whatever is pending, so the previous write must have been taken in full or
  // dropped first.
  pending_.assign(data);
  pending_taken_ = 0;
  pending_end_ = end;
  return take_input(now);
}

bool Vxi11Link::take_input(Clock::time_point now) {
  bool fed = false;
  while (pending_taken_ < pending_.size() && runner_.wants_input()) {
    const std::size_t n = std::min(runner_.input_room(), pending_.size() - pending_taken_);
    runner_.feed(std::string_view(pending_).substr(pending_taken_, n), now);
    pending_taken_ += n;
    fed = true;
  }
  const bool all = pending_taken_ == pending_.size();
  // The message ends only after its last byte is in. Clearing the flag keeps a repeated call from
  // ending a second one; an empty write with END still ends a message.
  if (all && pending_end_) {
    runner_.end_message(now);
    pending_end_ = false;
    fed = true;
  }
  if (all) {
    pending_.clear();
    pending_taken_ = 0;
  }
  if (fed) scheduler_.work_arrived();
  return all;
}

void Vxi11Link::drop_input() {
  pending_.clear();
  pending_taken_ = 0;
  pending_end_ = false;
  runner_.drop_queued();
}

void Vxi11Link::queue(std::string_view text) {
  runner_.inject(std::string(text));
  scheduler_.work_arrived();
}

Vxi11ReadPiece Vxi11Link::read(std::size_t count, std::optional<char> term, Clock::time_point now) {
  Vxi11ReadPiece piece;
  OutputQueue& output = runner_.session().output;
  if (output.empty()) return piece;
  count = std::max<std::size_t>(count, 1);
  // Never past the end of the answer: END belongs to its last byte.
  const std::optional<std::uint64_t> to_end = output.bytes_to_message_end();
  // With count 100 and 12 bytes to the end, 12 are read and only END is set; with count 12, REQCNT
  // and END combine to 5. While no end is known, what is queued is the limit.
  const auto most = static_cast<std::size_t>(std::min<std::uint64_t>(count, to_end.value_or(output.size())));
  piece.data.resize(most);
  std::size_t n = 0;
  if (term) {
    // Byte by byte up to the character: what follows it stays for the next read.
    while (n < most && output.take(piece.data.data() + n, 1) == 1)
      if (piece.data[n++] == *term) {
        piece.reason |= VXI11_REASON_CHR;
        break;
      }
  } else {
    n = output.take(piece.data.data(), most);
  }
  piece.data.resize(n);
  if (n == count) piece.reason |= VXI11_REASON_REQCNT;
  // to_end was measured before the bytes were taken, so it compares directly with n.
  if (to_end && n == *to_end) piece.reason |= VXI11_REASON_END;
  runner_.output_taken(now);
  scheduler_.work_arrived();
  return piece;
}

std::uint8_t Vxi11Link::status_byte() const {
  const Session& s = runner_.session();
  std::uint8_t stb = s.status.status_byte(s.errors.size() > 0);
  if (!s.output.empty()) stb |= STB_MESSAGE_AVAILABLE;
  return stb;
}

void Vxi11Link::clear(Clock::time_point now) {
  pending_.clear();
  pending_taken_ = 0;
  pending_end_ = false;
  runner_.device_clear(now);
}

}  // namespace orx::scpi
