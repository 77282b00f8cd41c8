#pragma once
// One program unit as its handler sees it: the parameters with the checks
// every command shares (count, numbers with units and MIN/MAX/DEF, booleans,
// choices, blocks), the header's numeric suffixes, and the reply. Every
// refusal is a CommandFailure with the standard number.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "scpi/command_table.h"
#include "scpi/message_parser.h"
#include "scpi/output_queue.h"

namespace orx::scpi {

class Session;

enum class Unit { None, Hertz };

// What a numeric parameter takes. MIN, MAX and DEF (short or long form) stand
// for the three values; anything outside min..max is -222.
struct NumberRule {
  double min = 0;
  double max = 0;
  double def = 0;
  Unit unit = Unit::None;
  bool whole = false;  // only whole numbers (-224 otherwise)
  bool rounded = false;  // a register value: rounded to a whole number first, as IEEE 488.2 does
};

class Call {
 public:
  Call(Session& session, const ProgramUnit& unit, std::vector<std::uint32_t> suffixes)
      : session(session), unit_(unit), suffixes_(std::move(suffixes)) {}

  Session& session;

  bool query() const { return unit_.header.query; }
  // The k-th numeric suffix of the header (1 where none was written).
  std::uint32_t suffix(std::size_t k = 0) const { return k < suffixes_.size() ? suffixes_[k] : 1; }

  // -109 below `min` parameters, -108 above `max`.
  void expect(std::size_t min, std::size_t max) const;
  std::size_t count() const { return unit_.params.size(); }

  double number(std::size_t i, const NumberRule& rule) const;
  // Parameter i is MIN, MAX or DEF (any form): its value; otherwise none.
  bool is_limit_word(std::size_t i) const;
  bool boolean(std::size_t i) const;  // ON|OFF|1|0
  // The index of the choice the word names; choices are written as patterns ("INTernal").
  std::size_t choice(std::size_t i, std::initializer_list<std::string_view> choices) const;
  std::string_view block(std::size_t i) const;

  // The answer to a query (one per query; a second replaces the first).
  void reply(std::string text) {
    reply_ = std::move(text);
    samples_.clear();
  }
  // A block answer of samples, read from their storage as the client takes them.
  void reply_samples(SampleParts parts) {
    reply_.clear();
    samples_ = std::move(parts);
    block_reply_ = true;
  }
  // Puts the answer at the end of `out`.
  void move_reply_to(OutputQueue& out) {
    if (block_reply_) out.append_samples(std::move(samples_));
    else out.append_text(reply_);
  }
  // A query's parameter that is MIN, MAX or DEF answers the rule's value;
  // otherwise (no parameter) `current`. Anything else is refused.
  void reply_limit_or(const NumberRule& rule, const std::string& current);

 private:
  const Param& param(std::size_t i) const;

  const ProgramUnit& unit_;
  std::vector<std::uint32_t> suffixes_;
  std::string reply_;
  SampleParts samples_;
  bool block_reply_ = false;
};

// A word matches a pattern's short or long form ("EXT", "external" for "EXTernal").
bool word_matches(std::string_view word, std::string_view pattern);

// Numbers in replies: whole numbers without a point, others in the shortest
// form that reads back the same.
std::string reply_number(double value);

}  // namespace orx::scpi
