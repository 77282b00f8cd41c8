#include "automation/interpreter.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <system_error>

#include "automation/command_words.h"
#include "card/card_model.h"
#include "card/card_query.h"
#include "card/memory_format.h"
#include "common/c_number.h"
#include "common/orx_error.h"
#include "common/sample_buffers.h"
#include "waveforms/waveform_file.h"

namespace orx {

namespace {

bool same_text_ignoring_case(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char x, char y) { return lower(x) == lower(y); });
}

bool file_exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

// Reads the first `count` samples of a waveform file (all of them when `count`
// is SIZE_MAX) into a store sized to what the file holds, within the `budget`
// left of the command's sample allowance. A sample beyond the budget is a
// range error; a file with fewer samples than `count` is not an error here.
std::vector<Sample> read_waveform(const std::string& file, std::size_t count, std::size_t budget) {
  const std::size_t lines = count_waveform_samples(file);
  // The store comes from the pool: a download's array is reused, not faulted in again.
  std::vector<Sample> store = SampleBuffers::shared().take(std::min({count, lines, budget}));
  // One more slot than the budget is never granted: the line that would need
  // it raises the range error inside the reader.
  const std::size_t got = read_command_waveform(file, store, std::min(count, lines));
  store.resize(got);
  return store;
}

// Formats a rate for a note: "1e+12", "2500000000".
std::string rate_text(double hz) {
  return c_number(hz, NumberStyle::General, 10);
}

class LineRunner {
 public:
  LineRunner(std::vector<std::string> words, CardCommands& card, CommandFileReport* report,
             std::size_t line)
      : words_(std::move(words)), card_(card), report_(report), line_(line) {}

  void run();

  using Handler = void (LineRunner::*)();
  struct Command {
    const char* keyword;
    Handler handler;
    std::size_t words_read;  // the keyword and the arguments it can take
  };
  // The command table.
  static const Command table[15];

 private:
  // The report's side: each call with its status, and notes on lines that did
  // less than written.
  std::uint32_t called(const char* name, std::int32_t card, std::uint32_t status) {
    if (report_) report_->add_call(CardCall{line_, name, card, status, std::nullopt});
    return status;
  }
  // The card as the call found it. A call to a card that is not open or is
  // powered down sends nothing to it, whatever status the card API answers;
  // the reply must not read as if it had.
  std::optional<CardView> before(std::int32_t card) {
    if (!report_) return std::nullopt;
    try {
      return card_.view(card);
    } catch (const std::exception&) {
      return std::nullopt;  // a number outside the table: the call itself says so
    }
  }
  // `wakes`: the call resets the FPGA, which powers a powered-down card up.
  void reached(const std::optional<CardView>& v, std::int32_t card, bool succeeded, bool wakes = false) {
    if (!v || !succeeded) return;
    if (!v->open)
      note_nothing("card " + std::to_string(card) + " is not open; nothing reached a card");
    else if (!v->powered && !wakes)
      note_nothing("card " + std::to_string(card) + " is powered down; nothing reached it (Initialize powers it up)");
  }
  std::uint32_t called_on(const char* name, std::int32_t card, bool wakes,
                          const std::function<std::uint32_t()>& call) {
    const std::optional<CardView> v = before(card);
    const std::uint32_t status = called(name, card, call());
    reached(v, card, status == 0, wakes);
    return status;
  }
  // What a download asks that the card cannot play as asked.
  // `played` is the sample count checked against the address unit (none: SIZE_MAX).
  // `channel` only for the download's first segment: the channel notes are said once.
  void sequence_notes(const std::optional<CardView>& v, std::optional<std::int32_t> channel, const Sample* samples,
                      std::size_t count, std::uint32_t pad_beg, std::uint32_t pad_end,
                      std::size_t played);
  void channel_note(const CardModel& model, std::int32_t channel);
  // The line did less than written.
  void note(std::string message) {
    if (report_) report_->add_note(LineNote{line_, std::move(message), false});
  }
  // The line did nothing at all.
  void note_nothing(std::string message) {
    if (report_) report_->add_note(LineNote{line_, std::move(message), true});
  }
  // An accepted download: the card's record names the file it came from.
  void name_source(std::int32_t card, std::int32_t channel, std::uint32_t status, const std::string& file) {
    if (status == 0) card_.name_download_source(card, channel, "command file " + file);
  }
  void download_status(std::uint32_t status) {
    if (status == ST_DOWNLOAD_REFUSED)
      note_nothing("download refused: status " + std::to_string(status) + " (" + status_meaning(status) +
           "); nothing written");
    else if (status != 0)
      note("download failed: status " + std::to_string(status) + " (" + status_meaning(status) + ")");
  }

  // Word i of the line; a missing word is a list index error.
  const std::string& word(std::size_t i) const {
    if (i >= words_.size()) throw RangeError(list_index_message(static_cast<long>(i)));
    return words_[i];
  }
  std::int32_t integer(std::size_t i) const { return integer_word(word(i)); }
  // A card number: outside the card table the card library raises a bare
  // range error; the reply names the word and the limit instead.
  std::int32_t card_word(std::size_t i) const {
    const std::int32_t card = integer(i);
    if (card < 1 || card > MAX_CARDS)
      throw RangeError(range_check_message() + ": card " + std::to_string(card) + " is outside 1 to " +
                       std::to_string(MAX_CARDS));
    return card;
  }
  std::uint32_t unsigned_integer(std::size_t i) const {
    return static_cast<std::uint32_t>(integer(i));
  }

  // Arguments are converted from the highest-numbered word down, so of two bad
  // words the later one is reported.
  void open() {
    const std::int32_t card = card_word(1);
    called("Orx2500_Open", card, card_.Open(card));
  }
  void close() {
    const std::int32_t card = card_word(1);
    called("Orx2500_Close", card, card_.Close(card));
  }
  void initialize() {
    const std::int32_t card = card_word(1);
    called_on("Orx2500_Initialize", card, true, [&] { return card_.Initialize(card); });
  }
  void pwr_dwn() {  // always card 1; the argument is not read
    called_on("Orx2500_PWR_DWN", 1, false, [&] { return card_.PWR_DWN(1); });
    if (words_.size() > 1) note("PWR_DWN acts on card 1; the words after it are ignored");
  }
  void set_clk_rate() {
    const double rate = real_word(word(2));
    const std::int32_t card = card_word(1);
    const std::optional<CardView> v = before(card);
    const double actual = card_.SetClkRate(card, rate);
    if (report_) report_->add_call(CardCall{line_, "Orx2500_SetClkRate", card, 0, actual});
    reached(v, card, actual != 0);
    if (actual == 0) note_nothing("clock rate " + rate_text(rate) + " Hz not accepted; nothing written");
  }
  void sel_ext_trig() {
    const bool flag = flag_word(word(2));
    const std::int32_t card = card_word(1);
    called_on("Orx2500_SelExtTrig", card, false, [&] { return card_.SelExtTrig(card, flag); });
  }
  void run_card() {
    std::int32_t card = 1;
    bool flag = true;
    if (words_.size() >= 3) flag = flag_word(word(2));
    if (words_.size() >= 2) card = card_word(1);
    called_on("Orx2500_Run", card, false, [&] { return card_.Run(card, flag); });
  }
  void stop() {
    const std::int32_t card = words_.size() == 1 ? 1 : card_word(1);
    called_on("Orx2500_Stop", card, false, [&] { return card_.Stop(card); });
  }
  void soft_trigger() {
    const std::int32_t card = card_word(1);
    called_on("Orx2500_SoftTrigger", card, false, [&] { return card_.SoftTrigger(card); });
  }
  void debug() {
    const std::int32_t value = integer(2);
    const std::int32_t card = card_word(1);
    called_on("Orx2500_Debug", card, false, [&] { return card_.Debug(card, value); });
  }
  void place_mrk2() {
    const std::int32_t value = integer(2);
    const std::int32_t card = card_word(1);
    if (value < -3)
      throw RangeError(range_check_message() + ": marker position " + std::to_string(value) + " is below -3");
    called_on("Orx2500_Place_MRK2", card, false, [&] { return card_.Place_MRK2(card, value); });
  }
  void ext_10mhz() {
    const std::int32_t value = integer(2);
    const std::int32_t card = card_word(1);
    called_on("Orx2500_Ext10MHz", card, true, [&] { return card_.Ext10MHz(card, value); });
  }
  void load();
  void create_single_segment();
  void create_segments();

  // A command that did nothing: true after noting why.
  bool missing(const char* what, const std::string& file) {
    if (file_exists(file)) return false;
    note_nothing(std::string(what) + " \"" + file + "\" not found; nothing done");
    nothing_done_ = true;
    return true;
  }
  bool too_few_words(const char* keyword, std::size_t needed) {
    if (words_.size() >= needed) return false;
    note_nothing(std::string(keyword) + " needs " + std::to_string(needed - 1) + " arguments, " +
         std::to_string(words_.size() - 1) + " given; nothing done");
    nothing_done_ = true;
    return true;
  }

  std::vector<std::string> words_;
  CardCommands& card_;
  CommandFileReport* report_;
  std::size_t line_;
  bool nothing_done_ = false;
};

const LineRunner::Command LineRunner::table[15] = {
    {"Open", &LineRunner::open, 2},
    {"Close", &LineRunner::close, 2},
    {"Initialize", &LineRunner::initialize, 2},
    {"PWR_DWN", &LineRunner::pwr_dwn, SIZE_MAX},  // its own note
    {"SetClkRate", &LineRunner::set_clk_rate, 3},
    {"SelExtTrig", &LineRunner::sel_ext_trig, 3},
    {"Run", &LineRunner::run_card, 3},
    {"Stop", &LineRunner::stop, 2},
    {"SoftTrigger", &LineRunner::soft_trigger, 2},
    {"Debug", &LineRunner::debug, 3},
    {"Place_MRK2", &LineRunner::place_mrk2, 3},
    {"Ext10MHz", &LineRunner::ext_10mhz, 3},
    {"Load", &LineRunner::load, 2},
    {"CreateSingleSegment", &LineRunner::create_single_segment, 9},
    {"CreateSegments", &LineRunner::create_segments, 8},
};

void LineRunner::run() {
  const std::string& keyword = word(0);
  for (const Command& c : table) {
    if (!same_text_ignoring_case(keyword, c.keyword)) continue;
    (this->*c.handler)();
    // Extra words are worth a note only on a line that did its work.
    if (words_.size() > c.words_read && !nothing_done_) {
      const std::size_t extra = words_.size() - c.words_read;
      note(std::to_string(extra) + (extra == 1 ? " word" : " words") +
           " after the last argument ignored");
    }
    return;
  }
  if (same_text_ignoring_case(keyword, "unload_api"))
    note_nothing("\"unload_api\" must be the whole line; the line does nothing");
  else
    note_nothing("unknown keyword \"" + keyword + "\"; the line does nothing");
}

void LineRunner::load() {
  const std::string& file = word(1);
  if (missing("waveform file", file)) return;
  // Handed over: the card's record keeps these samples, not a copy.
  const SharedSamples samples = SampleBuffers::shared().share(read_waveform(file, SIZE_MAX, MAX_COMMAND_SAMPLES));
  const std::optional<CardView> v = before(1);
  const std::uint32_t status =
      called("Orx2500_CreateSingleSegment", 1,
             card_.download_single_segment(1, 1, static_cast<std::uint32_t>(samples->size()), 0, 2047, 2047,
                                           samples, 0));
  name_source(1, 1, status, file);
  download_status(status);
  reached(v, 1, status == 0);
  if (status == 0) sequence_notes(v, 1, samples->data(), samples->size(), 2047, 2047, samples->size());
}

void LineRunner::create_single_segment() {
  const std::string& file = word(7);
  if (missing("waveform file", file) || too_few_words("CreateSingleSegment", 9)) return;
  std::vector<Sample> samples = read_waveform(file, SIZE_MAX, MAX_COMMAND_SAMPLES);

  const std::int32_t ctrl_bit22 = integer(8);
  const std::uint32_t pad_end = unsigned_integer(6);
  const std::uint32_t pad_beg = unsigned_integer(5);
  const std::uint32_t num_loops = unsigned_integer(4);
  const std::int32_t asked = integer(3);
  const std::int32_t channel = integer(2);
  const std::int32_t card = card_word(1);
  // A count above the file's lines is cut to them. A negative count is passed
  // on as the large unsigned number it becomes, which the download refuses.
  const std::int64_t have = static_cast<std::int64_t>(samples.size());
  const std::uint32_t num_points =
      static_cast<std::uint32_t>(have < asked ? static_cast<std::int32_t>(have) : asked);
  if (have < asked)
    note("\"" + file + "\" has " + std::to_string(have) + (is_npy_file(file) ? " samples" : " lines") +
         "; NumPoints " + std::to_string(have) + " instead of " + std::to_string(asked));
  // The lines past NumPoints are not sent: the record keeps what the card holds.
  if (num_points < samples.size()) samples.resize(num_points);
  const SharedSamples kept = SampleBuffers::shared().share(std::move(samples));
  const std::optional<CardView> v = before(card);
  const std::uint32_t status =
      called("Orx2500_CreateSingleSegment", card,
             card_.download_single_segment(card, channel, num_points, num_loops, pad_beg, pad_end, kept,
                                           ctrl_bit22));
  name_source(card, channel, status, file);
  download_status(status);
  reached(v, card, status == 0);
  if (status == 0) sequence_notes(v, channel, kept->data(), std::min<std::size_t>(num_points, kept->size()), pad_beg,
                                 pad_end, num_points);
}

void LineRunner::create_segments() {
  const std::string& list_file = word(6);
  if (missing("list file", list_file) || too_few_words("CreateSegments", 8)) return;
  const std::vector<std::string> list = read_text_lines(list_file);

  std::vector<SharedSamples> stores;
  std::vector<SegmentRecord> segments;
  std::size_t used = 0;
  for (std::size_t k = 0; k < list.size(); ++k) {
    if (k >= MAX_LIST_LINES)
      throw RangeError(range_check_message() + ": \"" + list_file + "\" has more than " +
                       std::to_string(MAX_LIST_LINES) + " lines");
    const std::vector<std::string> item = split_words(list[k]);
    if (item.size() < 4) throw RangeError(list_index_message(3));
    const std::int32_t trig_enable = integer_word(item[3]);
    const std::int32_t num_loops = integer_word(item[2]);
    const std::int32_t count = integer_word(item[1]);
    // A negative count would move the running position backwards in the store.
    if (count < 0)
      throw RangeError(range_check_message() + ": line " + std::to_string(k + 1) + " of \"" + list_file +
                       "\" asks for " + std::to_string(count) + " samples");
    std::vector<Sample> samples =
        read_waveform(item[0], static_cast<std::size_t>(count), MAX_COMMAND_SAMPLES - used);
    if (samples.size() < static_cast<std::size_t>(count))
      throw RangeError(list_index_message(static_cast<long>(samples.size())));
    used += samples.size();
    SegmentRecord seg;
    seg.NumPoints = static_cast<std::uint32_t>(count);
    seg.NumLoops = static_cast<std::uint32_t>(num_loops);
    seg.TrigEnable = trig_enable;
    segments.push_back(seg);
    stores.push_back(SampleBuffers::shared().share(std::move(samples)));
  }
  for (std::size_t k = 0; k < segments.size(); ++k) segments[k].Data = stores[k]->data();

  const bool loop_forever = flag_word(word(7));
  const std::uint32_t pad_end = unsigned_integer(5);
  const std::uint32_t pad_beg = unsigned_integer(4);
  const std::int32_t num_segs = integer(3);
  const std::int32_t channel = integer(2);
  const std::int32_t card = card_word(1);
  // Records past the last list line would have no samples behind them.
  if (num_segs < 0 || static_cast<std::size_t>(num_segs) > segments.size()) {
    throw RangeError("CreateSegments asks for " + std::to_string(num_segs) +
                     " segments but \"" + list_file + "\" lists " +
                     std::to_string(segments.size()));
  }
  const std::optional<CardView> v = before(card);
  const std::uint32_t status =
      called("Orx2500_CreateSegments", card,
             card_.download_segments(card, channel, static_cast<std::uint32_t>(num_segs), pad_beg, pad_end,
                                     segments.data(), loop_forever, stores));
  name_source(card, channel, status, list_file);
  download_status(status);
  reached(v, card, status == 0);
  if (status == 0 && v && v->open && v->powered) {
    if (num_segs > 0 && segments[0].TrigEnable == 1)
      note("segment 1 is set to wait for a trigger, which the first segment cannot: it plays once, "
           "without waiting");
    std::size_t total = 0;
    for (std::int32_t k = 0; k < num_segs; ++k) total += segments[k].NumPoints;
    for (std::int32_t k = 0; k < num_segs; ++k) {
      const bool first = k == 0;
      sequence_notes(v, first ? std::optional(channel) : std::nullopt, segments[k].Data, segments[k].NumPoints,
                     first ? pad_beg : 0, first ? pad_end : 0, first ? total : SIZE_MAX);
    }
  }
}

// The channel is one of the card's memory, not of the product: the Orxel's
// 11 outputs are the bits of two memory channels, an Orx4200 board has one.
void LineRunner::channel_note(const CardModel& model, std::int32_t channel) {
  const std::string name(model.name);
  if (memory_channels(model.memory) == 1) {
    if (channel != 1)
      note("the " + name + (model.boards > 1 ? " board" : "") + " has one channel; channel " +
           std::to_string(channel) + "'s download was written to it" +
           (model.boards > 1 ? " (the " + name + "'s channel 2 is its second board)" : ""));
  } else if (channel == 2) {
    note("channel 2's download wrote the card's one segment table, which channel 1 plays too: channel 1 "
         "now plays its samples with channel 2's lengths and loops");
  } else if (channel != 1) {
    note("channel " + std::to_string(channel) + " is not a channel of the " + name +
         "'s memory (1 or 2): no samples were written, only the card's one segment table, which channels 1 "
         "and 2 now play by");
  }
}

void LineRunner::sequence_notes(const std::optional<CardView>& v, std::optional<std::int32_t> channel,
                                const Sample* samples, std::size_t count, std::uint32_t pad_beg,
                                std::uint32_t pad_end, std::size_t played) {
  if (!v || !v->open || !v->powered || !v->model) return;
  const CardModel& model = *v->model;
  if (channel) channel_note(model, *channel);
  const std::uint32_t unit = model.memory.address_unit;
  if (unit && played != SIZE_MAX && played % unit)
    note(std::to_string(played % unit) + " of the " + std::to_string(played) +
         " samples lie past the last whole address unit of " + std::to_string(unit) +
         " and do not play as part of the segment");
  const std::uint32_t top = (1u << model.code_bits) - 1;
  std::size_t above = 0;
  for (std::size_t i = 0; i < count; ++i) above += samples[i] > top;
  above += (pad_beg > top) + (pad_end > top);
  if (above)
    note(std::to_string(above) + " codes (samples and pads) are above " + std::to_string(top) + "; the " +
         std::string(model.name) + " keeps only their low " + std::to_string(model.code_bits) + " bits");
}

}  // namespace

const std::vector<std::string>& command_keywords() {
  static const std::vector<std::string> keywords = [] {
    std::vector<std::string> k;
    for (const auto& c : LineRunner::table) k.emplace_back(c.keyword);
    return k;
  }();
  return keywords;
}

bool execute_command_line(const std::string& line, CardCommands& card, CommandFileReport* report,
                          std::size_t line_number) {
  // An empty line stands for the word "dummy", which is no keyword; it is not
  // worth a note.
  if (line.empty()) return false;
  // The whole line, blanks included, must be the word: " unload_api" is no match.
  if (same_text_ignoring_case(line, "unload_api")) return true;
  LineRunner(split_words(line), card, report, line_number).run();
  return false;
}

PollResult execute_command_lines(const std::vector<std::string>& lines, CardCommands& card,
                                 CommandFileReport* report) {
  if (report) report->lines = lines.size();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    bool unload = false;
    try {
      unload = execute_command_line(lines[i], card, report, i + 1);
    } catch (const std::exception& e) {
      if (report) report->error = LineError{i + 1, lines[i].substr(0, LINE_TEXT_KEPT), e.what()};
      throw;
    }
    if (report) ++report->executed;
    if (unload) return PollResult::Unload;
  }
  return PollResult::Executed;
}

PollResult execute_command_text(std::string_view text, CardCommands& card, CommandFileReport* report) {
  if (report) report->lines = TextLines::count(text);
  TextLines lines(text);
  std::size_t number = 0;
  for (std::string_view view; lines.next(view);) {
    ++number;
    const std::string line(view);
    bool unload = false;
    try {
      unload = execute_command_line(line, card, report, number);
    } catch (const std::exception& e) {
      if (report) report->error = LineError{number, line.substr(0, LINE_TEXT_KEPT), e.what()};
      throw;
    }
    if (report) ++report->executed;
    if (unload) return PollResult::Unload;
  }
  return PollResult::Executed;
}

}  // namespace orx
