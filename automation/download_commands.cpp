// The download commands of the command table (Load, CreateSingleSegment,
// CreateSegments): their files, read once each into the command's sample
// store, the call, and the notes on what the card cannot play as asked.
#include <algorithm>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "automation/interpreter.h"
#include "automation/line_runner.h"
#include "automation/protocol_file.h"
#include "card/card_model.h"
#include "card/memory_format.h"
#include "common/orx_error.h"
#include "common/sample_buffers.h"
#include "waveforms/waveform_file.h"

namespace orx {

// The command's sample store: room for every sample one command may read, all
// of its files together, placed from the first element on. Its array comes
// from the sample pool: after the first download it is one already mapped
// (a fresh 16 MiB array would fault in every page it fills), and a large
// single-file download hands it to the card's record instead of a copy.
class LineRunner::Store {
 public:
  ~Store() {
    if (!data_.empty()) SampleBuffers::shared().give(std::move(data_));
  }
  std::span<Sample> rest() { return {data_.data() + used_, MAX_COMMAND_SAMPLES - used_}; }
  // The next `n` samples of the rest, now placed.
  std::span<Sample> take(std::size_t n) {
    const std::span<Sample> placed(data_.data() + used_, n);
    used_ += n;
    return placed;
  }
  // The first `n` samples as an array of their own for the card's record: the
  // store itself when they fill at least a quarter of it (the store is then
  // spent), else a copy, so a short waveform does not hold 16 MiB.
  SharedSamples hand_over(std::size_t n) {
    SampleBuffers& pool = SampleBuffers::shared();
    if (n >= MAX_COMMAND_SAMPLES / 4) {
      data_.resize(n);
      return pool.share(std::move(data_));
    }
    std::vector<Sample> copy = pool.take(n);
    std::copy_n(data_.data(), n, copy.data());
    return pool.share(std::move(copy));
  }

 private:
  std::vector<Sample> data_ = SampleBuffers::shared().take(MAX_COMMAND_SAMPLES);
  std::size_t used_ = 0;
};

LineRunner::LineRunner(LineWords words, CardCommands& card, CommandFileReport* report, std::size_t line)
    : words_(std::move(words.words)), count_(words.count), card_(card), report_(report), line_(line) {}

LineRunner::~LineRunner() = default;

namespace {

// Reads the first `count` samples of an opened waveform file (all of them
// when `count` is SIZE_MAX) into the store's rest, and returns those it had
// (fewer than `count` is not an error here). A sample beyond the rest is a
// range error.
template <class Store>
std::span<Sample> read_waveform(WaveformSource& source, Store& store, std::size_t count) {
  return store.take(source.read([&](auto& from) { return read_command_waveform(from, store.rest(), count); }));
}

// Or of all samples: whether any has a bit the card's codes lack, in one
// vector pass over the samples (most downloads have none).
Sample all_bits(const Sample* samples, std::size_t count) {
  std::size_t i = 0;
  Sample bits = 0;
#if defined(__SSE2__)
  __m128i acc = _mm_setzero_si128();
  for (; i + 8 <= count; i += 8)
    acc = _mm_or_si128(acc, _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + i)));
  acc = _mm_or_si128(acc, _mm_srli_si128(acc, 8));
  acc = _mm_or_si128(acc, _mm_srli_si128(acc, 4));
  acc = _mm_or_si128(acc, _mm_srli_si128(acc, 2));
  bits = static_cast<Sample>(_mm_cvtsi128_si32(acc));
#endif
  for (; i < count; ++i) bits |= samples[i];
  return bits;
}

}  // namespace

bool LineRunner::open_file(WordKind kind, const std::string& file) {
  if (kind == WordKind::WaveformFile) {
    waveform_ = WaveformSource::open_if_present(file);
    if (!waveform_) nothing_done("waveform file \"" + file + "\" not found; nothing done");
    return waveform_.has_value();
  }
  const int fd = open_regular_file(file);
  if (fd < 0) {
    nothing_done("list file \"" + file + "\" not found; nothing done");
    return false;
  }
  // Command and list lines are kept whole, however long and wherever they lie.
  list_.emplace(fd, file, LINE_BUFFER_BYTES, PlainPath::Best, LongLines::KeepWhole);
  return true;
}

void LineRunner::read_file(WordKind kind, const std::string& file) {
  store_ = std::make_unique<Store>();
  if (kind == WordKind::WaveformFile)
    samples_ = read_waveform(*waveform_, *store_, SIZE_MAX);
  else
    read_list(file);
}

void LineRunner::read_list(const std::string& list_file) {
  // A list line is held whole while it is split: the same bound as a command file's.
  if (const auto bytes = list_->byte_size(); bytes && *bytes > MAX_COMMAND_FILE_BYTES)
    throw FileError("\"" + list_file + "\" has " + std::to_string(*bytes) + " bytes, more than the " +
                    std::to_string(MAX_COMMAND_FILE_BYTES) + " a list file may have");
  std::string_view line;
  for (std::size_t k = 0; list_->next(line); ++k) {
    if (k >= MAX_LIST_LINES)
      throw RangeError(range_check_message() + ": \"" + list_file + "\" has more than " +
                       std::to_string(MAX_LIST_LINES) + " lines");
    const LineWords item = split_words(line, 4);
    if (item.count < 4) throw RangeError(list_index_message(3));
    const std::int32_t trig_enable = integer_word(item.words[3]);
    const std::int32_t num_loops = integer_word(item.words[2]);
    const std::int32_t count = integer_word(item.words[1]);
    // A negative count would move the running position backwards in the store.
    if (count < 0)
      throw RangeError(range_check_message() + ": line " + std::to_string(k + 1) + " of \"" + list_file +
                       "\" asks for " + std::to_string(count) + " samples");
    WaveformSource source(item.words[0]);
    const std::span<Sample> samples = read_waveform(source, *store_, static_cast<std::size_t>(count));
    if (samples.size() < static_cast<std::size_t>(count))
      throw RangeError(list_index_message(static_cast<long>(samples.size())));
    SegmentRecord seg;
    seg.Data = samples.data();
    seg.NumPoints = static_cast<std::uint32_t>(count);
    seg.NumLoops = static_cast<std::uint32_t>(num_loops);
    seg.TrigEnable = trig_enable;
    segments_.push_back(seg);
  }
}

void LineRunner::load(const CommandArgs& a) {
  const std::string& file = *a[1].text;
  const std::size_t count = samples_.size();
  // Handed over: the card's record keeps these samples, not a copy.
  const SharedSamples samples = store_->hand_over(count);
  const std::optional<CardView> v = before(1);
  const std::uint32_t status =
      called("Orx2500_CreateSingleSegment", 1,
             card_.download_single_segment(1, 1, static_cast<std::uint32_t>(count), 0, 2047, 2047, samples, 0));
  name_source(1, 1, status, file);
  download_status(status);
  reached(v, 1, status == 0);
  if (status == 0) sequence_notes(v, 1, samples->data(), count, 2047, 2047, count);
}

void LineRunner::create_single_segment(const CommandArgs& a) {
  const std::int32_t card = a[1].integer, channel = a[2].integer, asked = a[3].integer;
  const std::uint32_t num_loops = static_cast<std::uint32_t>(a[4].integer);
  const std::uint32_t pad_beg = static_cast<std::uint32_t>(a[5].integer);
  const std::uint32_t pad_end = static_cast<std::uint32_t>(a[6].integer);
  const std::string& file = *a[7].text;
  const std::int32_t ctrl_bit22 = a[8].integer;
  // A count above the file's lines is cut to them. A negative count is passed
  // on as the large unsigned number it becomes, which the download refuses.
  const std::size_t count = samples_.size();
  const std::int64_t have = static_cast<std::int64_t>(count);
  const std::uint32_t num_points =
      static_cast<std::uint32_t>(have < asked ? static_cast<std::int32_t>(have) : asked);
  if (have < asked)
    note("\"" + file + "\" has " + std::to_string(have) + (waveform_->is_npy() ? " samples" : " lines") +
         "; NumPoints " + std::to_string(have) + " instead of " + std::to_string(asked));
  // The lines past NumPoints are not sent: the record keeps what the card holds.
  const SharedSamples samples = store_->hand_over(std::min<std::size_t>(num_points, count));
  const std::optional<CardView> v = before(card);
  const std::uint32_t status =
      called("Orx2500_CreateSingleSegment", card,
             card_.download_single_segment(card, channel, num_points, num_loops, pad_beg, pad_end, samples,
                                           ctrl_bit22));
  name_source(card, channel, status, file);
  download_status(status);
  reached(v, card, status == 0);
  if (status == 0) sequence_notes(v, channel, samples->data(), samples->size(), pad_beg, pad_end, num_points);
}

void LineRunner::create_segments(const CommandArgs& a) {
  const std::int32_t card = a[1].integer, channel = a[2].integer, num_segs = a[3].integer;
  const std::uint32_t pad_beg = static_cast<std::uint32_t>(a[4].integer);
  const std::uint32_t pad_end = static_cast<std::uint32_t>(a[5].integer);
  const std::string& list_file = *a[6].text;
  const bool loop_forever = a[7].flag;
  // Records past the last list line would have no samples behind them.
  if (num_segs < 0 || static_cast<std::size_t>(num_segs) > segments_.size()) {
    throw RangeError("CreateSegments asks for " + std::to_string(num_segs) + " segments but \"" + list_file +
                     "\" lists " + std::to_string(segments_.size()));
  }
  const std::optional<CardView> v = before(card);
  const std::uint32_t status =
      called("Orx2500_CreateSegments", card,
             card_.CreateSegments(card, channel, static_cast<std::uint32_t>(num_segs), pad_beg, pad_end,
                                  segments_.data(), loop_forever));
  name_source(card, channel, status, list_file);
  download_status(status);
  reached(v, card, status == 0);
  if (status == 0 && v && v->open && v->powered) {
    if (num_segs > 0 && segments_[0].TrigEnable == 1)
      note("segment 1 is set to wait for a trigger, which the first segment cannot: it plays once, "
           "without waiting");
    std::size_t total = 0;
    for (std::int32_t k = 0; k < num_segs; ++k) total += segments_[k].NumPoints;
    for (std::int32_t k = 0; k < num_segs; ++k) {
      const bool first = k == 0;
      sequence_notes(v, first ? std::optional(channel) : std::nullopt, segments_[k].Data, segments_[k].NumPoints,
                     first ? pad_beg : 0, first ? pad_end : 0, first ? total : SIZE_MAX);
    }
  }
}

// An accepted download: the card's record names the file it came from.
void LineRunner::name_source(std::int32_t card, std::int32_t channel, std::uint32_t status,
                             const std::string& file) {
  if (status == 0) card_.name_download_source(card, channel, "command file " + file);
}

void LineRunner::download_status(std::uint32_t status) {
  if (status == ST_DOWNLOAD_REFUSED)
    note_nothing("download refused: status " + std::to_string(status) + " (" + status_meaning(status) +
                 "); nothing written");
  else if (status != 0)
    note("download failed: status " + std::to_string(status) + " (" + status_meaning(status) + ")");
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
  std::size_t above = (pad_beg > top) + (pad_end > top);
  if (all_bits(samples, count) > top)
    for (std::size_t i = 0; i < count; ++i) above += samples[i] > top;
  if (above)
    note(std::to_string(above) + " codes (samples and pads) are above " + std::to_string(top) + "; the " +
         std::string(model.name) + " keeps only their low " + std::to_string(model.code_bits) + " bits");
}

}  // namespace orx
