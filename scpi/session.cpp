#include "scpi/session.h"

#include <exception>

#include "card/card_model.h"
#include "card/single_segment.h"
#include "common/orx_error.h"
#include "scpi/call.h"
#include "scpi/commands.h"
#include "scpi/message_parser.h"

namespace orx::scpi {

const CommandTable& command_table() {
  static const CommandTable table = [] {
    CommandTable t;
    // The groups side by side, in the order the table lists them.
    add_common_commands(t);
    add_instrument_commands(t);
    add_waveform_commands(t);
    return t;
  }();
  return table;
}

Session::Session(SharedState& shared) : shared(shared), cards(shared.cards), id_(++shared.sessions_made) {}

Session::~Session() {
  // A client that goes away gives the cards back.
  if (holds_lock()) shared.lock_owner = 0;
}

void Session::push_error(Error error) {
  status.record_error(error.code);
  errors.push(std::move(error));
}

std::uint64_t Session::block_limit() const {
  std::uint64_t most = 0;
  for (const KnownCard& k : cards.known_cards()) {
    const CardModel& model = card_model_for_description(k.description);
    most = std::max<std::uint64_t>(most, std::uint64_t{model.max_points} * 2);
  }
  // With no card listed, one Orx2500's memory: a block still needs a bound.
  if (most == 0) most = std::uint64_t{default_card_model().max_points} * 2;
  return most;
}

std::string Session::run(const FramedMessage& message) {
  acted_ = false;
  if (message.error != 0) {
    push_error(Error{message.error, message.error == TOO_MUCH_DATA
                                        ? "a block larger than the card memory; the message was not run"
                                        : "a message longer than 65536 bytes; it was not run"});
    return {};
  }
  std::vector<std::string> answers;
  MessageParser parser(message.text);
  ProgramUnit unit;
  std::vector<HeaderNode> path;
  const CommandTable& table = command_table();
  while (parser.next(unit)) {
    const std::optional<CommandMatch> match = table.find(unit.header, path);
    if (!match) {
      std::string shown = unit.header.common ? "*" : (unit.header.absolute ? ":" : "");
      for (std::size_t k = 0; k < unit.header.nodes.size(); ++k) {
        if (k) shown += ':';
        shown += unit.header.nodes[k].name;
        if (unit.header.nodes[k].suffix) shown += std::to_string(*unit.header.nodes[k].suffix);
      }
      if (unit.header.query) shown += '?';
      // The rest of the message depends on what this one was meant to do.
      push_error(Error{UNDEFINED_HEADER, "'" + shown + "'"});
      break;
    }
    if (!unit.header.common) path = match->path;
    if (match->entry->access == Access::Acts && locked_out()) {
      push_error(Error{COMMAND_PROTECTED, "another connection holds the cards (SYSTem:LOCK)"});
      break;
    }
    Call call(*this, unit, match->suffixes);
    bool failed = true;
    try {
      match->entry->handler(call);
      failed = false;
      if (match->entry->access == Access::Acts) acted_ = true;
    } catch (const CommandFailure& f) {
      push_error(f.error());
    } catch (const RangeError& e) {
      push_error(Error{DATA_OUT_OF_RANGE, e.what()});
    } catch (const std::bad_alloc&) {
      push_error(Error{EXECUTION_ERROR, "out of memory"});
    } catch (const std::exception& e) {
      push_error(Error{EXECUTION_ERROR, e.what()});
    }
    // The units after a failed one are not run: they may depend on it.
    if (failed) break;
    if (unit.header.query) answers.push_back(call.reply_text());
  }
  if (parser.error()) push_error(*parser.error());
  if (answers.empty()) return {};
  std::string reply;
  for (std::size_t k = 0; k < answers.size(); ++k) {
    if (k) reply += ';';
    reply += answers[k];
  }
  reply += '\n';
  return reply;
}

}  // namespace orx::scpi
