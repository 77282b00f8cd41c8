/*
 * Checks the bit layout of segment codes, the bit-pair remap of samples, the bank tables, and the
 * packing of a sample stream into nibble planes. Fixed cases pin down exact words, while seeded
 * random streams are packed by PlanePacker and compared with the slow reference from the support
 * header. Packing tests share one path: a packer is built for each plane, takes the stream in one
 * or more runs in order, and is finished with the end pad before its bytes are read back as words.
 */
#include "card/memory_format.h"

#include <gtest/gtest.h>

#include <random>

#include "tests/card/memory_test_support.h"

namespace orx {
namespace {

const MemoryLayout& layout(bool orx41) { return orx41 ? MEMORY_4G : MEMORY_2G5; }

using test::reference_planes;
using test::Words;

// One table serves both directions, so an encoder and a decoder that are wrong in the same way
// still fail against the literal code.
struct CodeCase {
  SegmentFields fields;
  SegmentCode code;
};

class SegmentCodes : public ::testing::TestWithParam<CodeCase> {};

TEST_P(SegmentCodes, EncodeAndDecode) {
  EXPECT_EQ(encode_segment_code(GetParam().fields), GetParam().code);
  EXPECT_EQ(decode_segment_code(GetParam().code), GetParam().fields);
}

// The cases fix the layout: 19 bits from bit 0, 16 bits from bit 19, 16 bits from bit 35 and the
// flag at bit 51. So {2, 1, 1, false} is 2 + (1 << 19) + (1 << 35) = 0x0000000800080002. The
// full-width values 0x7FFFF and 0xFFFF reach both edges of their fields.
INSTANTIATE_TEST_SUITE_P(
    Cases, SegmentCodes,
    ::testing::Values(CodeCase{{2, 1, 1, false}, 0x0000000800080002ULL},
                      CodeCase{{0, 0, 0, false}, 0},
                      CodeCase{{0x7FFFF, 0, 0, false}, 0x7FFFF},
                      CodeCase{{0, 0xFFFF, 0, false}, 0xFFFFULL << 19},
                      CodeCase{{0, 0, 0xFFFF, false}, 0xFFFFULL << 35},
                      CodeCase{{0, 0, 0, true}, 1ULL << 51},
                      CodeCase{{6, 1, 1, true}, 6 | 1ULL << 19 | 1ULL << 35 | 1ULL << 51},
                      CodeCase{{10, 65535, 1, false}, 10 | 0xFFFFULL << 19 | 1ULL << 35}));

// An oversized value is cut to its field's width and must not carry into the next field: 0x80002
// loses bit 19 and leaves 2, and 0x10002 leaves 2. With every field at its maximum, nothing may
// appear from bit 52 up.
TEST(SegmentCodeEncoding, TooWideValuesStayInsideTheirField) {
  EXPECT_EQ(decode_segment_code(encode_segment_code({0x80002, 1, 1, false})),
            (SegmentFields{2, 1, 1, false}));
  EXPECT_EQ(encode_segment_code({0, 0x10001, 0x10002, false}), 1ULL << 19 | 2ULL << 35);
  EXPECT_EQ(encode_segment_code({0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, true}) >> 52, 0u);
}

// Bits 0 to 9 trade places within pairs, bit 10 stays and higher bits vanish. For 0x801, bit 0
// moves to bit 1 and bit 11 is dropped, which gives 0x002.
struct SwapCase {
  std::uint32_t in;
  Sample out;
};
class PairSwap : public ::testing::TestWithParam<SwapCase> {};
TEST_P(PairSwap, Remaps) { EXPECT_EQ(Pair_Swap(GetParam().in), GetParam().out); }
INSTANTIATE_TEST_SUITE_P(Cases, PairSwap,
                         ::testing::Values(SwapCase{0x801, 0x002}, SwapCase{0x155, 0x2AA},
                                           SwapCase{0x2AA, 0x155}, SwapCase{0x400, 0x400},
                                           SwapCase{0xFFF, 0x7FF}, SwapCase{0xFFFF, 0x7FF},
                                           SwapCase{2047, 0x7FF}, SwapCase{0x001, 0x002},
                                           SwapCase{0x200, 0x100}));

// Covers the whole 16-bit range, so stray bits above bit 10 are shown to have no effect on the
// result.
TEST(PairSwap, AgreesWithBitByBitReferenceForEveryValue) {
  for (std::uint32_t x = 0; x <= 0xFFFF; ++x) ASSERT_EQ(Pair_Swap(x), test::ref_swap(static_cast<Sample>(x))) << x;
}

TEST(BankTable, RowsOfBothLayouts) {
  // Flattens each row to shift, half, Bank_Odd, Bank_Pair. Row order matters as well as content,
  // because a plane's index selects its slice and half.
  auto rows = [](bool orx41, int ch) {
    std::vector<std::array<std::uint32_t, 4>> out;
    for (const PlaneBank& b : bank_table(layout(orx41), ch))
      out.push_back({b.shift, b.half, static_cast<std::uint32_t>(b.Bank_Odd), b.Bank_Pair});
    return out;
  };
  using R = std::vector<std::array<std::uint32_t, 4>>;
  EXPECT_EQ(rows(false, 1), (R{{0, 0, 0, 1}, {4, 0, 1, 0}, {8, 0, 0, 0}}));
  EXPECT_EQ(rows(false, 2), (R{{0, 0, 1, 2}, {4, 0, 0, 2}, {8, 0, 1, 1}}));
  EXPECT_TRUE(rows(false, 0).empty());
  EXPECT_TRUE(rows(false, 3).empty());
  // The three slices of half 0 come first, then the three of half 1, so plane 4 is the middle
  // slice of half 1.
  const R four{{0, 0, 1, 2}, {4, 0, 1, 1}, {8, 0, 1, 0}, {0, 1, 0, 2}, {4, 1, 0, 1}, {8, 1, 0, 0}};
  EXPECT_EQ(rows(true, 1), four);
  EXPECT_EQ(rows(true, 7), four);  // the channel is not used on 4 GS/s boards
}

// Packs each plane through its own PlanePacker into a plain word array (at an
// odd byte offset, as in a frame) and returns the words. As a download does,
// the first plane fills `write_back` and later planes pack from it when given.
std::vector<Words> fast_planes(const std::vector<Sample>& stream, bool orx41, bool orxel,
                               Sample pad_beg, Sample pad_end,
                               const std::vector<std::size_t>& cuts = {},
                               std::vector<Sample>* write_back = nullptr) {
  const MemoryLayout& g = layout(orx41);
  const std::size_t count = plane_word_count(stream.size(), g);
  // Cuts are run ends in ascending order, and the stream size closes the last run. Equal cuts
  // produce an empty run, which the packer must accept.
  std::vector<std::size_t> bounds = cuts;
  bounds.push_back(stream.size());
  std::vector<Words> out;
  for (std::uint32_t p = 0; p < g.planes; ++p) {
    // One guard byte lies on each side of the plane, and the front one also makes the plane's
    // offset odd. Since the buffer starts as 0xAB, any zero word read back was written by the
    // packer.
    std::vector<std::uint8_t> buf(2 * count + 2, 0xAB);
    PlanePacker packer(g, p, orxel, buf.data() + 1, count, pad_beg);
    std::size_t at = 0;
    for (std::size_t end : bounds) {
      // Without orxel the first plane leaves write_back untouched, so later planes must keep
      // packing from the stream itself.
      if (p > 0 && orxel && write_back) {
        packer.add_remapped(write_back->data() + at, end - at);
      } else {
        packer.add(stream.data() + at, end - at,
                   p == 0 && write_back ? write_back->data() + at : nullptr);
      }
      at = end;
    }
    packer.finish(pad_end);
    EXPECT_EQ(buf.front(), 0xAB) << "nothing written before the plane";
    EXPECT_EQ(buf.back(), 0xAB) << "nothing written after the plane";
    Words w(count);
    // Words are joined from bytes, low byte first, so the check depends on neither host byte order
    // nor alignment.
    for (std::size_t i = 0; i < count; ++i)
      w[i] = static_cast<std::uint16_t>(buf[1 + 2 * i] | buf[2 + 2 * i] << 8);
    out.push_back(w);
  }
  return out;
}

// An empty stream leaves only pads: words 0 to 13 hold the begin pad, 14 to 28 the end pad, and
// the rest are zero. The pad 2047 is 0x7FF, so its nibbles from low to high are F, F and 7, each
// repeated four times in a word.
TEST(PlanePacker, PadValuesGiveTheDocumentedWords) {
  const std::vector<Sample> none;
  auto planes = fast_planes(none, false, false, 2047, 2047);
  EXPECT_EQ(planes[0][0], 0xFFFF);
  EXPECT_EQ(planes[1][13], 0xFFFF);
  EXPECT_EQ(planes[2][5], 0x7777);
  EXPECT_EQ(planes[2][28], 0x7777);
  EXPECT_EQ(planes[2][29], 0x0000);  // unfilled words are zero
  planes = fast_planes(none, true, false, 0, 4095);
  for (const Words& p : planes) {
    EXPECT_EQ(p[13], 0x0000);
    EXPECT_EQ(p[14], 0xFFFF);
    EXPECT_EQ(p.size(), 128u);
  }
}

// Word 14 is the first after the begin pad. The earliest sample takes the lowest nibble: the low
// nibbles 3, 6, 9, C make 0xC963, and the middle and high planes follow the same order.
TEST(PlanePacker, FirstFourSamplesSpreadOverThreePlanes) {
  std::vector<Sample> s(16, 0);
  s[0] = 0x123;
  s[1] = 0x456;
  s[2] = 0x789;
  s[3] = 0xABC;
  const auto planes = fast_planes(s, false, false, 2047, 2047);
  EXPECT_EQ(planes[0][14], 0xC963);
  EXPECT_EQ(planes[1][14], 0xB852);
  EXPECT_EQ(planes[2][14], 0xA741);
}

// Only the low 12 bits are packed, so 0x1000 counts as 0 and 0xF123 as 0x123. As the second
// sample, the latter lands in bits 4 to 7 of word 14 in each plane.
TEST(PlanePacker, HighBitsOfASampleAreDropped) {
  std::vector<Sample> s(16, 0x1000);
  s[1] = 0xF123;
  const auto planes = fast_planes(s, false, false, 0, 0);
  EXPECT_EQ(planes[0][14], 0x0030);
  EXPECT_EQ(planes[1][14], 0x0020);
  EXPECT_EQ(planes[2][14], 0x0010);
  EXPECT_EQ(planes[0][15], 0);
}

struct PackCase {
  bool orx41;
  bool orxel;
};

class PackerVsReference : public ::testing::TestWithParam<PackCase> {};

// The fast packer against the sample-by-sample one, over random streams of
// many lengths (vector body, scalar tail, partial words), random pads and
// random splits of the stream into runs.
TEST_P(PackerVsReference, ManyRandomStreams) {
  const PackCase c = GetParam();
  // The seed is fixed and differs for each of the four cases (17 to 20), so a failing stream comes
  // back on the next run.
  std::mt19937 rng(c.orx41 * 2 + c.orxel + 17);
  std::uniform_int_distribution<int> any(0, 0xFFFF);
  std::vector<std::size_t> sizes{0, 1, 3, 4, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 65, 100, 127,
                                 128, 129, 255, 256, 1000, 1023, 4099};
  for (int i = 0; i < 40; ++i) sizes.push_back(static_cast<std::size_t>(any(rng) % 3000));
  for (std::size_t n : sizes) {
    std::vector<Sample> stream(n);
    for (Sample& s : stream) s = static_cast<Sample>(any(rng));
    const auto pb = static_cast<Sample>(any(rng));
    const auto pe = static_cast<Sample>(any(rng));
    std::vector<std::size_t> cuts;
    // Lengths with remainder 1 modulo 3 are split at five random places, the others go in as one
    // run. Cuts ignore word boundaries, so words get completed across runs. They must be sorted,
    // since fast_planes computes each run length as end - at, which is unsigned.
    if (n > 0 && n % 3 == 1) {
      for (int k = 0; k < 5; ++k) cuts.push_back(static_cast<std::size_t>(any(rng)) % n);
      std::sort(cuts.begin(), cuts.end());
    }
    const auto expect = reference_planes(stream, c.orx41, c.orxel, pb, pe);
    ASSERT_EQ(fast_planes(stream, c.orx41, c.orxel, pb, pe, cuts), expect)
        << "n=" << n << " cuts=" << cuts.size();
  }
}

TEST_P(PackerVsReference, WriteBackHoldsTheRemappedStream) {
  const PackCase c = GetParam();
  std::mt19937 rng(5);
  // 1001 samples leave one over in both layouts, and that sample must be written back although it
  // fills no word. The cuts 5, 6 and 999 fall inside words, and 5 to 6 is a run of a single
  // sample.
  std::vector<Sample> stream(1001);
  for (Sample& s : stream) s = static_cast<Sample>(rng());
  std::vector<Sample> back(stream.size(), 0xEEEE);
  const auto planes = fast_planes(stream, c.orx41, c.orxel, 1, 2, {5, 6, 400, 999}, &back);
  for (std::size_t i = 0; i < stream.size(); ++i)
    ASSERT_EQ(back[i], c.orxel ? test::ref_swap(stream[i]) : Sample{0xEEEE}) << i;
  EXPECT_EQ(planes, reference_planes(stream, c.orx41, c.orxel, 1, 2));
}

INSTANTIATE_TEST_SUITE_P(Layouts, PackerVsReference,
                         ::testing::Values(PackCase{false, false}, PackCase{false, true},
                                           PackCase{true, false}, PackCase{true, true}),
                         [](const auto& info) {
                           // Test names in googletest may hold only letters, digits and
                           // underscores, and must differ within the suite.
                           return std::string(info.param.orx41 ? "Gs4" : "Gs25") +
                                  (info.param.orxel ? "Remap" : "Plain");
                         });

// Room for the end pad is reserved while samples are added, so the refusal comes from add and not
// from finish. Forty words leave 40 - 14 - 15 = 11 for data, which 44 samples fill exactly. Valid
// plane indexes run from 0 to 2 for MEMORY_2G5 and from 0 to 5 for MEMORY_4G.
TEST(PlanePacker, RefusesMoreSamplesThanThePlaneHoldsAndPlanesOutsideTheLayout) {
  std::vector<std::uint8_t> a(2 * 40);
  PlanePacker packer(MEMORY_2G5, 2, false, a.data(), 40, 0);
  std::vector<Sample> s(64, 0);
  EXPECT_NO_THROW(packer.add(s.data(), 44));  // 11 words: 14 + 11 + 15 = 40
  EXPECT_THROW(packer.add(s.data(), 4), std::logic_error);
  EXPECT_THROW(PlanePacker(MEMORY_2G5, 3, false, a.data(), 40, 0), std::logic_error);
  EXPECT_NO_THROW(PlanePacker(MEMORY_4G, 5, false, a.data(), 40, 0));
  EXPECT_THROW(PlanePacker(MEMORY_4G, 6, false, a.data(), 40, 0), std::logic_error);
}

// A run of already remapped samples is packed as it stands, also when it
// completes a word that a remapped run began.
TEST(PlanePacker, RemappedRunsAreNotRemappedAgain) {
  // Both hand-overs fall inside a word: the remapped run starts at sample 5 and ends at 195, which
  // is 3 past a word start in either layout. Swapping a sample twice would restore its low 11
  // bits, so a second remap shows up as a mismatch.
  std::mt19937 rng(9);
  std::vector<Sample> stream(203);
  for (Sample& s : stream) s = static_cast<Sample>(rng());
  std::vector<Sample> swapped(stream.size());
  for (std::size_t i = 0; i < stream.size(); ++i) swapped[i] = test::ref_swap(stream[i]);
  for (bool orx41 : {false, true}) {
    const auto expect = reference_planes(stream, orx41, true, 7, 9);
    const MemoryLayout& g = layout(orx41);
    const std::size_t count = plane_word_count(stream.size(), g);
    for (std::uint32_t p = 0; p < g.planes; ++p) {
      std::vector<std::uint8_t> buf(2 * count);
      PlanePacker packer(g, p, true, buf.data(), count, 7);
      packer.add(stream.data(), 5);
      packer.add_remapped(swapped.data() + 5, 190);
      packer.add(stream.data() + 195, 8);
      packer.finish(9);
      Words w(count);
      for (std::size_t i = 0; i < count; ++i)
        w[i] = static_cast<std::uint16_t>(buf[2 * i] | buf[2 * i + 1] << 8);
      EXPECT_EQ(w, expect[p]) << "orx41=" << orx41 << " plane=" << p;
    }
  }
}

}  // namespace
}  // namespace orx
