#pragma once
// One client's session: runs its program messages against the command table
// and keeps what belongs to it alone (error queue, status registers, the card
// it selected, the pads and loops of its downloads, the sequence it is
// building). The cards themselves and their state are the card library's,
// shared with the window, the command file and the other sessions; so is the
// lock one session may hold on them.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "card/card_commands.h"
#include "card/memory_format.h"
#include "scpi/command_table.h"
#include "scpi/message_framer.h"
#include "scpi/scpi_error.h"
#include "scpi/status_registers.h"

namespace orx::scpi {

// Longest message text (everything but block bytes) a session takes.
inline constexpr std::size_t MESSAGE_TEXT_MAX = 64 * 1024;

// What the sessions of one server share.
struct SharedState {
  explicit SharedState(CardCommands& cards) : cards(cards) {}
  CardCommands& cards;
  std::uint64_t lock_owner = 0;  // the session holding the cards' lock; 0: none
  std::uint64_t sessions_made = 0;
  // Storage reused from one large block to the next, by whichever session
  // runs (they run one at a time, in one thread): a block of several
  // megabytes in fresh memory spends more time faulting pages in than copying.
  // At most one block limit. (A block's codes go through the sample pool,
  // common/sample_buffers.h.)
  std::string spare_block_text;  // a framed message's block bytes
};

struct SequenceSegment {
  std::vector<Sample> samples;
  std::uint32_t loops = 1;
  bool wait_trigger = false;
};

// The settings a session's commands work with; *RST restores them.
struct SessionSettings {
  std::int32_t card = 1;
  std::optional<std::uint32_t> pad_begin;  // none: the model's mid-scale code
  std::optional<std::uint32_t> pad_end;
  std::uint32_t loops = 0;  // single segment: 0 plays forever
  std::vector<SequenceSegment> sequence;
  bool sequence_repeat = true;
};

class Session {
 public:
  explicit Session(SharedState& shared);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Runs one message. The reply is the answers of its queries joined by ';'
  // and ended by a newline; empty when none answered. At the first failing
  // unit the error is queued and the rest of the message is not run; the
  // answers before it are still sent.
  // Never throws: every failure is an entry in the error queue.
  std::string run(const FramedMessage& message);

  // The most block bytes one message may carry: the largest card memory on the bus.
  std::uint64_t block_limit() const;

  std::uint64_t id() const { return id_; }
  bool holds_lock() const { return shared.lock_owner == id_; }
  bool locked_out() const { return shared.lock_owner != 0 && shared.lock_owner != id_; }

  void push_error(Error error);

  // The last message ran a command that acts on a card (the window then shows the cards again).
  bool last_message_acted() const { return acted_; }

  SharedState& shared;
  CardCommands& cards;
  ErrorQueue errors;
  StatusRegisters status;
  SessionSettings settings;

 private:
  std::uint64_t id_;
  bool acted_ = false;
};

// Every command the server knows.
const CommandTable& command_table();

}  // namespace orx::scpi
