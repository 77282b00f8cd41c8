/*
 * Runs single-segment downloads against a fake card and compares the recorded writes with exact
 * register values and reference planes. A full download gives six head events and then five per
 * bank, so the sample block of the k-th bank written, counted from 0, is event 6 + 5k + 3. Other
 * tests cover the largest point counts, refused arguments that must leave both wire and samples
 * untouched, and samples handed over as a shared array, which must send the same bytes as a
 * caller's array.
 */
#include "card/single_segment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "card/register_frame.h"
#include "card/registers.h"
#include "common/orx_error.h"
#include "common/sample_buffers.h"
#include "tests/card/memory_test_support.h"

namespace orx {
namespace {

using test::Bytes;
using test::reference_planes;
using test::WireEvent;
using test::Words;

// Values stay within 12 bits, and because 37 is odd they repeat only after 4096 samples, so
// neighbours always differ. The first three are 5, 42 and 79.
std::vector<Sample> ramp(std::size_t n) {
  std::vector<Sample> s(n);
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<Sample>((i * 37 + 5) % 4096);
  return s;
}

// The helpers read events by position, so one extra or missing write shifts all that follow. A
// failed ASSERT inside a helper ends only that helper, and the calling test goes on.
class SingleSegment : public test::OpenCard {
 protected:
  // Checks one bank write: End_Addr_Reg, the two selections, the frame, the
  // final Ctrl_Reg, each with its exact value.
  void expect_bank(const std::vector<WireEvent>& e, std::size_t at, const Words& words,
                   std::uint32_t ctrl_odd, std::uint32_t ctrl_pair, std::uint32_t ctrl_after) {
    ASSERT_GE(e.size(), at + 5);
    EXPECT_EQ(e[at].number, End_Addr_Reg);
    EXPECT_EQ(e[at].value, words.size());
    EXPECT_EQ(e[at + 1].number, Ctrl_Reg);
    // Bit 25 is set for an odd bank, and bits 26 and 27 hold the bank number divided by two. Bank
    // 5 is 2 * 2 + 1, so ctrl_pair starts with the digit 0xA. ctrl_odd changes bit 25 alone, and
    // ctrl_after sets both pair bits again.
    EXPECT_EQ(e[at + 1].value, ctrl_odd);
    EXPECT_EQ(e[at + 2].number, Ctrl_Reg);
    EXPECT_EQ(e[at + 2].value, ctrl_pair);
    ASSERT_TRUE(e[at + 3].is_block);
    EXPECT_EQ(e[at + 3].number, 11);
    // Two bytes for each word and two trailing zeros: 288 words make 578 bytes. The ASSERT guards
    // the indexing below.
    ASSERT_EQ(e[at + 3].payload.size(), 2 * words.size() + 2);
    EXPECT_EQ(test::words_of(e[at + 3].payload), words);
    EXPECT_EQ(e[at + 3].payload[2 * words.size()], 0);  // trailing bytes
    EXPECT_EQ(e[at + 3].payload[2 * words.size() + 1], 0);
    EXPECT_EQ(e[at + 4].number, Ctrl_Reg);
    EXPECT_EQ(e[at + 4].value, ctrl_after);
  }

  void expect_head(const std::vector<WireEvent>& e, std::uint32_t ctrl, std::uint32_t last_unit,
                   const std::vector<SegmentCode>& codes) {
    ASSERT_GE(e.size(), 6u);
    EXPECT_EQ(e[0].number, Ctrl_Reg);
    EXPECT_EQ(e[0].value, ctrl);
    EXPECT_EQ(e[1].number, Last_QDR_CNT);
    EXPECT_EQ(e[1].value, last_unit);
    EXPECT_EQ(e[2].number, kSEG_CODE_L);
    EXPECT_EQ(e[2].value, 0x00080002u);
    EXPECT_EQ(e[3].number, kSEG_CODE_U);
    EXPECT_EQ(e[3].value, 0x00000008u);
    EXPECT_EQ(e[4].number, End_Addr_Reg);
    // This end address counts two for each segment code, so five codes give 10; a bank's end
    // address counts one for each plane word.
    EXPECT_EQ(e[4].value, 2 * codes.size());
    ASSERT_TRUE(e[5].is_block);
    EXPECT_EQ(e[5].number, 10);
    EXPECT_EQ(test::codes_of(e[5].payload), codes);
  }
};

TEST_F(SingleSegment, Exact128SamplesOnA25GsCardChannel1) {
  auto samples = ramp(128);
  const auto before = samples;
  EXPECT_EQ(lib().CreateSingleSegment(1, 1, 128, 0, 2047, 2047, samples.data(), 1), 0u);
  const auto e = events();
  ASSERT_EQ(e.size(), 6u + 3 * 5);
  // 128 samples are 8 units of 16. The first segment ends at 8 + 2 = 10 and the second three
  // higher, at 13, the value Last_QDR_CNT also gets. A loop count of 0 is encoded as 65535.
  expect_head(e, 0x400000, 13,
              {PAD_CODE, PAD_CODE, encode_segment_code({10, 65535, 1, false}),
               encode_segment_code({13, 1, 1, false}), 0});
  const auto planes = reference_planes(before, false, false, 2047, 2047);
  // Each of the three planes takes 4 bits of a 12-bit sample, so a word holds four samples: (128 +
  // 1024 of padding) / 4 = 288.
  ASSERT_EQ(planes[0].size(), 288u);
  // The pair bits are still clear before the first bank; later banks find them set by the bank
  // before.
  expect_bank(e, 6, planes[0], 0x0400000, 0x4400000, 0xC400000);   // bank 2
  expect_bank(e, 11, planes[1], 0xE400000, 0x2400000, 0xE400000);  // bank 1
  expect_bank(e, 16, planes[2], 0xC400000, 0x0400000, 0xC400000);  // bank 0
  EXPECT_EQ(samples, before);
}

TEST_F(SingleSegment, Exact128SamplesOnA25GsCardChannel2WithBit22Cleared) {
  // Bit 8 must survive every later write, while the last argument, 0, clears bit 22. The pair bits
  // are already set, so the first bank starts from 0x0E000100.
  ASSERT_EQ(lib().Write_Reg(1, Ctrl_Reg, 0x0C400100), 0u);
  // Without this the register write above would shift every event index below.
  fake.clear_calls();
  auto samples = ramp(128);
  EXPECT_EQ(lib().CreateSingleSegment(1, 2, 128, 7, 0, 4095, samples.data(), 0), 0u);
  const auto e = events();
  ASSERT_EQ(e.size(), 6u + 3 * 5);
  expect_head(e, 0x0C000100, 13,
              {PAD_CODE, PAD_CODE, encode_segment_code({10, 7, 1, false}),
               encode_segment_code({13, 1, 1, false}), 0});
  const auto planes = reference_planes(samples, false, false, 0, 4095);
  // Pads of 0 and 4095 make the borders visible: the samples fill 32 words, so word 13 is still
  // begin padding and word 46 already end padding.
  EXPECT_EQ(planes[0][13], 0x0000);
  EXPECT_EQ(planes[0][14 + 32], 0xFFFF);
  expect_bank(e, 6, planes[0], 0x0E000100, 0x0A000100, 0x0E000100);   // bank 5
  expect_bank(e, 11, planes[1], 0x0C000100, 0x08000100, 0x0C000100);  // bank 4
  expect_bank(e, 16, planes[2], 0x0E000100, 0x06000100, 0x0E000100);  // bank 3
}

TEST_F(SingleSegment, Exact128SamplesOnA4GsBoard) {
  test::set_card_model(card(1), "Orx4100");
  auto samples = ramp(128);
  EXPECT_EQ(lib().CreateSingleSegment(1, 5, 128, 0, 2047, 2047, samples.data(), 1), 0u);
  const auto e = events();
  ASSERT_EQ(e.size(), 6u + 6 * 5);
  // The unit is 32 samples on this model: 128 / 32 = 4 units, so the segments end at 4 + 2 = 6 and
  // 6 + 3 = 9.
  expect_head(e, 0x400000, 9,
              {PAD_CODE, PAD_CODE, encode_segment_code({6, 65535, 1, false}),
               encode_segment_code({9, 1, 1, false}), 0});
  const auto planes = reference_planes(samples, true, false, 2047, 2047);
  ASSERT_EQ(planes[0].size(), 144u);
  // Banks 5, 3, 1, 4, 2, 0.
  expect_bank(e, 6, planes[0], 0x2400000, 0xA400000, 0xE400000);
  // The odd banks go first, so bit 25 stays set through three banks and is cleared once, for bank
  // 4.
  expect_bank(e, 11, planes[1], 0xE400000, 0x6400000, 0xE400000);
  expect_bank(e, 16, planes[2], 0xE400000, 0x2400000, 0xE400000);
  expect_bank(e, 21, planes[3], 0xC400000, 0x8400000, 0xC400000);
  expect_bank(e, 26, planes[4], 0xC400000, 0x4400000, 0xC400000);
  expect_bank(e, 31, planes[5], 0xC400000, 0x0400000, 0xC400000);
}

TEST_F(SingleSegment, OrxelRemapReachesTheCallersArrayAndTheBanks) {
  test::set_card_model(card(1), "Orxel");
  auto samples = ramp(130);  // two samples past the last whole unit
  samples[0] = 0x801;
  const auto before = samples;
  EXPECT_EQ(lib().CreateSingleSegment(1, 1, 130, 1, 0x801, 0x155, samples.data(), 1), 0u);
  EXPECT_EQ(samples[0], 0x002);
  // The remap covers all 130 samples, including the two that fill no unit.
  for (std::size_t i = 0; i < samples.size(); ++i) EXPECT_EQ(samples[i], test::ref_swap(before[i])) << i;
  const auto e = events();
  ASSERT_EQ(e.size(), 6u + 3 * 5);
  // Built from the copy, since the download has already remapped samples and the reference would
  // remap them a second time.
  const auto planes = reference_planes(before, false, true, 0x801, 0x155);
  // Plane 0 takes the low 4 bits: 0x801 becomes 0x002 and gives 0x2222, where the pad as passed
  // would give 0x1111.
  EXPECT_EQ(planes[0][0], 0x2222);  // the begin pad is remapped too
  EXPECT_EQ(test::words_of(e[9].payload), planes[0]);
  EXPECT_EQ(test::words_of(e[14].payload), planes[1]);
  EXPECT_EQ(test::words_of(e[19].payload), planes[2]);
}

TEST_F(SingleSegment, ChannelThreeWritesRegistersAndCodesButNoBank) {
  test::set_card_model(card(1), "Orxel");
  auto samples = ramp(32);
  const auto before = samples;
  EXPECT_EQ(lib().CreateSingleSegment(1, 3, 32, 1, 2047, 2047, samples.data(), 1), 0u);
  const auto e = events();
  // Only the head goes out, yet the caller's array is still remapped.
  ASSERT_EQ(e.size(), 6u);
  EXPECT_EQ(samples[1], test::ref_swap(before[1]));
}

TEST_F(SingleSegment, PointsNotAMultipleOfTheUnitEndTheWaveformAtTheLastWholeUnit) {
  auto samples = ramp(16 * 5 + 7);
  EXPECT_EQ(lib().CreateSingleSegment(1, 1, 87, 2, 2047, 0, samples.data(), 1), 0u);
  const auto e = events();
  const auto codes = test::codes_of(e.at(5).payload);
  // 87 samples hold 5 whole units, so the segment ends at 5 + 2 = 7; the 7 left over do not
  // lengthen it.
  EXPECT_EQ(decode_segment_code(codes.at(2)), (SegmentFields{7, 2, 1, false}));
  EXPECT_EQ(decode_segment_code(codes.at(3)), (SegmentFields{10, 1, 1, false}));
  // Whole plane words of the leftover samples lie at the start of the end pad.
  const auto planes = reference_planes(samples, false, false, 2047, 0);
  EXPECT_EQ(test::words_of(e.at(9).payload), planes[0]);
  // The division rounds down: 1111 / 4 gives 277 words.
  EXPECT_EQ(planes[0].size(), (87u + 1024) / 4);
}

TEST_F(SingleSegment, CardNotOpenRunsEverythingAndReports200) {
  auto samples = ramp(16);
  EXPECT_EQ(lib().CreateSingleSegment(2, 1, 16, 1, 2047, 2047, samples.data(), 1), ST_NOT_OPEN);
  EXPECT_TRUE(fake.calls().empty());
}

TEST_F(SingleSegment, LargestCountWhoseEndAddressFitsIsAccepted) {
  // 8388527 is 524282 units of 16 and 15 samples more. The last segment then ends at 524282 + 2 +
  // 3 = 524287, the largest 19-bit number; one more sample would complete a unit and need 524288.
  // The same unit count at 32 samples gives 16777055.
  EXPECT_EQ(single_segment_max_points(test::model_named("Orx2500")), 8388527u);
  EXPECT_EQ(single_segment_max_points(test::model_named("Orx4100")), 16777055u);
  const auto codes = single_segment_codes(8388527, 1, 16);
  EXPECT_EQ(decode_segment_code(codes[3]).EndAddr, 524287u);
  std::vector<Sample> samples(8388527, 2047);
  EXPECT_EQ(lib().CreateSingleSegment(1, 1, 8388527, 1, 2047, 2047, samples.data(), 1), 0u);
  const auto w = fake.writes();
  ASSERT_EQ(w.size(), 6u + 3 * 5);
  // The raw write is four bytes longer than the block's payload of two bytes a word and two
  // trailing zeros.
  EXPECT_EQ(w[9].size(), 2 * ((8388527u + 1024) / 4) + 6);
}

struct Refusal {
  const char* name;
  bool orx41;
  std::uint32_t card;
  std::uint32_t points;
  std::uint32_t loops;
  std::uint32_t pad_beg;
  std::uint32_t pad_end;
  bool null_samples;
};

// SingleSegment is a plain fixture, so the parameter has to come in through WithParamInterface.
class SingleSegmentRefused : public SingleSegment, public ::testing::WithParamInterface<Refusal> {};

TEST_P(SingleSegmentRefused, NothingWrittenNothingRemapped) {
  const Refusal c = GetParam();
  // The remap must not reach the caller's array either (on the pattern generator).
  test::set_card_model(card(1), c.orx41 ? "Orx4100" : "Orxel");
  // The remap would turn 0x801 into 0x002, so a change to the array could not go unnoticed.
  std::vector<Sample> samples(64, 0x801);
  EXPECT_EQ(lib().CreateSingleSegment(c.card, 1, c.points, c.loops, c.pad_beg, c.pad_end,
                                        c.null_samples ? nullptr : samples.data(), 1),
            ST_DOWNLOAD_REFUSED);
  EXPECT_TRUE(fake.calls().empty());
  EXPECT_EQ(samples, std::vector<Sample>(64, 0x801));
  // The remembered control word stays 0 too, so a refused call leaves no bits behind for the next
  // download.
  EXPECT_EQ(ctrl_shadow(lib().card(1)), 0u);
}

// Several values sit right at a limit: 15 and 31 are one short of a unit, 8388528 and 16777056 one
// above the largest accepted count, and 65536 is the first number that does not fit in 16 bits.
INSTANTIATE_TEST_SUITE_P(
    Cases, SingleSegmentRefused,
    ::testing::Values(Refusal{"CardZero", false, 0, 64, 1, 2047, 2047, false},
                      Refusal{"NoPoints", false, 1, 0, 1, 2047, 2047, false},
                      Refusal{"BelowOneUnit", false, 1, 15, 1, 2047, 2047, false},
                      Refusal{"BelowOneUnit4Gs", true, 1, 31, 1, 2047, 2047, false},
                      Refusal{"EndAddressSpills", false, 1, 8388528, 1, 2047, 2047, false},
                      Refusal{"AboveCardLimit", false, 1, 8388609, 1, 2047, 2047, false},
                      Refusal{"EndAddressSpills4Gs", true, 1, 16777056, 1, 2047, 2047, false},
                      Refusal{"LoopsAbove65535", false, 1, 64, 65536, 2047, 2047, false},
                      Refusal{"PadBegTooBig", false, 1, 64, 1, 65536, 2047, false},
                      Refusal{"PadEndTooBig", false, 1, 64, 1, 2047, 65536, false},
                      Refusal{"NoSamples", false, 1, 64, 1, 2047, 2047, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SingleSegment, CardAboveTenIsARangeErrorBeforeAnything) {
  test::set_card_model(card(1), "Orxel");
  std::vector<Sample> samples(64, 0x801);
  // Card 11 throws, while card 0 returns ST_DOWNLOAD_REFUSED; either way the array is not
  // remapped.
  EXPECT_THROW(lib().CreateSingleSegment(11, 1, 64, 1, 2047, 2047, samples.data(), 1),
               RangeError);
  EXPECT_TRUE(fake.calls().empty());
  EXPECT_EQ(samples[0], 0x801);
}


// Samples handed over: the same bytes go out as from the caller's array, the
// record keeps the array itself (not a copy), and the remap is not written
// into it.
struct HandedOver {
  const char* name;
  const char* model;
  std::uint32_t points;  // of the 130 samples handed over
  bool kept_whole;       // the record shares the array
};

class HandedOverDownload : public SingleSegment, public ::testing::WithParamInterface<HandedOver> {};

TEST_P(HandedOverDownload, SendsTheSameBytesAndKeepsTheArrayItself) {
  const HandedOver& c = GetParam();
  test::set_card_model(card(1), c.model);
  auto samples = ramp(130);
  samples[0] = 0x801;
  const auto before = samples;
  // Twice, so that the control bits the first one sets are where they stay.
  for (int i = 0; i < 2; ++i) {
    // On the Orxel the first pass remaps the array in place, so the second needs the original
    // values again.
    samples = before;
    fake.clear_calls();
    ASSERT_EQ(lib().CreateSingleSegment(1, 1, c.points, 1, 0x801, 0x155, samples.data(), 1), 0u);
  }
  const auto wire_from_array = fake.writes();
  fake.clear_calls();

  std::vector<Sample> given = before;
  // With 96 points the array keeps all 130 samples, so it is longer than the download and the
  // record needs a shorter one of its own.
  given.resize(c.kept_whole ? c.points : before.size());
  const SharedSamples shared = SampleBuffers::shared().share(std::move(given));
  ASSERT_EQ(lib().download_single_segment(1, 1, c.points, 1, 0x801, 0x155, shared, 1), 0u);
  EXPECT_EQ(fake.writes(), wire_from_array);
  EXPECT_TRUE(std::equal(shared->begin(), shared->end(), before.begin())) << "the handed-over samples stay as given";
  const ChannelImage& image = card(1).record.channel_images[0];
  ASSERT_EQ(image.segments.size(), 1u);
  // Compares addresses, since equal contents would not tell the shared array from a copy.
  EXPECT_EQ(image.segments[0].samples.get() == shared.get(), c.kept_whole);
  EXPECT_EQ(image.total_samples(), c.points);
  // The record holds the samples as they were before the remap, on the Orxel too.
  EXPECT_TRUE(std::equal(image.segments[0].samples->begin(), image.segments[0].samples->end(), before.begin()));
}

INSTANTIATE_TEST_SUITE_P(Cases, HandedOverDownload,
                         ::testing::Values(HandedOver{"Orx2500", "Orx2500", 130, true},
                                           HandedOver{"OrxelRemapMadeWhilePacking", "Orxel", 130, true},
                                           HandedOver{"FewerPointsKeepACopyOfThem", "Orx2500", 96, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SingleSegment, MorePointsThanHandedOverIsRefusedWritingNothing) {
  const SharedSamples shared = SampleBuffers::shared().share(ramp(64));
  // The shared array knows its length, so 128 points from 64 samples can be refused.
  EXPECT_EQ(lib().download_single_segment(1, 1, 128, 1, 2047, 2047, shared, 1), ST_DOWNLOAD_REFUSED);
  EXPECT_EQ(lib().download_single_segment(1, 1, 64, 1, 2047, 2047, nullptr, 1), ST_DOWNLOAD_REFUSED);
  EXPECT_TRUE(fake.calls().empty());
  EXPECT_FALSE(card(1).record.channel_images[0].holds_samples());
}

}  // namespace
}  // namespace orx
