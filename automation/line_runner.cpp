#include "automation/line_runner.h"

#include <algorithm>

#include "card/card_model.h"
#include "common/c_number.h"
#include "common/orx_error.h"
#include "waveforms/line_conversion.h"

namespace orx {

namespace {


bool is_file(WordKind kind) { return kind == WordKind::WaveformFile || kind == WordKind::ListFile; }

// Formats a rate for a note: "1e+12", "2500000000".
std::string rate_text(double hz) { return c_number(hz, NumberStyle::General, 10); }

}  // namespace

void LineRunner::run() {
  const std::string& keyword = word(0);
  for (const CommandSpec& c : command_table())
    if (equals_ignoring_case(keyword, c.keyword)) return run(c);
  if (equals_ignoring_case(keyword, "unload_api"))
    note_nothing("\"unload_api\" must be the whole line; the line does nothing");
  else
    note_nothing("unknown keyword \"" + keyword + "\"; the line does nothing");
}

void LineRunner::run(const CommandSpec& c) {
  const std::size_t words = 1 + c.arguments.size();
  CommandArgs args;
  // A file the command names comes first: not there, or a line short of an
  // argument, and the command does nothing; else it is read before the
  // other words are converted.
  for (std::size_t i = 1; i < words; ++i) {
    const WordKind kind = c.arguments[i - 1];
    if (!is_file(kind)) continue;
    const std::string& file = word(i);
    args[i].text = &file;
    if (!open_file(kind, file)) return;
    if (count_ < words) {
      return nothing_done(std::string(c.keyword) + " needs " + std::to_string(words - 1) + " arguments, " +
                          std::to_string(count_ - 1) + " given; nothing done");
    }
    read_file(kind, file);
  }
  // The highest-numbered word first: of two bad words the later one is reported.
  for (std::size_t i = words - 1; i >= 1; --i) {
    const WordKind kind = c.arguments[i - 1];
    if (is_file(kind)) continue;
    if (i < count_ || i <= c.required)
      args[i] = convert(kind, i);
    else if (kind == WordKind::Flag)
      args[i].flag = true;  // an optional word left out: the flag true, card 1
    else
      args[i].integer = 1;
  }

  if (c.own) {
    (this->*c.own)(args);
  } else {
    const bool on_card = !c.arguments.empty() && (c.arguments[0] == WordKind::Card || c.arguments[0] == WordKind::ListedCard);
    const std::int32_t card = on_card ? args[1].integer : 1;
    const std::optional<CardView> v = c.reach == Reach::Unchecked ? std::nullopt : before(card);
    const std::uint32_t status = called(c.call, card, c.plain(card_, args));
    reached(v, card, status == 0, c.reach == Reach::Wakes);
  }
  // Extra words are worth a note only on a line that did its work.
  if (count_ > words && !nothing_done_) {
    const std::size_t extra = count_ - words;
    note(c.further_words ? std::string(c.further_words)
                         : std::to_string(extra) + (extra == 1 ? " word" : " words") +
                               " after the last argument ignored");
  }
}

WordValue LineRunner::convert(WordKind kind, std::size_t i) const {
  WordValue v;
  switch (kind) {
    case WordKind::Card:
      v.integer = card_word(i);
      break;
    case WordKind::ListedCard:
      // Open and Close compare the number with the cards attached first, so
      // any number above the table answers that status (101, or 100 with
      // none); only a number below 1 has no place to ask about.
      v.integer = integer_word(word(i));
      if (v.integer <= MAX_CARDS) v.integer = card_word(i);
      break;
    case WordKind::Integer:
      v.integer = integer_word(word(i));
      break;
    case WordKind::Real:
      v.real = real_word(word(i));
      break;
    case WordKind::Flag:
      v.flag = flag_word(word(i));
      break;
    case WordKind::WaveformFile:
    case WordKind::ListFile:
      v.text = &word(i);
      break;
  }
  return v;
}

const std::string& LineRunner::word(std::size_t i) const {
  if (i >= count_) throw RangeError(list_index_message(static_cast<long>(i)));
  return words_.at(i);
}

// A card number: outside the card table the card library raises a bare range
// error; the reply names the word and the limit instead.
std::int32_t LineRunner::card_word(std::size_t i) const {
  const std::int32_t card = integer_word(word(i));
  if (card < 1 || card > MAX_CARDS)
    throw RangeError(range_check_message() + ": card " + std::to_string(card) + " is outside 1 to " +
                     std::to_string(MAX_CARDS));
  return card;
}

void LineRunner::set_clk_rate(const CommandArgs& a) {
  const std::int32_t card = a[1].integer;
  const double rate = a[2].real;
  const std::optional<CardView> v = before(card);
  const double actual = card_.SetClkRate(card, rate);
  if (report_) report_->add_call(CardCall{line_, "Orx2500_SetClkRate", card, 0, actual});
  reached(v, card, actual != 0);
  if (actual == 0) note_nothing("clock rate " + rate_text(rate) + " Hz not accepted; nothing written");
}

std::uint32_t LineRunner::called(const char* name, std::int32_t card, std::uint32_t status) {
  if (report_) report_->add_call(CardCall{line_, name, card, status, std::nullopt});
  return status;
}

// The card as the call found it. A call to a card that is not open or is
// powered down sends nothing to it, whatever status the card API answers;
// the reply must not read as if it had.
std::optional<CardView> LineRunner::before(std::int32_t card) {
  if (!report_) return std::nullopt;
  try {
    return card_.view(card);
  } catch (const std::exception&) {
    return std::nullopt;  // a number outside the table: the call itself says so
  }
}

// `wakes`: the call resets the FPGA, which powers a powered-down card up.
void LineRunner::reached(const std::optional<CardView>& v, std::int32_t card, bool succeeded, bool wakes) {
  if (!v || !succeeded) return;
  if (!v->open)
    note_nothing("card " + std::to_string(card) + " is not open; nothing reached a card");
  else if (!v->powered && !wakes)
    note_nothing("card " + std::to_string(card) + " is powered down; nothing reached it (Initialize powers it up)");
  else if (const std::string chip = card_.chip_configuration_problem(card); !chip.empty())
    note_nothing("card " + std::to_string(card) + "'s USB chip EEPROM settings are wrong, so nothing reached it "
                 "as sent (" + chip + ")");
}

void LineRunner::note(std::string message) {
  if (report_) report_->add_note(LineNote{line_, std::move(message), false});
}

void LineRunner::note_nothing(std::string message) {
  if (report_) report_->add_note(LineNote{line_, std::move(message), true});
}

}  // namespace orx
