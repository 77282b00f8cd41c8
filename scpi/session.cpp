#include "scpi/session.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "card/card_model.h"
#include "card/single_segment.h"
#include "common/orx_error.h"
#include "scpi/call.h"
#include "scpi/card_access.h"
#include "scpi/commands.h"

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

void Session::update_status() {
  std::uint16_t operation = 0, questionable = 0;
  if (!card_present(*this)) {
    questionable |= QUES_NO_CARD;
  } else {
    const CardView view = cards.view(settings.card);
    if (view.running) operation |= OPER_RUNNING;
    if (view.running && view.external_trigger) operation |= OPER_WAITING_FOR_TRIGGER;
    if (!view.powered) questionable |= QUES_POWER;
    if (view.calibration != CalibrationKind::Factory) questionable |= QUES_CALIBRATION;
    const auto asked = asked_clock_hz.find(settings.card);
    if (asked != asked_clock_hz.end() && std::fabs(view.clock_hz - asked->second) > std::max(1.0, asked->second * 1e-6))
      questionable |= QUES_FREQUENCY;
  }
  status.operation.set_condition(operation);
  status.questionable.set_condition(questionable);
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

void Session::start(FramedMessage message) {
  message_acted_ = false;
  message_ = std::move(message);
  parser_.reset();
  path_.clear();
  answers_ = 0;
  units_stepped_ = 0;
  have_unit_ = false;
  running_ = true;
  if (message_.error != 0) {
    const char* why = message_.error == TOO_MUCH_DATA    ? "a block larger than the card memory; the message was not run"
                      : message_.error == INVALID_BLOCK_DATA ? "the message ended inside a block; it was not run"
                                                             : "a message longer than 65536 bytes; it was not run";
    push_error(Error{message_.error, why});
    end_message();
    return;
  }
  parser_.emplace(message_.text);
  prepare_next();
}

void Session::prepare_next() {
  have_unit_ = parser_ && parser_->next(unit_);
  match_.reset();
  if (have_unit_) match_ = command_table().find(unit_.header, path_);
}

bool Session::next_acts() const {
  return running_ && have_unit_ && match_ && match_->entry->access == Access::Acts;
}

void Session::end_message() {
  if (answers_ > 0) {
    output.append_text("\n");
    output.end_message();
  }
  running_ = false;
  have_unit_ = false;
  match_.reset();
  parser_.reset();
}

void Session::abandon_message() {
  // What it answered so far goes with it: the client asked for a clean start.
  answers_ = 0;
  running_ = false;
  have_unit_ = false;
  match_.reset();
  parser_.reset();
}

bool Session::step() {
  acted_ = false;
  if (!running_) return true;
  ++units_stepped_;
  if (!have_unit_) {
    if (parser_ && parser_->error()) push_error(*parser_->error());
    end_message();
    return true;
  }
  bool failed = true;
  if (!match_) {
    std::string shown = unit_.header.common ? "*" : (unit_.header.absolute ? ":" : "");
    for (std::size_t k = 0; k < unit_.header.nodes.size(); ++k) {
      if (k) shown += ':';
      shown += unit_.header.nodes[k].name;
      if (unit_.header.nodes[k].suffix) shown += std::to_string(*unit_.header.nodes[k].suffix);
    }
    if (unit_.header.query) shown += '?';
    // The rest of the message depends on what this one was meant to do.
    push_error(Error{UNDEFINED_HEADER, "'" + shown + "'"});
  } else if (match_->entry->access == Access::Acts && locked_out()) {
    push_error(Error{COMMAND_PROTECTED, "another connection holds the cards (SYSTem:LOCK)"});
  } else {
    if (!unit_.header.common) path_ = match_->path;
    Call call(*this, unit_, match_->suffixes);
    try {
      match_->entry->handler(call);
      failed = false;
      if (match_->entry->access == Access::Acts) {
        acted_ = message_acted_ = true;
        // What a card operation changed shows in the conditions before the next unit.
        update_status();
      }
    } catch (const CommandFailure& f) {
      push_error(f.error());
    } catch (const RangeError& e) {
      push_error(Error{DATA_OUT_OF_RANGE, e.what()});
    } catch (const std::bad_alloc&) {
      push_error(Error{EXECUTION_ERROR, "out of memory"});
    } catch (const std::exception& e) {
      push_error(Error{EXECUTION_ERROR, e.what()});
    }
    if (!failed && unit_.header.query) {
      if (answers_++ > 0) output.append_text(";");
      call.move_reply_to(output);
    }
  }
  // The units after a failed one are not run: they may depend on it.
  if (failed) {
    end_message();
    return true;
  }
  prepare_next();
  if (!have_unit_ && !(parser_ && parser_->error())) {
    end_message();
    return true;
  }
  return false;
}

std::string Session::run(const FramedMessage& message) {
  start(message);
  while (!step()) {
  }
  return output.take_all();
}

}  // namespace orx::scpi
