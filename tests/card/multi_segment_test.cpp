/*
 * Sends multi-segment downloads through the card library to a recording fake driver and checks the
 * bytes written, the status returned and the image kept. The fixture opens card 1 and clears the
 * call log, so events() starts at the download's first write. head() takes the seven writes before
 * the banks, fields_of() decodes the code table, and bank payloads are compared with planes that
 * reference_planes() builds from the same samples. Those payloads start at event 10 and follow
 * every 5 events, for 3 banks on Orx2500 and Orxel and 6 on Orx4100. Refused downloads must leave
 * no driver call behind.
 */
#include "card/multi_segment.h"

#include <gtest/gtest.h>

#include "card/register_frame.h"
#include "card/registers.h"
#include "common/orx_error.h"
#include "common/sample_buffers.h"
#include "tests/card/memory_test_support.h"

namespace orx {
namespace {

using test::reference_planes;
using test::WireEvent;

// In the tables below, next speaks about the entry that follows: the loops of a segment waiting
// for a trigger, or 65535 on the last segment when the sequence runs forever. Elsewhere it is 1.
SegmentFields field(std::uint32_t end, std::uint32_t loops, std::uint32_t next, bool wait) {
  return {end, loops, next, wait};
}

std::vector<SegmentFields> fields_of(const std::vector<SegmentCode>& codes) {
  std::vector<SegmentFields> out;
  for (SegmentCode c : codes) out.push_back(decode_segment_code(c));
  return out;
}

class MultiSegment : public test::OpenCard {
 protected:
  // Everything on the wire before the banks: ctrl, Last_QDR_CNT, the pad code
  // halves, the table, Last_QDR_CNT again.
  struct Head {
    std::uint32_t ctrl = 0;
    std::uint32_t last_first = 0;
    std::uint32_t last_again = 0;
    std::vector<SegmentCode> codes;
  };
  // Checks the fixed values itself and hands back the ones that vary. The positions are absolute,
  // so a write added before the banks also shifts every index the tests use from e[7] on.
  Head head(const std::vector<WireEvent>& e) {
    Head h;
    EXPECT_GE(e.size(), 7u);
    // EXPECT does not end the function and ASSERT cannot be used where a value is returned, so
    // this return keeps the indexes below inside the list.
    if (e.size() < 7) return h;
    EXPECT_EQ(e[0].number, Ctrl_Reg);
    h.ctrl = e[0].value;
    EXPECT_EQ(e[1].number, Last_QDR_CNT);
    h.last_first = e[1].value;
    EXPECT_EQ(e[2].number, kSEG_CODE_L);
    EXPECT_EQ(e[2].value, 0x00080002u);
    EXPECT_EQ(e[3].number, kSEG_CODE_U);
    EXPECT_EQ(e[3].value, 0x00000008u);
    EXPECT_EQ(e[4].number, End_Addr_Reg);
    EXPECT_TRUE(e[5].is_block);
    h.codes = test::codes_of(e[5].payload);
    // The end address counts two per 8-byte code: a table of 8 codes gives 16.
    EXPECT_EQ(e[4].value, 2 * h.codes.size());
    EXPECT_EQ(e[6].number, Last_QDR_CNT);
    h.last_again = e[6].value;
    return h;
  }
};

// The periods are 32, 64, 16 and 8 samples, so the first peaks lie at a quarter of each: 8, 16, 4
// and 2.
TEST(TestMSegmentsTables, FourSinesOf64Samples) {
  const auto t = test_msegments_tables();
  EXPECT_EQ(t[0][0], 2048);   // ceil(2047.5)
  EXPECT_EQ(t[0][8], 4095);   // quarter period of 32
  EXPECT_EQ(t[0][24], 0);     // three quarters
  EXPECT_EQ(t[1][16], 4095);  // quarter period of 64
  EXPECT_EQ(t[2][4], 4095);
  EXPECT_EQ(t[3][2], 4095);
  EXPECT_EQ(t[3][6], 0);
  for (const auto& table : t)
    for (Sample s : table) EXPECT_LE(s, 4095);
}

class TestMSegments : public MultiSegment, public ::testing::WithParamInterface<bool> {};

TEST_P(TestMSegments, SequenceOnA25GsCard) {
  const bool forever = GetParam();
  // What Test_MSegments_BitBtn sends.
  const TestMSegmentsTables tables = test_msegments_tables();
  // The records point at samples instead of holding them, so the tables need a name and must live
  // until the download returns.
  const auto segs = test_msegments_records(tables);
  EXPECT_EQ(lib().CreateSegments(1, 1, 4, 2047, 2047, segs.data(), forever), 0u);
  const auto e = events();
  ASSERT_EQ(e.size(), 7u + 3 * 5);
  const Head h = head(e);
  EXPECT_EQ(h.ctrl, 0x400000u);
  EXPECT_EQ(h.last_first, 21u);
  // The second write adds the number of segments plus one from bit 19 up: 4 + 1 = 5 here, and 1
  // when there are no segments.
  EXPECT_EQ(h.last_again, 21u | 5u << 19);
  // Addresses count units of 16 samples on this model. The start pad ends at 2, each 64-sample
  // segment adds 4 and the end pad adds 3, giving 2 + 4 * 4 + 3 = 21. The trigger of the second
  // segment shows as the wait flag in the first segment's code.
  EXPECT_EQ(fields_of(h.codes),
            (std::vector<SegmentFields>{field(2, 1, 1, false), field(2, 1, 1, false),
                                        field(6, 1, 1, true), field(10, 1, 1, false),
                                        field(14, 1, 1, false),
                                        field(18, 1, forever ? 65535 : 1, false),
                                        field(21, 1, 1, false), field(0, 0, 0, false)}));
  std::vector<Sample> stream;
  for (const auto& t : test_msegments_tables()) stream.insert(stream.end(), t.begin(), t.end());
  const auto planes = reference_planes(stream, false, false, 2047, 2047);
  ASSERT_EQ(planes[0].size(), 320u);
  // 256 samples at 4 per word are 64 words, plus 256 words of padding.
  EXPECT_EQ(e[7].value, 320u);
  EXPECT_EQ(test::words_of(e[10].payload), planes[0]);
  EXPECT_EQ(test::words_of(e[15].payload), planes[1]);
  EXPECT_EQ(test::words_of(e[20].payload), planes[2]);
  // The 0x400000 of the first control write must still be set in all four of these values.
  EXPECT_EQ(e[8].value, 0x0400000u);   // bank 2: Bank_Odd 0
  EXPECT_EQ(e[9].value, 0x4400000u);   // Bank_Pair 1
  EXPECT_EQ(e[13].value, 0xE400000u);  // bank 1
  EXPECT_EQ(e[18].value, 0xC400000u);  // bank 0
}

INSTANTIATE_TEST_SUITE_P(LoopForever, TestMSegments, ::testing::Bool());

// A null list is accepted when the count is 0. Looping forever leaves no 65535 in the table,
// because there is no segment code to carry it.
TEST_F(MultiSegment, NoSegmentsGivesAPadsOnlyImage) {
  EXPECT_EQ(lib().CreateSegments(1, 1, 0, 0, 4095, nullptr, true), 0u);
  const auto e = events();
  ASSERT_EQ(e.size(), 7u + 3 * 5);
  const Head h = head(e);
  EXPECT_EQ(fields_of(h.codes),
            (std::vector<SegmentFields>{field(2, 1, 1, false), field(2, 1, 1, false),
                                        field(5, 1, 1, false), field(0, 0, 0, false)}));
  EXPECT_EQ(h.last_again, 5u | 1u << 19);
  EXPECT_EQ(e[7].value, 256u);
  const auto planes = reference_planes({}, false, false, 0, 4095);
  EXPECT_EQ(test::words_of(e[10].payload), planes[0]);
}

TEST_F(MultiSegment, LoopsAndTriggersOfEachSegment) {
  std::vector<Sample> data(64, 100);
  const std::vector<SegmentRecord> segs{{data.data(), 32, 3, 1},   // triggered first
                                        {data.data(), 16, 0, 0},   // 0 loops stays 0
                                        {data.data(), 48, 9, 1},   // waits: loops go up a code
                                        {data.data(), 16, 4, 0}};
  EXPECT_EQ(lib().CreateSegments(1, 1, 4, 2047, 2047, segs.data(), false), 0u);
  const Head h = head(events());
  // The segments take 2, 1, 3 and 1 units, so they end at 4, 5, 8 and 9. The third one waits: its
  // 9 loops and the wait flag sit in the code before it, and its own code has loops 1. The fourth
  // does not wait and keeps its 4 loops in its own code.
  EXPECT_EQ(fields_of(h.codes),
            (std::vector<SegmentFields>{field(2, 1, 1, false), field(2, 1, 1, false),
                                        field(4, 1, 1, false), field(5, 0, 9, true),
                                        field(8, 1, 1, false), field(9, 4, 1, false),
                                        field(12, 1, 1, false), field(0, 0, 0, false)}));
}

TEST_F(MultiSegment, SegmentsOffTheUnitGridArePackedAsOneStream) {
  test::set_card_model(card(1), "Orx4100");
  std::vector<Sample> a(45), b(70), c(33);
  for (std::size_t i = 0; i < a.size(); ++i) a[i] = static_cast<Sample>(i * 91);
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<Sample>(4095 - i * 13);
  // From i = 4 on (4936) the values need more than 12 bits. The planes take bits 0 to 11, so the
  // higher bits must not reach a neighbouring sample.
  for (std::size_t i = 0; i < c.size(); ++i) c[i] = static_cast<Sample>(i * 1234);
  const std::vector<SegmentRecord> segs{{a.data(), 45, 1, 0}, {b.data(), 70, 2, 0},
                                        {c.data(), 33, 3, 0}};
  EXPECT_EQ(lib().CreateSegments(1, 1, 3, 10, 20, segs.data(), false), 0u);
  const auto e = events();
  ASSERT_EQ(e.size(), 7u + 6 * 5);
  const Head h = head(e);
  // Units count per segment (45/32 = 1, 70/32 = 2, 33/32 = 1), the end pad from the total.
  EXPECT_EQ(fields_of(h.codes),
            (std::vector<SegmentFields>{field(2, 1, 1, false), field(2, 1, 1, false),
                                        field(3, 1, 1, false), field(5, 2, 1, false),
                                        field(6, 3, 1, false), field(9, 1, 1, false),
                                        field(0, 0, 0, false)}));
  // A word group on this model takes 8 samples, so the sixth group joins the last 5 samples of a
  // with the first 3 of b. Packing segment by segment would not give these planes.
  std::vector<Sample> stream(a);
  stream.insert(stream.end(), b.begin(), b.end());
  stream.insert(stream.end(), c.begin(), c.end());
  const auto planes = reference_planes(stream, true, false, 10, 20);
  for (std::size_t p = 0; p < 6; ++p)
    EXPECT_EQ(test::words_of(e[10 + 5 * p].payload), planes[p]) << p;
}

// The remap swaps neighbouring bits from 0 to 9, keeps bit 10 and drops bit 11, so 0x801 becomes
// 0x002. It applies to the pad values too, hence 0x801 as the start pad.
TEST_F(MultiSegment, OrxelRemapsThePackedStreamButNotTheCallersSegments) {
  test::set_card_model(card(1), "Orxel");
  std::vector<Sample> a(21, 0x801), b(43);
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<Sample>(i * 77);
  const auto a0 = a, b0 = b;
  const std::vector<SegmentRecord> segs{{a.data(), 21, 1, 0}, {b.data(), 43, 1, 0}};
  EXPECT_EQ(lib().CreateSegments(1, 2, 2, 0x801, 2047, segs.data(), false), 0u);
  EXPECT_EQ(a, a0);
  EXPECT_EQ(b, b0);
  std::vector<Sample> stream(a);
  stream.insert(stream.end(), b.begin(), b.end());
  const auto planes = reference_planes(stream, false, true, 0x801, 2047);
  const auto e = events();
  ASSERT_EQ(e.size(), 7u + 3 * 5);
  for (std::size_t p = 0; p < 3; ++p)
    EXPECT_EQ(test::words_of(e[10 + 5 * p].payload), planes[p]) << p;
}

// 8388527 / 16 gives 524282 whole units, and the 5 pad units bring the end address to 524287, the
// largest value of 19 bits. One more sample would make it 524288, which reaches bit 19, where
// Last_QDR_CNT holds its count. The Orx4100 reaches the same limit with units of 32.
TEST_F(MultiSegment, LargestTotalIsAcceptedAndItsEndPadFits) {
  EXPECT_EQ(multi_segment_max_total(test::model_named("Orx2500")), 8388527u);
  EXPECT_EQ(multi_segment_max_total(test::model_named("Orx4100")), 16777055u);
  std::vector<Sample> data(4194304, 2047);
  const std::vector<SegmentRecord> segs{{data.data(), 4194304, 1, 0},
                                        {data.data(), 8388527 - 4194304, 1, 0}};
  EXPECT_EQ(lib().CreateSegments(1, 1, 2, 2047, 2047, segs.data(), false), 0u);
  const Head h = head(events());
  // Index 4 is the end pad, after two start pad codes and two segments.
  EXPECT_EQ(decode_segment_code(h.codes.at(4)).EndAddr, 524287u);
}

struct Refusal {
  const char* name;
  std::uint32_t card;
  std::uint32_t num_segs;
  std::uint32_t points;  // of every segment
  std::uint32_t loops;
  std::uint32_t pad;
  bool orx41;
};

class MultiSegmentRefused : public MultiSegment, public ::testing::WithParamInterface<Refusal> {};

TEST_P(MultiSegmentRefused, NothingWritten) {
  const Refusal c = GetParam();
  test::set_card_model(card(1), c.orx41 ? "Orx4100" : "Orx2500");
  std::vector<Sample> data(16, 0);
  // The points are checked before any sample is read, so a short array will do.
  std::vector<SegmentRecord> segs(1001, SegmentRecord{data.data(), c.points, c.loops, 0});
  EXPECT_EQ(lib().CreateSegments(c.card, 1, c.num_segs, c.pad, 2047, segs.data(), false),
            ST_DOWNLOAD_REFUSED);
  EXPECT_TRUE(fake.calls().empty());
  // The control shadow must be untouched as well, or it would hold bits the card did not receive.
  EXPECT_EQ(ctrl_shadow(lib().card(1)), 0u);
}

// The two TotalBeyondEndAddress cases are one sample over the limit: 2 * 4194264 = 8388528 and 2 *
// 8388528 = 16777056. In the last case the sum is 2^32, which is 0 in 32 bits, so the total has to
// be added up in a wider type.
INSTANTIATE_TEST_SUITE_P(
    Cases, MultiSegmentRefused,
    ::testing::Values(Refusal{"CardZero", 0, 1, 16, 1, 2047, false},
                      Refusal{"Segments1001", 1, 1001, 16, 1, 2047, false},
                      Refusal{"EmptySegment", 1, 3, 0, 1, 2047, false},
                      Refusal{"LoopsAbove65535", 1, 2, 16, 65536, 2047, false},
                      Refusal{"PadAbove65535", 1, 2, 16, 1, 65536, false},
                      Refusal{"TotalBeyondEndAddress", 1, 2, 4194264, 1, 2047, false},
                      Refusal{"TotalBeyondEndAddress4Gs", 1, 2, 8388528, 1, 2047, true},
                      Refusal{"TotalWouldWrap32Bits", 1, 2, 0x80000000u, 1, 2047, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Both a record without samples and a missing list with a count above 0 are refused.
TEST_F(MultiSegment, ASegmentWithoutDataIsRefused) {
  const std::vector<SegmentRecord> segs{{nullptr, 16, 1, 0}};
  EXPECT_EQ(lib().CreateSegments(1, 1, 1, 2047, 2047, segs.data(), false), ST_DOWNLOAD_REFUSED);
  EXPECT_EQ(lib().CreateSegments(1, 1, 1, 2047, 2047, nullptr, false), ST_DOWNLOAD_REFUSED);
  EXPECT_TRUE(fake.calls().empty());
}

// Zero segments with no list is valid on card 1, so the card number alone causes the throw. Card
// 0, in contrast, is answered with a status.
TEST_F(MultiSegment, CardAboveTenIsARangeErrorBeforeAnything) {
  EXPECT_THROW(lib().CreateSegments(11, 1, 0, 2047, 2047, nullptr, false), RangeError);
  EXPECT_TRUE(fake.calls().empty());
}

// The fixture opens card 1 only. The segment itself is valid, so the answer is the not-open status
// and not a refusal.
TEST_F(MultiSegment, CardNotOpenRunsEverythingAndReports200) {
  std::vector<Sample> data(16, 0);
  const std::vector<SegmentRecord> segs{{data.data(), 16, 1, 0}};
  EXPECT_EQ(lib().CreateSegments(2, 1, 1, 2047, 2047, segs.data(), false), ST_NOT_OPEN);
  EXPECT_TRUE(fake.calls().empty());
}


TEST_F(MultiSegment, HandedOverSegmentsAreKeptThemselvesOthersCopied) {
  std::vector<Sample> a(21, 0x801), b(43, 7), c(30, 9);
  const SharedSamples owned_a = SampleBuffers::shared().share(std::vector<Sample>(a));
  const SharedSamples longer_b = SampleBuffers::shared().share(std::vector<Sample>(50, 7));  // more than the segment
  const std::vector<SegmentRecord> segs{
      {owned_a->data(), 21, 1, 0}, {longer_b->data(), 43, 2, 0}, {c.data(), 30, 3, 1}};
  // Twice, so that the control bits the first one sets are where they stay.
  ASSERT_EQ(lib().CreateSegments(1, 1, 3, 2047, 2047, segs.data(), false), 0u);
  fake.clear_calls();
  ASSERT_EQ(lib().CreateSegments(1, 1, 3, 2047, 2047, segs.data(), false), 0u);
  const auto wire_copied = fake.writes();
  fake.clear_calls();
  const std::vector<SharedSamples> owners{owned_a, longer_b};  // none for the third
  // The owners list may be shorter than the segment list; the third segment then has no owner and
  // is copied.
  ASSERT_EQ(lib().download_segments(1, 1, 3, 2047, 2047, segs.data(), false, owners), 0u);
  EXPECT_EQ(fake.writes(), wire_copied);
  const ChannelImage& image = card(1).record.channel_images[0];
  ASSERT_EQ(image.segments.size(), 3u);
  EXPECT_EQ(image.segments[0].samples.get(), owned_a.get());
  // A shared buffer of 50 samples cannot stand for a segment of 43, so the image gets its own copy
  // of the first 43.
  EXPECT_NE(image.segments[1].samples.get(), longer_b.get());
  EXPECT_EQ(*image.segments[1].samples, b);
  EXPECT_EQ(*image.segments[2].samples, c);
  EXPECT_EQ(image.total_samples(), 94u);
}

}  // namespace
}  // namespace orx
