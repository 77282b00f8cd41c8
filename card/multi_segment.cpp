#include "card/multi_segment.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>

#include "card/memory_write.h"
#include "card/register_frame.h"
#include "card/registers.h"
#include "card/single_segment.h"

namespace orx {

std::uint64_t multi_segment_max_total(const CardModel& model) {
  // The same image between the same pads as a single segment: the same ceiling.
  return single_segment_max_points(model);
}

std::vector<SegmentCode> multi_segment_codes(std::span<const SegmentRecord> segments,
                                             bool Loop_Forever, std::uint32_t address_unit) {
  std::vector<SegmentCode> codes;
  codes.reserve(segments.size() + 4);
  codes.push_back(PAD_CODE);
  codes.push_back(PAD_CODE);
  std::uint64_t total = 0;
  std::uint32_t end = 2;
  for (std::size_t j = 0; j < segments.size(); ++j) {
    const SegmentRecord& seg = segments[j];
    total += seg.NumPoints;
    end += seg.NumPoints / address_unit;
    SegmentFields f{end, seg.NumLoops, 1, false};
    const bool last = j + 1 == segments.size();
    if (!last && segments[j + 1].TrigEnable == 1) {
      // The next segment's loops travel here, with the wait for its trigger.
      f.NextLoops = segments[j + 1].NumLoops;
      f.WaitTrig = true;
    } else if (last && Loop_Forever) {
      f.NextLoops = LOOP_COUNT_MAX;
    }
    if (seg.TrigEnable == 1) f.LoopCount = 1;
    codes.push_back(encode_segment_code(f));
  }
  codes.push_back(
      encode_segment_code({static_cast<std::uint32_t>(total / address_unit + 5), 1, 1, false}));
  codes.push_back(0);
  return codes;
}

std::uint32_t Orx2500_CreateSegments(Card& card, std::int32_t channel,
                                     std::uint32_t num_segs, std::uint32_t pad_beg,
                                     std::uint32_t pad_end, const SegmentRecord* segments,
                                     bool Loop_Forever) {
  return download_segments(card, channel, num_segs, pad_beg, pad_end, segments, Loop_Forever, {});
}

std::uint32_t download_segments(Card& card, std::int32_t channel, std::uint32_t num_segs,
                                std::uint32_t pad_beg, std::uint32_t pad_end, const SegmentRecord* segments,
                                bool Loop_Forever, std::span<const SharedSamples> owners) {
  if (num_segs > MAX_SEGMENTS || (num_segs > 0 && !segments) || pad_beg > SAMPLE_ARG_MAX ||
      pad_end > SAMPLE_ARG_MAX)
    return ST_DOWNLOAD_REFUSED;
  const std::span<const SegmentRecord> segs(segments, num_segs);
  const CardModel& model = *card.record.model;
  std::uint64_t total = 0;
  for (const SegmentRecord& seg : segs) {
    if (seg.NumPoints < 1 || !seg.Data || seg.NumLoops > LOOP_COUNT_MAX) return ST_DOWNLOAD_REFUSED;
    total += seg.NumPoints;
  }
  if (total > multi_segment_max_total(model)) return ST_DOWNLOAD_REFUSED;

  const std::uint32_t unit = model.memory.address_unit;
  std::uint32_t result = FT_OK;
  auto keep = [&result](std::uint32_t st) {
    if (result == FT_OK) result = st;
  };
  keep(set_ctrl_bits(card, ctrl::DOWNLOAD_MODE));
  const std::vector<SegmentCode> codes = multi_segment_codes(segs, Loop_Forever, unit);
  const auto last_unit = static_cast<std::uint32_t>(total / unit + 5);
  keep(Orx2500_Write_Reg(card, Last_QDR_CNT, last_unit));
  keep(Orx2500_Write_Reg(card, kSEG_CODE_L, PAD_CODE_L));
  keep(Orx2500_Write_Reg(card, kSEG_CODE_U, PAD_CODE_U));
  keep(Orx2500_Write_SegCode(card, codes.data(), num_segs + 3));
  // The segment count rides above the last unit. The unit comes from this
  // call, not the shadow, which keeps an older value if the first write failed.
  keep(Orx2500_Write_Reg(card, Last_QDR_CNT, last_unit | ((num_segs + 1) << 19)));

  // The segments are packed where they lie: no concatenated copy.
  std::vector<SampleRun> runs;
  runs.reserve(segs.size());
  for (const SegmentRecord& seg : segs) runs.push_back({seg.Data, seg.NumPoints, nullptr});
  keep(write_memory_image(card, channel, runs, static_cast<Sample>(pad_beg),
                          static_cast<Sample>(pad_end)));
  // A powered-down card took none of it: its record stays as it is.
  if (ChannelImage* image = card.record.powered ? channel_image_for(card.record, channel) : nullptr) {
    *image = ChannelImage{};  // a failed write leaves the memory unknown
    if (result == FT_OK) {
      image->content = ChannelContent::Sequence;
      for (std::size_t k = 0; k < segs.size(); ++k) {
        const SegmentRecord& seg = segs[k];
        // A segment whose whole array was handed over is kept as it is; any other is copied.
        const bool whole = k < owners.size() && owners[k] && owners[k]->data() == seg.Data &&
                           owners[k]->size() == seg.NumPoints;
        image->segments.push_back(
            {whole ? owners[k] : std::make_shared<const std::vector<Sample>>(seg.Data, seg.Data + seg.NumPoints),
             seg.NumLoops, seg.TrigEnable == 1});
      }
      image->loop_forever = Loop_Forever;
      image->pad_beg = pad_beg;
      image->pad_end = pad_end;
      image->source = kUnnamedDownloadSource;
      image->clock_hz = card.record.clock_hz;
    }
  }
  return result;
}

TestMSegmentsTables test_msegments_tables() {
  constexpr double kPeriods[4] = {32, 64, 16, 8};
  TestMSegmentsTables tables{};
  for (std::size_t t = 0; t < 4; ++t)
    for (std::size_t i = 0; i < 64; ++i)
      tables[t][i] = static_cast<Sample>(std::ceil(
          2047.5 * std::sin(2 * std::numbers::pi * static_cast<double>(i) / kPeriods[t]) +
          2047.5));
  return tables;
}

std::array<SegmentRecord, 4> test_msegments_records(const TestMSegmentsTables& tables) {
  std::array<SegmentRecord, 4> segs{};
  for (std::size_t t = 0; t < 4; ++t) segs[t] = {tables[t].data(), 64, 1, t == 1 ? 1 : 0};
  return segs;
}

}  // namespace orx
