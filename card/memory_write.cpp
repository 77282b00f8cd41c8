#include "card/memory_write.h"

#include <bit>
#include <cstring>
#include <memory>
#include <vector>

#include "card/register_frame.h"
#include "card/registers.h"
#include "card/usb_link.h"
#include "common/sample_buffers.h"

namespace orx {

static_assert(ST_DOWNLOAD_REFUSED == FT_INVALID_PARAMETER);

namespace {
// Keeps the first failure of a sequence whose steps all run regardless.
struct FirstFailure {
  std::uint32_t status = FT_OK;
  void operator()(std::uint32_t st) {
    if (status == FT_OK) status = st;
  }
};
}  // namespace

bool segment_codes_refused(const SegmentCode* codes, std::uint32_t last) {
  return !codes || last > SEG_CODE_LAST_MAX;
}

bool bank_words_refused(const std::uint16_t* words, std::uint32_t count, std::uint32_t Bank_Pair) {
  return !words || count < 1 || count > QDR_COUNT_MAX || Bank_Pair > 3;
}

std::uint32_t Orx2500_Write_SegCode(Card& card, const SegmentCode* codes,
                                    std::uint32_t last) {
  if (segment_codes_refused(codes, last)) return ST_DOWNLOAD_REFUSED;
  FirstFailure result;
  const std::uint32_t entries = last + 1;
  result(Orx2500_Write_Reg(card, End_Addr_Reg, 2 * entries));
  std::vector<std::uint8_t> frame(4 + 8 * std::size_t{entries});
  write_frame_header(SEG_CODE_BLOCK, frame.data());
  for (std::uint32_t i = 0; i < entries; ++i) {
    put_u32_le(static_cast<std::uint32_t>(codes[i]), frame.data() + 4 + 8 * i);
    put_u32_le(static_cast<std::uint32_t>(codes[i] >> 32), frame.data() + 8 + 8 * i);
  }
  result(USB_WriteBlock(card, frame.data(), static_cast<std::uint32_t>(frame.size())));
  return result.status;
}

void frame_bank_words(std::uint8_t* frame, std::uint32_t count) {
  write_frame_header(BANK_BLOCK, frame);
  // The card ignores the two bytes after the words; they go out as zeros.
  frame[4 + 2 * std::size_t{count}] = 0;
  frame[5 + 2 * std::size_t{count}] = 0;
}

std::uint32_t write_bank_frame(Card& card, const std::uint8_t* frame, std::uint32_t count,
                               std::int32_t Bank_Odd, std::uint32_t Bank_Pair) {
  FirstFailure result;
  result(Orx2500_Write_Reg(card, End_Addr_Reg, count));
  result(write_ctrl_bits(card, ctrl::MEM_WRITE, Bank_Odd == 1));
  result(Orx2500_Write_Reg(card, Ctrl_Reg,
                           (ctrl_shadow(card) & ~ctrl::MEM_FIELD) |
                               ((Bank_Pair << ctrl::MEM_FIELD_SHIFT) & ctrl::MEM_FIELD)));
  result(USB_WriteBlock(card, frame, static_cast<std::uint32_t>(bank_frame_bytes(count))));
  // Both pair bits stay set after a bank write, as initialization leaves them.
  result(set_ctrl_bits(card, ctrl::MEM_FIELD));
  return result.status;
}

std::uint32_t Orx2500_Write_QDR(Card& card, const std::uint16_t* words, std::uint32_t count,
                                std::int32_t Bank_Odd, std::uint32_t Bank_Pair) {
  if (bank_words_refused(words, count, Bank_Pair)) return ST_DOWNLOAD_REFUSED;
  const std::size_t bytes = bank_frame_bytes(count);
  const auto frame = std::make_unique_for_overwrite<std::uint8_t[]>(bytes);
  frame_bank_words(frame.get(), count);
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(frame.get() + 4, words, 2 * std::size_t{count});
  } else {
    for (std::uint32_t i = 0; i < count; ++i) {
      frame[4 + 2 * i] = static_cast<std::uint8_t>(words[i]);
      frame[5 + 2 * i] = static_cast<std::uint8_t>(words[i] >> 8);
    }
  }
  return write_bank_frame(card, frame.get(), count, Bank_Odd, Bank_Pair);
}

std::uint32_t write_memory_image(Card& card, std::int32_t channel,
                                 std::span<const SampleRun> runs, Sample pad_beg,
                                 Sample pad_end) {
  const CardModel& model = *card.record.model;
  const bool swap = model.pair_swap;
  const std::span<const PlaneBank> banks = bank_table(model.memory, channel);
  if (banks.empty()) {
    if (swap) {
      for (const SampleRun& run : runs) {
        if (!run.write_back) continue;
        for (std::size_t i = 0; i < run.count; ++i) run.write_back[i] = Pair_Swap(run.data[i]);
      }
    }
    return FT_OK;
  }
  std::uint64_t total = 0;
  for (const SampleRun& run : runs) total += run.count;
  const auto count = static_cast<std::uint32_t>(plane_word_count(total, model.memory));
  // One frame, exactly the bytes a bank sends, serves every bank in turn:
  // each plane is packed straight into its payload and sent before the next
  // one overwrites it, so a download holds its samples plus a single frame.
  // Its storage is a kept array of the pool's (a fresh 4 to 16 MiB frame per
  // download would fault in every page again), given back on return.
  SampleBuffers& pool = SampleBuffers::shared();
  std::vector<std::uint16_t> storage = pool.take((bank_frame_bytes(count) + 1) / 2);
  auto* const frame = reinterpret_cast<std::uint8_t*>(storage.data());
  struct GiveBack {
    SampleBuffers& pool;
    std::vector<std::uint16_t>& storage;
    ~GiveBack() { pool.give(std::move(storage)); }
  } give_back{pool, storage};
  frame_bank_words(frame, count);
  FirstFailure result;
  for (std::size_t p = 0; p < banks.size(); ++p) {
    PlanePacker packer(model.memory, static_cast<std::uint32_t>(p), swap, frame + 4, count,
                       pad_beg);
    for (const SampleRun& run : runs) {
      // The first plane leaves the remap in the write-back array, which may be
      // the run's own samples: later planes pack from there and must not remap again.
      if (swap && p > 0 && run.write_back) packer.add_remapped(run.write_back, run.count);
      else packer.add(run.data, run.count, p == 0 ? run.write_back : nullptr);
    }
    packer.finish(pad_end);
    result(write_bank_frame(card, frame, count, banks[p].Bank_Odd, banks[p].Bank_Pair));
  }
  return result.status;
}

}  // namespace orx
