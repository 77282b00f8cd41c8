#include "card/single_segment.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "card/memory_write.h"
#include "card/register_frame.h"
#include "card/registers.h"

namespace orx {

std::uint32_t single_segment_max_points(const CardModel& model) {
  const std::uint32_t g = model.memory.address_unit;
  // The card's own ceiling, lowered to what the 19-bit end address can name.
  const std::uint32_t address_limit = (END_ADDR_MAX - 5 + 1) * g - 1;
  return std::min(model.max_points, address_limit);
}

std::array<SegmentCode, 5> single_segment_codes(std::uint32_t num_points, std::uint32_t loop_count,
                                                std::uint32_t address_unit) {
  const std::uint32_t r = num_points / address_unit - 1;
  return {PAD_CODE, PAD_CODE, encode_segment_code({r + 3, loop_count, 1, false}),
          encode_segment_code({r + 6, 1, 1, false}), 0};
}

namespace {

// The download itself. `data` is what goes out; on a model with the bit
// remap the remap also lands in `write_back` when that is not null. The
// record keeps `kept` when given (the same samples, shared), else a copy of
// `data` made before the remap.
std::uint32_t create_single_segment(Card& card, std::int32_t channel, std::uint32_t num_points,
                                    std::uint32_t num_loops, std::uint32_t pad_beg, std::uint32_t pad_end,
                                    const Sample* data, Sample* write_back, SharedSamples kept,
                                    std::int32_t Ctrl_Bit22) {
  const CardModel& model = *card.record.model;
  const std::uint32_t unit = model.memory.address_unit;
  if (!data || num_points < unit || num_points > single_segment_max_points(model) ||
      num_loops > LOOP_COUNT_MAX ||
      pad_beg > SAMPLE_ARG_MAX || pad_end > SAMPLE_ARG_MAX)
    return ST_DOWNLOAD_REFUSED;

  // Kept as given: the remap below may rewrite the caller's array.
  if (!kept) kept = std::make_shared<const std::vector<Sample>>(data, data + num_points);

  const std::uint32_t loop_count = num_loops == 0 ? LOOP_COUNT_MAX : num_loops;
  std::uint32_t result = FT_OK;
  auto keep = [&result](std::uint32_t st) {
    if (result == FT_OK) result = st;
  };
  keep(write_ctrl_bits(card, ctrl::DOWNLOAD_MODE, Ctrl_Bit22 == 1));
  const auto codes = single_segment_codes(num_points, loop_count, unit);
  keep(Orx2500_Write_Reg(card, Last_QDR_CNT, num_points / unit + 5));
  keep(Orx2500_Write_Reg(card, kSEG_CODE_L, PAD_CODE_L));
  keep(Orx2500_Write_Reg(card, kSEG_CODE_U, PAD_CODE_U));
  keep(Orx2500_Write_SegCode(card, codes.data(), 4));
  const SampleRun run{data, num_points, model.pair_swap ? write_back : nullptr};
  keep(write_memory_image(card, channel, std::span(&run, 1), static_cast<Sample>(pad_beg),
                          static_cast<Sample>(pad_end)));
  // A powered-down card took none of it: its record stays as it is.
  if (ChannelImage* image = card.record.powered ? channel_image_for(card.record, channel) : nullptr) {
    *image = ChannelImage{};  // a failed write leaves the memory unknown
    if (result == FT_OK) {
      image->content = ChannelContent::SingleSegment;
      image->segments.push_back({std::move(kept), num_loops, false});
      image->pad_beg = pad_beg;
      image->pad_end = pad_end;
      image->source = kUnnamedDownloadSource;
      image->clock_hz = card.record.clock_hz;
    }
  }
  return result;
}

}  // namespace

std::uint32_t Orx2500_CreateSingleSegment(Card& card, std::int32_t channel,
                                          std::uint32_t num_points, std::uint32_t num_loops,
                                          std::uint32_t pad_beg, std::uint32_t pad_end,
                                          Sample* samples, std::int32_t Ctrl_Bit22) {
  // The remap goes back into the caller's array as the samples are packed.
  return create_single_segment(card, channel, num_points, num_loops, pad_beg, pad_end, samples, samples, nullptr,
                               Ctrl_Bit22);
}

std::uint32_t download_single_segment(Card& card, std::int32_t channel, std::uint32_t num_points,
                                      std::uint32_t num_loops, std::uint32_t pad_beg, std::uint32_t pad_end,
                                      SharedSamples samples, std::int32_t Ctrl_Bit22) {
  const Sample* data = samples ? samples->data() : nullptr;
  if (samples && num_points > samples->size()) return ST_DOWNLOAD_REFUSED;
  // Shared whole; a shorter download keeps a copy of its part (the record holds what the card holds).
  SharedSamples kept = samples && num_points == samples->size() ? samples : nullptr;
  return create_single_segment(card, channel, num_points, num_loops, pad_beg, pad_end, data, nullptr,
                               std::move(kept), Ctrl_Bit22);
}

}  // namespace orx
