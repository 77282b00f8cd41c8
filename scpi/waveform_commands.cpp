// Downloads: one segment per channel (TRACe<ch>:DATA) with the pads and loop
// count of their own commands, and a sequence built segment by segment and
// downloaded as one (SEQuence). Samples arrive as little-endian 16-bit codes.
#include <algorithm>
#include <bit>
#include <memory>
#include <cstring>
#include <string>
#include <vector>

#include "card/multi_segment.h"
#include "card/single_segment.h"
#include "common/sample_buffers.h"
#include "scpi/scpi_text.h"
#include "scpi/call.h"
#include "scpi/card_access.h"
#include "scpi/commands.h"
#include "scpi/session.h"

namespace orx::scpi {

namespace {

// How the card's record names what came through here.
constexpr const char* DOWNLOAD_SOURCE = "SCPI";

// A channel of the card's memory; the product's channel count is not that on
// the Orxel (11 outputs, two memory channels) or on an Orx4200 board (one
// channel each).
std::uint32_t channel_of(const CardModel& model, std::uint32_t channel) {
  const std::int32_t count = memory_channels(model.memory);
  if (channel < 1 || channel > static_cast<std::uint32_t>(count)) {
    std::string why = "channel " + std::to_string(channel) + " of a card with " + std::to_string(count) + " channel(s)";
    if (model.boards > 1) why += "; the " + std::string(model.name) + "'s channel 2 is its second board (INSTrument 2)";
    throw CommandFailure(HEADER_SUFFIX_OUT_OF_RANGE, why);
  }
  return channel;
}

// What channel <suffix> of the selected card holds.
ChannelImage channel_image(Call& c) {
  const CardView view = selected_view(c.session);
  const std::uint32_t channel = channel_of(*view.model, c.suffix(0));
  return view.channel_images.at(channel - 1);
}

// The block's codes, in an array from the sample pool (a kept one when the
// last download's came back, so that its pages are already mapped); refused
// unless it holds whole samples that the card can play.
std::vector<Sample> samples_of(std::string_view block, const CardModel& model, std::uint64_t most) {
  if (block.size() % 2 != 0) throw CommandFailure(INVALID_BLOCK_DATA, "an odd number of bytes; samples are 16-bit");
  const std::size_t n = block.size() / 2;
  if (n == 0) throw CommandFailure(DATA_OUT_OF_RANGE, "no samples");
  if (n > most)
    throw CommandFailure(TOO_MUCH_DATA, std::to_string(n) + " samples; the card takes " + std::to_string(most));
  std::vector<Sample> samples = SampleBuffers::shared().take(n);
  Sample* out = samples.data();
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(out, block.data(), n * 2);
  } else {
    const auto* b = reinterpret_cast<const unsigned char*>(block.data());
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<Sample>(b[2 * i] | (b[2 * i + 1] << 8));
  }
  const std::uint32_t top = max_code(model);
  const Sample* bad = std::find_if(out, out + n, [top](Sample v) { return v > top; });
  if (bad != out + n) {
    const std::string message = "sample " + std::to_string(bad - out) + " is " + std::to_string(*bad) +
                                "; codes go to " + std::to_string(top);
    SampleBuffers::shared().give(std::move(samples));
    throw CommandFailure(DATA_OUT_OF_RANGE, message);
  }
  return samples;
}

NumberRule pad_rule(const CardModel& m) {
  return NumberRule{0, static_cast<double>(max_code(m)), static_cast<double>(mid_scale_code(m)), Unit::None, true};
}
const NumberRule LOOP_RULE{0, LOOP_COUNT_MAX, 0, Unit::None, true};
const NumberRule SEGMENT_LOOP_RULE{0, LOOP_COUNT_MAX, 1, Unit::None, true};

std::uint32_t pad(const std::optional<std::uint32_t>& set, const CardModel& model) {
  return set.value_or(mid_scale_code(model));
}

void check_download(std::string_view operation, std::uint32_t status) {
  if (status == ST_DOWNLOAD_REFUSED)
    throw CommandFailure(ILLEGAL_PARAMETER_VALUE, std::string(operation) + " refused its arguments");
  check_status(operation, status);
}

// Segment n of the sequence (the header suffix); it must exist.
SequenceSegment& segment(Call& c) {
  auto& seq = c.session.settings.sequence;
  const std::uint32_t n = c.suffix(0);
  if (n < 1 || n > seq.size())
    throw CommandFailure(HEADER_SUFFIX_OUT_OF_RANGE, "segment " + std::to_string(n) + "; the sequence has " +
                                                         std::to_string(seq.size()));
  return seq[n - 1];
}

std::size_t points(const SequenceSegment& s) { return s.samples ? s.samples->size() : 0; }

std::uint64_t sequence_samples(const std::vector<SequenceSegment>& seq) {
  std::uint64_t total = 0;
  for (const auto& s : seq) total += points(s);
  return total;
}

}  // namespace

void add_waveform_commands(CommandTable& t) {
  // ---- pads and loops of the downloads ----
  t.add("TRACe:PAD:BEGin", Access::Reads, [](Call& c) {
    c.expect(1, 1);
    c.session.settings.pad_begin = static_cast<std::uint32_t>(c.number(0, pad_rule(selected_model(c.session))));
  });
  t.add("TRACe:PAD:BEGin?", Access::Reads, [](Call& c) {
    const CardModel& model = selected_model(c.session);
    c.reply_limit_or(pad_rule(model), std::to_string(pad(c.session.settings.pad_begin, model)));
  });
  t.add("TRACe:PAD:END", Access::Reads, [](Call& c) {
    c.expect(1, 1);
    c.session.settings.pad_end = static_cast<std::uint32_t>(c.number(0, pad_rule(selected_model(c.session))));
  });
  t.add("TRACe:PAD:END?", Access::Reads, [](Call& c) {
    const CardModel& model = selected_model(c.session);
    c.reply_limit_or(pad_rule(model), std::to_string(pad(c.session.settings.pad_end, model)));
  });
  t.add("TRACe:LOOP:COUNt", Access::Reads, [](Call& c) {
    c.expect(1, 1);
    c.session.settings.loops = static_cast<std::uint32_t>(c.number(0, LOOP_RULE));
  });
  t.add("TRACe:LOOP:COUNt?", Access::Reads, [](Call& c) {
    c.reply_limit_or(LOOP_RULE, std::to_string(c.session.settings.loops));
  });

  // ---- one segment ----
  t.add("TRACe#:DATA", Access::Acts, [](Call& c) {
    c.expect(1, 1);
    Session& s = c.session;
    const std::int32_t card = ready_card(s);
    const CardModel& model = *s.cards.view(card).model;
    const std::uint32_t channel = channel_of(model, c.suffix(0));
    // Handed over: the card's record keeps this array, not a copy.
    const SharedSamples samples =
        SampleBuffers::shared().share(samples_of(c.block(0), model, single_segment_max_points(model)));
    if (samples->size() < model.memory.address_unit)
      throw CommandFailure(DATA_OUT_OF_RANGE, "fewer samples than one address unit (" +
                                                  std::to_string(model.memory.address_unit) + ")");
    check_download("Orx2500_CreateSingleSegment",
                   s.cards.download_single_segment(card, static_cast<std::int32_t>(channel),
                                                   static_cast<std::uint32_t>(samples->size()), s.settings.loops,
                                                   pad(s.settings.pad_begin, model), pad(s.settings.pad_end, model),
                                                   samples, 0));
    s.cards.name_download_source(card, static_cast<std::int32_t>(channel), DOWNLOAD_SOURCE);
  });

  // ---- what each channel holds (the card's record) ----
  t.add("TRACe#:CONTent?", Access::Reads, [](Call& c) {
    c.expect(0, 0);
    const ChannelContent what = channel_image(c).content;
    c.reply(what == ChannelContent::SingleSegment ? "SING" : what == ChannelContent::Sequence ? "SEQ" : "NONE");
  });
  t.add("TRACe#:POINts?", Access::Reads, [](Call& c) {
    c.expect(0, 0);
    c.reply(std::to_string(channel_image(c).total_samples()));
  });
  t.add("TRACe#:SEGMents?", Access::Reads, [](Call& c) {
    c.expect(0, 0);
    c.reply(std::to_string(channel_image(c).segments.size()));
  });
  t.add("TRACe#:SOURce?", Access::Reads, [](Call& c) {
    c.expect(0, 0);
    // Kind and file name only: a folder names the host's users to every client.
    c.reply(quoted_string(source_without_folders(channel_image(c).source)));
  });
  t.add("TRACe#:CLOCk?", Access::Reads, [](Call& c) {
    c.expect(0, 0);
    c.reply(reply_number(channel_image(c).clock_hz));
  });
  // The samples the channel holds, all segments end to end, as a block. They
  // are read from the card's record as the client takes them: no copy is
  // made, however many readbacks a message asks for.
  t.add("TRACe#:DATA?", Access::Reads, [](Call& c) {
    c.expect(0, 0);
    const ChannelImage image = channel_image(c);
    SampleParts parts;
    for (const ImageSegment& seg : image.segments)
      if (seg.samples) parts.push_back(seg.samples);
    c.reply_samples(std::move(parts));
  });

  // ---- a sequence ----
  // SEQuence:SEGMent<n>:DATA defines segment n: it replaces an existing one or,
  // with n one past the last, appends.
  t.add("SEQuence:SEGMent#:DATA", Access::Reads, [](Call& c) {
    c.expect(1, 1);
    Session& s = c.session;
    const CardModel& model = selected_model(s);
    auto& seq = s.settings.sequence;
    const std::uint32_t n = c.suffix(0);
    if (n < 1 || n > seq.size() + 1 || n > MAX_SEGMENTS)
      throw CommandFailure(HEADER_SUFFIX_OUT_OF_RANGE, "segment " + std::to_string(n) + "; the sequence has " +
                                                           std::to_string(seq.size()) + " of at most " +
                                                           std::to_string(MAX_SEGMENTS));
    const std::uint64_t others = sequence_samples(seq) - (n <= seq.size() ? points(seq[n - 1]) : 0);
    const std::uint64_t most = multi_segment_max_total(model);
    SharedSamples samples =
        SampleBuffers::shared().share(samples_of(c.block(0), model, most > others ? most - others : 0));
    if (n > seq.size()) seq.emplace_back();
    // The one it replaces goes back to the pool once the card's record lets go of it too.
    seq[n - 1].samples = std::move(samples);
  });
  t.add("SEQuence:SEGMent#:LOOP", Access::Reads, [](Call& c) {
    c.expect(1, 1);
    const auto loops = static_cast<std::uint32_t>(c.number(0, SEGMENT_LOOP_RULE));
    segment(c).loops = loops;
  });
  t.add("SEQuence:SEGMent#:LOOP?", Access::Reads, [](Call& c) {
    c.expect(0, 0);
    c.reply(std::to_string(segment(c).loops));
  });
  t.add("SEQuence:SEGMent#:WAIT", Access::Reads, [](Call& c) {
    c.expect(1, 1);
    const bool wait = c.boolean(0);
    segment(c).wait_trigger = wait;
  });
  t.add("SEQuence:SEGMent#:WAIT?", Access::Reads, [](Call& c) {
    c.expect(0, 0);
    c.reply(segment(c).wait_trigger ? "1" : "0");
  });
  t.add("SEQuence:SEGMent#:POINts?", Access::Reads, [](Call& c) {
    c.expect(0, 0);
    c.reply(std::to_string(points(segment(c))));
  });
  t.add("SEQuence:COUNt?", Access::Reads, [](Call& c) {
    c.expect(0, 0);
    c.reply(std::to_string(c.session.settings.sequence.size()));
  });
  t.add("SEQuence:DELete:ALL", Access::Reads, [](Call& c) {
    c.expect(0, 0);
    c.session.settings.sequence.clear();
  });
  // ON: the sequence starts again after its last segment.
  t.add("SEQuence:REPeat", Access::Reads, [](Call& c) {
    c.expect(1, 1);
    c.session.settings.sequence_repeat = c.boolean(0);
  });
  t.add("SEQuence:REPeat?", Access::Reads, [](Call& c) {
    c.expect(0, 0);
    c.reply(c.session.settings.sequence_repeat ? "1" : "0");
  });
  // Downloads the sequence to a channel of the selected card, between the pads.
  t.add("SEQuence:DOWNload", Access::Acts, [](Call& c) {
    c.expect(1, 1);
    Session& s = c.session;
    const std::int32_t card = ready_card(s);
    const CardModel& model = *s.cards.view(card).model;
    const auto channel = channel_of(
        model, static_cast<std::uint32_t>(c.number(0, NumberRule{1, static_cast<double>(memory_channels(model.memory)),
                                                                  1, Unit::None, true})));
    const auto& seq = s.settings.sequence;
    if (seq.empty()) throw CommandFailure(SETTINGS_CONFLICT, "the sequence has no segments");
    if (sequence_samples(seq) > multi_segment_max_total(model))
      throw CommandFailure(TOO_MUCH_DATA, "the sequence is larger than card " + std::to_string(card) + " takes");
    std::vector<SegmentRecord> records;
    std::vector<SharedSamples> owners;
    records.reserve(seq.size());
    owners.reserve(seq.size());
    for (const SequenceSegment& seg : seq) {
      records.push_back(SegmentRecord{seg.samples ? seg.samples->data() : nullptr, static_cast<std::uint32_t>(points(seg)), seg.loops,
                                      seg.wait_trigger ? 1 : 0});
      owners.push_back(seg.samples);
    }
    // Handed over: the card's record keeps the segments' arrays, not copies.
    check_download("Orx2500_CreateSegments",
                   s.cards.download_segments(card, static_cast<std::int32_t>(channel),
                                             static_cast<std::uint32_t>(records.size()),
                                             pad(s.settings.pad_begin, model), pad(s.settings.pad_end, model),
                                             records.data(), s.settings.sequence_repeat, owners));
    s.cards.name_download_source(card, static_cast<std::int32_t>(channel), DOWNLOAD_SOURCE);
  });
}

}  // namespace orx::scpi
