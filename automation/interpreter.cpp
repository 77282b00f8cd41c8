#include "automation/interpreter.h"

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "automation/command_words.h"
#include "common/orx_error.h"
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

// Reads the first `count` lines of a waveform file (all of them when `count`
// is SIZE_MAX) into a store sized to what the file holds, within the `budget`
// left of the command's sample allowance. A line beyond the budget is a range
// error; a file with fewer lines than `count` is not an error here.
std::vector<Sample> read_waveform(const std::string& file, std::size_t count, std::size_t budget) {
  const std::size_t lines = count_lines(file);
  std::vector<Sample> store(std::min({count, lines, budget}));
  // One more slot than the budget is never granted: the line that would need
  // it raises the range error inside the reader.
  const std::size_t got = read_command_waveform(file, store, std::min(count, lines));
  store.resize(got);
  return store;
}

class LineRunner {
 public:
  LineRunner(std::vector<std::string> words, CardCommands& card)
      : words_(std::move(words)), card_(card) {}

  void run();

  using Handler = void (LineRunner::*)();
  struct Command {
    const char* keyword;
    Handler handler;
  };
  // The command table.
  static const Command table[15];

 private:

  // Word i of the line; a missing word is a list index error.
  const std::string& word(std::size_t i) const {
    if (i >= words_.size()) throw RangeError(list_index_message(static_cast<long>(i)));
    return words_[i];
  }
  std::int32_t integer(std::size_t i) const { return integer_word(word(i)); }
  std::uint32_t unsigned_integer(std::size_t i) const {
    return static_cast<std::uint32_t>(integer(i));
  }

  // Arguments are converted from the highest-numbered word down, so of two bad
  // words the later one is reported.
  void open() { card_.Open(integer(1)); }
  void close() { card_.Close(integer(1)); }
  void initialize() { card_.Initialize(integer(1)); }
  void pwr_dwn() { card_.PWR_DWN(1); }  // always card 1; the argument is not read
  void set_clk_rate() {
    const double rate = real_word(word(2));
    card_.SetClkRate(integer(1), rate);
  }
  void sel_ext_trig() {
    const bool flag = flag_word(word(2));
    card_.SelExtTrig(integer(1), flag);
  }
  void run_card() {
    if (words_.size() == 1) return card_.Run(1, true);
    if (words_.size() == 2) return card_.Run(integer(1), true);
    const bool flag = flag_word(word(2));
    card_.Run(integer(1), flag);
  }
  void stop() { card_.Stop(words_.size() == 1 ? 1 : integer(1)); }
  void soft_trigger() { card_.SoftTrigger(integer(1)); }
  void debug() {
    const std::int32_t value = integer(2);
    card_.Debug(integer(1), value);
  }
  void place_mrk2() {
    const std::int32_t value = integer(2);
    card_.Place_MRK2(integer(1), value);
  }
  void ext_10mhz() {
    const std::int32_t value = integer(2);
    card_.Ext10MHz(integer(1), value);
  }
  void load();
  void create_single_segment();
  void create_segments();

  std::vector<std::string> words_;
  CardCommands& card_;
};

const LineRunner::Command LineRunner::table[15] = {
    {"Open", &LineRunner::open},
    {"Close", &LineRunner::close},
    {"Initialize", &LineRunner::initialize},
    {"PWR_DWN", &LineRunner::pwr_dwn},
    {"SetClkRate", &LineRunner::set_clk_rate},
    {"SelExtTrig", &LineRunner::sel_ext_trig},
    {"Run", &LineRunner::run_card},
    {"Stop", &LineRunner::stop},
    {"SoftTrigger", &LineRunner::soft_trigger},
    {"Debug", &LineRunner::debug},
    {"Place_MRK2", &LineRunner::place_mrk2},
    {"Ext10MHz", &LineRunner::ext_10mhz},
    {"Load", &LineRunner::load},
    {"CreateSingleSegment", &LineRunner::create_single_segment},
    {"CreateSegments", &LineRunner::create_segments},
};

void LineRunner::run() {
  const std::string& keyword = word(0);
  for (const Command& c : table) {
    if (same_text_ignoring_case(keyword, c.keyword)) return (this->*c.handler)();
  }
}

void LineRunner::load() {
  const std::string& file = word(1);
  if (!file_exists(file)) return;
  std::vector<Sample> samples = read_waveform(file, SIZE_MAX, MAX_COMMAND_SAMPLES);
  card_.CreateSingleSegment(1, 1, static_cast<std::uint32_t>(samples.size()), 0, 2047, 2047,
                            samples.data(), 0);
}

void LineRunner::create_single_segment() {
  const std::string& file = word(7);
  if (!file_exists(file) || words_.size() < 9) return;
  std::vector<Sample> samples = read_waveform(file, SIZE_MAX, MAX_COMMAND_SAMPLES);

  const std::int32_t ctrl_bit22 = integer(8);
  const std::uint32_t pad_end = unsigned_integer(6);
  const std::uint32_t pad_beg = unsigned_integer(5);
  const std::uint32_t num_loops = unsigned_integer(4);
  const std::int32_t asked = integer(3);
  const std::int32_t channel = integer(2);
  const std::int32_t card = integer(1);
  // A count above the file's lines is cut to them. A negative count is passed
  // on as the large unsigned number it becomes, which the download refuses.
  const std::int64_t have = static_cast<std::int64_t>(samples.size());
  const std::uint32_t num_points =
      static_cast<std::uint32_t>(have < asked ? static_cast<std::int32_t>(have) : asked);
  card_.CreateSingleSegment(card, channel, num_points, num_loops, pad_beg, pad_end,
                            samples.data(), ctrl_bit22);
}

void LineRunner::create_segments() {
  const std::string& list_file = word(6);
  if (!file_exists(list_file) || words_.size() < 8) return;
  const std::vector<std::string> list = read_text_lines(list_file);

  std::vector<std::vector<Sample>> stores;
  std::vector<SegmentRecord> segments;
  std::size_t used = 0;
  for (std::size_t k = 0; k < list.size(); ++k) {
    if (k >= MAX_LIST_LINES) throw RangeError(range_check_message());
    const std::vector<std::string> item = split_words(list[k]);
    if (item.size() < 4) throw RangeError(list_index_message(3));
    const std::int32_t trig_enable = integer_word(item[3]);
    const std::int32_t num_loops = integer_word(item[2]);
    const std::int32_t count = integer_word(item[1]);
    // A negative count would move the running position backwards in the store.
    if (count < 0) throw RangeError(range_check_message());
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
    stores.push_back(std::move(samples));
  }
  for (std::size_t k = 0; k < segments.size(); ++k) segments[k].Data = stores[k].data();

  const bool loop_forever = flag_word(word(7));
  const std::uint32_t pad_end = unsigned_integer(5);
  const std::uint32_t pad_beg = unsigned_integer(4);
  const std::int32_t num_segs = integer(3);
  const std::int32_t channel = integer(2);
  const std::int32_t card = integer(1);
  // Records past the last list line would have no samples behind them.
  if (num_segs < 0 || static_cast<std::size_t>(num_segs) > segments.size()) {
    throw RangeError("CreateSegments asks for " + std::to_string(num_segs) +
                     " segments but \"" + list_file + "\" lists " +
                     std::to_string(segments.size()));
  }
  card_.CreateSegments(card, channel, static_cast<std::uint32_t>(num_segs), pad_beg, pad_end,
                       segments.data(), loop_forever);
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

bool execute_command_line(const std::string& line, CardCommands& card) {
  // An empty line stands for the word "dummy", which is no keyword.
  if (line.empty()) return false;
  // The whole line, blanks included, must be the word: " unload_api" is no match.
  if (same_text_ignoring_case(line, "unload_api")) return true;
  LineRunner(split_words(line), card).run();
  return false;
}

PollResult execute_command_lines(const std::vector<std::string>& lines, CardCommands& card) {
  for (const std::string& line : lines) {
    if (execute_command_line(line, card)) return PollResult::Unload;
  }
  return PollResult::Executed;
}

PollResult poll_command_file(CardCommands& card) {
  if (!file_exists(COMMAND_FILE_NAME)) return PollResult::NoFile;
  const std::vector<std::string> lines = read_text_lines(COMMAND_FILE_NAME);
  // Deleted before anything runs: its disappearance tells the client "taken".
  std::error_code ignored;
  std::filesystem::remove(COMMAND_FILE_NAME, ignored);
  if (lines.empty()) return PollResult::NoFile;
  return execute_command_lines(lines, card);
}

}  // namespace orx
