#pragma once
// One command line run against the card: the command table declares each
// keyword's argument words (command_table.cpp); the runner takes them from the
// line, converts them highest-numbered first, counts them and reports the call.
// Inside the interpreter only (interpreter.h is the interface).
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "automation/command_report.h"
#include "automation/command_words.h"
#include "card/card_commands.h"
#include "card/card_query.h"
#include "waveforms/opened_file.h"

namespace orx {

// What one argument word holds, which says how it is converted.
enum class WordKind {
  Card,          // a card of the table, 1 to 10; another number ends the file naming the word
  ListedCard,    // a card the bus is asked about first (Open, Close): above the table the call
                 // answers for it; below 1 ends the file as Card does
  Integer,
  Real,
  Flag,
  WaveformFile,  // a waveform file, taken and opened before any other word; absent: the line does nothing
  ListFile,      // a segment list file, the same
};

// What the report says of a plain call's reach.
enum class Reach {
  Unchecked,  // the call is about the card's slot itself (Open, Close)
  Reaches,    // a call to a card that is not open or powered down reaches nothing: noted
  Wakes,      // the same, but the call resets the FPGA, which powers a powered-down card up
};

// An argument as converted; [0] of the arguments is the keyword's place.
struct WordValue {
  std::int32_t integer = 0;
  double real = 0;
  bool flag = false;
  const std::string* text = nullptr;  // a file name
};
inline constexpr std::size_t MAX_ARGUMENT_WORDS = 8;
using CommandArgs = std::array<WordValue, MAX_ARGUMENT_WORDS + 1>;

class LineRunner;

struct CommandSpec {
  const char* keyword;
  std::vector<WordKind> arguments;  // words 1, 2, ... in order
  // Of the arguments, the first `required` must be there; an optional one
  // left out is card 1 or the flag true.
  std::size_t required;
  // A plain call: its card API name for the report, its reach, and the call
  // itself, returning the status. Or else the command's own run (downloads,
  // the clock rate), which reports for itself.
  const char* call = nullptr;
  Reach reach = Reach::Reaches;
  std::uint32_t (*plain)(CardCommands&, const CommandArgs&) = nullptr;
  void (LineRunner::*own)(const CommandArgs&) = nullptr;
  // The note for words after the arguments, when not the usual one.
  const char* further_words = nullptr;
};

// The command table, in the order of the command language's documentation.
const std::vector<CommandSpec>& command_table();

// The most words any command reads, its keyword included: a line's later
// words are counted, not built.
std::size_t words_read_at_most();

class LineRunner {
 public:
  LineRunner(LineWords words, CardCommands& card, CommandFileReport* report, std::size_t line);
  ~LineRunner();

  void run();

  // The commands with their own run (download_commands.cpp, line_runner.cpp).
  void set_clk_rate(const CommandArgs& a);
  void load(const CommandArgs& a);
  void create_single_segment(const CommandArgs& a);
  void create_segments(const CommandArgs& a);

 private:
  class Store;

  void run(const CommandSpec& c);
  // Takes and opens the file word: false (after noting it) when the file is not there.
  bool open_file(WordKind kind, const std::string& file);
  // Reads what the opened file holds: the samples, or the list and its segments' files.
  void read_file(WordKind kind, const std::string& file);
  void read_list(const std::string& list_file);
  WordValue convert(WordKind kind, std::size_t i) const;

  // The report's side: each call with its status, and notes on lines that did
  // less than written.
  std::uint32_t called(const char* name, std::int32_t card, std::uint32_t status);
  std::optional<CardView> before(std::int32_t card);
  void reached(const std::optional<CardView>& v, std::int32_t card, bool succeeded, bool wakes = false);
  // What a download asks that the card cannot play as asked.
  // `played` is the sample count checked against the address unit (none: SIZE_MAX).
  // `channel` only for the download's first segment: the channel notes are said once.
  void sequence_notes(const std::optional<CardView>& v, std::optional<std::int32_t> channel, const Sample* samples,
                      std::size_t count, std::uint32_t pad_beg, std::uint32_t pad_end, std::size_t played);
  void channel_note(const CardModel& model, std::int32_t channel);
  void note(std::string message);          // the line did less than written
  void note_nothing(std::string message);  // the line did nothing at all
  void nothing_done(std::string message) {
    note_nothing(std::move(message));
    nothing_done_ = true;
  }
  void name_source(std::int32_t card, std::int32_t channel, std::uint32_t status, const std::string& file);
  void download_status(std::uint32_t status);

  // Word i of the line; a missing word is a list index error.
  const std::string& word(std::size_t i) const;
  std::int32_t card_word(std::size_t i) const;

  std::vector<std::string> words_;  // the first of the line's words, as many as a command reads
  std::size_t count_;               // all of the line's words
  CardCommands& card_;
  CommandFileReport* report_;
  std::size_t line_;
  bool nothing_done_ = false;

  // A download's files, opened once and read before the other words are converted.
  std::optional<WaveformSource> waveform_;
  std::optional<LineStream> list_;
  std::unique_ptr<Store> store_;
  std::span<Sample> samples_;
  std::vector<SegmentRecord> segments_;
};

}  // namespace orx
