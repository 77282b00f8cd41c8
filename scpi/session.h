#pragma once
// One client's session: runs its program messages against the command table
// and keeps what belongs to it alone (error queue, status registers, the card
// it selected, the pads and loops of its downloads, the sequence it is
// building). The cards themselves and their state are the card library's,
// shared with the window, the command file and the other sessions; so is the
// lock one session may hold on them.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "card/card_commands.h"
#include "card/memory_format.h"
#include "common/sample_buffers.h"
#include "scpi/command_table.h"
#include "scpi/message_framer.h"
#include "scpi/message_parser.h"
#include "scpi/output_queue.h"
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
  // Shared with the card's record once downloaded: a download keeps these
  // arrays, not copies. Replaced whole, never changed.
  SharedSamples samples;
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

  // A message runs one program unit at a time: start() takes it, each step()
  // runs its next unit, so that a transport (session_runner.h) can let other
  // sessions and the window run between two units. The answers of its queries
  // go to `output` joined by ';', the last one followed by a newline. At the
  // first failing unit the error is queued and the rest of the message is not
  // run; the answers before it are still sent.
  // Never throws: every failure is an entry in the error queue.
  void start(FramedMessage message);
  bool message_running() const { return running_; }
  // A unit of the running message has run (or been refused).
  bool message_begun() const { return units_stepped_ > 0; }
  // The next unit acts on a card (a card operation); false when it reads
  // records or settings only, or is not known.
  bool next_acts() const;
  // Runs the next unit; true when that ended the message.
  bool step();
  // Ends the running message where it is, its remaining units not run (IEEE
  // 488.2 device clear).
  void abandon_message();
  // The text of the message that ended, for the framer to reuse its storage.
  std::string release_text() { return std::move(message_.text); }

  // start() and step() to the end, and everything output took: for tests and tools.
  std::string run(const FramedMessage& message);

  // The most block bytes one message may carry: the largest card memory on the bus.
  std::uint64_t block_limit() const;

  std::uint64_t id() const { return id_; }
  bool holds_lock() const { return shared.lock_owner == id_; }
  bool locked_out() const { return shared.lock_owner != 0 && shared.lock_owner != id_; }

  void push_error(Error error);

  // The last message ran a command that acts on a card (the window then shows the cards again).
  bool last_message_acted() const { return message_acted_; }
  // The last step did.
  bool last_step_acted() const { return acted_; }

  // The STATus conditions read again from the cards' records, their
  // transitions latched in the event registers.
  void update_status();

  SharedState& shared;
  CardCommands& cards;
  ErrorQueue errors;
  StatusRegisters status;
  SessionSettings settings;
  OutputQueue output;
  // The rate this session last asked of each card (STATus:QUEStionable frequency bit).
  std::map<std::int32_t, double> asked_clock_hz;

 private:
  void prepare_next();
  void end_message();

  std::uint64_t id_;
  bool acted_ = false;
  bool message_acted_ = false;
  // The message being run and what is known of its next unit.
  FramedMessage message_;
  std::optional<MessageParser> parser_;
  std::vector<HeaderNode> path_;
  ProgramUnit unit_;
  std::optional<CommandMatch> match_;
  bool have_unit_ = false;
  bool running_ = false;
  std::size_t answers_ = 0;
  std::size_t units_stepped_ = 0;
};

// Every command the server knows.
const CommandTable& command_table();

}  // namespace orx::scpi
