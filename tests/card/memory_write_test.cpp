/*
 * Checks the bytes that segment-table and bank downloads put on the wire, as recorded by a fake
 * driver. A register frame is three zero bytes, the register number and a 32-bit value, low byte
 * first; a block has the same kind of four-byte head, then its data. A table download sends two
 * frames, the length and the block. A bank download sends five: length, two Ctrl_Reg writes that
 * select the bank, the block, and a Ctrl_Reg write that sets both pair bits. Tests that prepare
 * Ctrl_Reg clear the record afterwards, so frame indexes count from the call under test.
 */
#include "card/memory_write.h"

#include <gtest/gtest.h>

#include "card/register_frame.h"
#include "card/registers.h"
#include "tests/card/memory_test_support.h"

namespace orx {
namespace {

using test::Bytes;
using test::Call;

class MemoryWrite : public test::OpenCard {};

// The last argument is the index of the last entry, not a count, so 0 sends one entry. The length
// register counts 32-bit words, two per 64-bit code, hence 2.
TEST_F(MemoryWrite, SegCodeWithLastZeroSendsOneEntry) {
  const SegmentCode code = PAD_CODE;
  EXPECT_EQ(lib().Write_SegCode(1, &code, 0), 0u);
  const auto w = fake.writes();
  ASSERT_EQ(w.size(), 2u);
  EXPECT_EQ(w[0], (Bytes{0, 0, 0, 2, 2, 0, 0, 0}));
  EXPECT_EQ(w[1], (Bytes{0, 0, 0, 0x0A, 0x02, 0, 0x08, 0, 0x08, 0, 0, 0}));
}

TEST_F(MemoryWrite, SegCodeOfTheDiagnosticsButton) {
  const SegmentCode codes[5] = {0, 273, 546, 819, 1092};
  EXPECT_EQ(lib().Write_SegCode(1, codes, 4), 0u);
  const auto w = fake.writes();
  ASSERT_EQ(w.size(), 2u);
  EXPECT_EQ(w[0], (Bytes{0, 0, 0, 2, 10, 0, 0, 0}));
  EXPECT_EQ(w[1], (Bytes{0, 0, 0, 0x0A, 0, 0, 0, 0, 0, 0, 0, 0, 0x11, 0x01, 0, 0, 0, 0, 0, 0,
                         0x22, 0x02, 0, 0, 0, 0, 0, 0, 0x33, 0x03, 0, 0, 0, 0, 0, 0,
                         0x44, 0x04, 0, 0, 0, 0, 0, 0}));
}

TEST_F(MemoryWrite, SegCodeSendsAllBytesOfEachEntry) {
  const SegmentCode codes[2] = {0x0102030405060708ULL, 0xF0E0D0C0B0A09080ULL};
  EXPECT_EQ(lib().Write_SegCode(1, codes, 1), 0u);
  EXPECT_EQ(fake.writes().at(1), (Bytes{0, 0, 0, 0x0A, 8, 7, 6, 5, 4, 3, 2, 1, 0x80, 0x90, 0xA0,
                                        0xB0, 0xC0, 0xD0, 0xE0, 0xF0}));
}

// The limit applies to the entry count, which is the last index plus one: 2047 means 2048 entries
// and is refused, while 2046 passes with 4 + 8 * 2047 = 16380 bytes. A null table is refused too,
// and both refusals come before any driver call.
TEST_F(MemoryWrite, SegCodeRefusesATableLongerThan2047Entries) {
  std::vector<SegmentCode> codes(2048, PAD_CODE);
  EXPECT_EQ(lib().Write_SegCode(1, codes.data(), 2047), ST_DOWNLOAD_REFUSED);
  EXPECT_EQ(lib().Write_SegCode(1, nullptr, 0), ST_DOWNLOAD_REFUSED);
  EXPECT_TRUE(fake.calls().empty());
  EXPECT_EQ(lib().Write_SegCode(1, codes.data(), 2046), 0u);
  EXPECT_EQ(fake.writes().at(1).size(), 4u + 8 * 2047);
}

// Starting with bit 25 set shows that an odd argument of 0 clears it and that it stays clear:
// 0x0E000100 ends as 0x0C000100. Five words are 10 bytes, so a zero word is added to fill the last
// 32-bit unit, while the length register still gets 5.
TEST_F(MemoryWrite, QdrOfTheDiagnosticsButtonWithItsRegisterSteps) {
  ASSERT_EQ(lib().Write_Reg(1, Ctrl_Reg, 0x0E000100), 0u);
  fake.clear_calls();
  const std::uint16_t words[] = {0x0000, 0x1111, 0x2222, 0x3333, 0x4444};
  EXPECT_EQ(lib().Write_QDR(1, words, 5, 0, 0), 0u);
  const auto w = fake.writes();
  ASSERT_EQ(w.size(), 5u);
  EXPECT_EQ(w[0], (Bytes{0, 0, 0, 2, 5, 0, 0, 0}));
  EXPECT_EQ(w[1], (Bytes{0, 0, 0, 3, 0x00, 0x01, 0x00, 0x0C}));  // bit 25 cleared
  EXPECT_EQ(w[2], (Bytes{0, 0, 0, 3, 0x00, 0x01, 0x00, 0x00}));  // pair bits = 0
  EXPECT_EQ(w[3], (Bytes{0, 0, 0, 0x0B, 0, 0, 0x11, 0x11, 0x22, 0x22, 0x33, 0x33, 0x44, 0x44, 0, 0}));
  EXPECT_EQ(w[4], (Bytes{0, 0, 0, 3, 0x00, 0x01, 0x00, 0x0C}));  // both pair bits set again
  EXPECT_EQ(ctrl_shadow(lib().card(1)), 0x0C000100u);
}

// The Debug tab's two test writes with the buffers the buttons build: a
// table with room for 4001 codes of which entries 0..4 are i * 0x111, and
// room for 8,388,609 words of which entries 0..10 are i * 0x1111. Only the
// entries asked for go out; the rest of each buffer never reaches the wire.
TEST_F(MemoryWrite, DiagnosticsSegCodeButtonFrames) {
  // The filler pattern makes an entry sent beyond index 4 show up in the byte comparison.
  std::vector<SegmentCode> table(4001, 0xA5A5A5A5A5A5A5A5ULL);
  for (SegmentCode i = 0; i < 5; ++i) table[i] = i * 0x111;
  EXPECT_EQ(lib().Write_SegCode(1, table.data(), 4), 0u);
  const auto w = fake.writes();
  ASSERT_EQ(w.size(), 2u);
  EXPECT_EQ(w[0], (Bytes{0, 0, 0, 2, 10, 0, 0, 0}));  // End_Addr_Reg: 10 32-bit words
  EXPECT_EQ(w[1], (Bytes{0x00, 0x00, 0x00, 0x0A,                          // segment-code block
                         0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 0x000
                         0x11, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 0x111
                         0x22, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 0x222
                         0x33, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 0x333
                         0x44, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}));
}

TEST_F(MemoryWrite, DiagnosticsQdrButtonFrames) {
  ASSERT_EQ(lib().Write_Reg(1, Ctrl_Reg, 0x0C000100), 0u);  // as initialization leaves it
  fake.clear_calls();
  std::vector<std::uint16_t> words(8388609, 0xA5A5);
  // words[5] is 0x5555, so the two zero bytes that end the block can only be added padding, not
  // the next word of the buffer.
  for (std::uint16_t i = 0; i <= 10; ++i) words[i] = static_cast<std::uint16_t>(i * 0x1111);
  EXPECT_EQ(lib().Write_QDR(1, words.data(), 5, 0, 0), 0u);
  const auto w = fake.writes();
  ASSERT_EQ(w.size(), 5u);
  EXPECT_EQ(w[0], (Bytes{0, 0, 0, 2, 5, 0, 0, 0}));                 // End_Addr_Reg: 5 words
  EXPECT_EQ(w[1], (Bytes{0, 0, 0, 3, 0x00, 0x01, 0x00, 0x0C}));     // bit 25 (Bank_Odd) clear
  EXPECT_EQ(w[2], (Bytes{0, 0, 0, 3, 0x00, 0x01, 0x00, 0x00}));     // Bank_Pair 0: bank 0
  EXPECT_EQ(w[3], (Bytes{0x00, 0x00, 0x00, 0x0B, 0x00, 0x00, 0x11, 0x11, 0x22, 0x22, 0x33, 0x33,
                         0x44, 0x44, 0x00, 0x00}));                  // 16 bytes, 0x5555.. stay home
  EXPECT_EQ(w[4], (Bytes{0, 0, 0, 3, 0x00, 0x01, 0x00, 0x0C}));     // both pair bits set again
}

// One bank selection, starting from a zero Ctrl_Reg. Bit 25 comes from odd and bits 26 and 27 hold
// pair, so odd 1 with pair 2 gives 0x2000000 + 0x8000000 = 0xA000000 during the block. Afterwards
// both pair bits are set and bit 25 keeps its value, giving 0x0E000000.
struct BankCase {
  std::int32_t odd;
  std::uint32_t pair;
  std::uint32_t during;  // Ctrl_Reg while the block goes out
  std::uint32_t after;
};

class QdrBanks : public MemoryWrite, public ::testing::WithParamInterface<BankCase> {};

TEST_P(QdrBanks, SelectsTheBankAroundTheBlock) {
  const BankCase c = GetParam();
  const std::uint16_t word = 0xBEEF;
  EXPECT_EQ(lib().Write_QDR(1, &word, 1, c.odd, c.pair), 0u);
  const auto e = test::decode_writes(fake.writes());
  ASSERT_EQ(e.size(), 5u);
  EXPECT_EQ(e[2].value, c.during);
  EXPECT_TRUE(e[3].is_block);
  EXPECT_EQ(e[3].payload, (Bytes{0xEF, 0xBE, 0, 0}));
  EXPECT_EQ(e[4].value, c.after);
}

// An odd argument of 7 leaves bit 25 clear, so the argument is read neither as a truth value nor
// by its lowest bit.
INSTANTIATE_TEST_SUITE_P(Cases, QdrBanks,
                         ::testing::Values(BankCase{0, 0, 0x0000000, 0x0C000000},
                                           BankCase{1, 0, 0x2000000, 0x0E000000},
                                           BankCase{0, 1, 0x4000000, 0x0C000000},
                                           BankCase{1, 2, 0xA000000, 0x0E000000},
                                           BankCase{1, 3, 0xE000000, 0x0E000000},
                                           BankCase{7, 2, 0x8000000, 0x0C000000}));

// Arguments that must be turned down before the first driver call. The name becomes the test's
// suffix, so it has to be unique and alphanumeric.
struct QdrRefusal {
  const char* name;
  bool null_words;
  std::uint32_t count;
  std::uint32_t pair;
};

class QdrRefused : public MemoryWrite, public ::testing::WithParamInterface<QdrRefusal> {};

TEST_P(QdrRefused, WritesNothing) {
  const QdrRefusal c = GetParam();
  // Only sixteen words back counts in the millions, so the refusal has to come before the data is
  // read.
  const std::vector<std::uint16_t> words(16, 0x1234);
  EXPECT_EQ(lib().Write_QDR(1, c.null_words ? nullptr : words.data(), c.count, 0, c.pair),
            ST_DOWNLOAD_REFUSED);
  EXPECT_TRUE(fake.calls().empty());
  EXPECT_EQ(ctrl_shadow(lib().card(1)), 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, QdrRefused,
                         ::testing::Values(QdrRefusal{"CountZero", false, 0, 0},
                                           QdrRefusal{"CountAboveLimit", false, 8388606, 0},
                                           QdrRefusal{"CountMax32", false, 0xFFFFFFFF, 0},
                                           QdrRefusal{"NoWords", true, 5, 0},
                                           QdrRefusal{"PairAbove3", false, 5, 4}),
                         [](const auto& info) { return std::string(info.param.name); });

// The size is 4 bytes of head, 2 per word and 2 of padding, the same padding that counts 1 and 5
// get. The last check reads the low byte of the final word, which sits just before that padding.
TEST_F(MemoryWrite, QdrAtTheLargestCountSendsTheWholeBank) {
  const std::vector<std::uint16_t> words(QDR_COUNT_MAX, 0x5A5A);
  EXPECT_EQ(lib().Write_QDR(1, words.data(), QDR_COUNT_MAX, 1, 1), 0u);
  const auto w = fake.writes();
  ASSERT_EQ(w.size(), 5u);
  EXPECT_EQ(w[3].size(), 2u * QDR_COUNT_MAX + 6);
  EXPECT_EQ(w[3][4 + 2 * (QDR_COUNT_MAX - 1)], 0x5A);
}

TEST_F(MemoryWrite, CardNotOpenAnswers200) {
  const std::uint16_t word = 1;
  const SegmentCode code = 0;
  EXPECT_EQ(lib().Write_QDR(2, &word, 1, 0, 0), ST_NOT_OPEN);
  EXPECT_EQ(lib().Write_SegCode(2, &code, 0), ST_NOT_OPEN);
  EXPECT_TRUE(fake.calls().empty());
}

// An error in the second of five writes is still returned after the later ones succeed. The
// remaining frames go out as well, so the Ctrl_Reg write that sets the pair bits after the block
// is not lost.
TEST_F(MemoryWrite, AFailedRegisterWriteIsReportedButTheBlockStillGoesOut) {
  // Call 2 is the first Ctrl_Reg write, the bank selection.
  fake.fail_call_number(fake.driver_call_count() + 2, FT_IO_ERROR);
  const std::uint16_t word = 7;
  EXPECT_EQ(lib().Write_QDR(1, &word, 1, 1, 2), FT_IO_ERROR);
  EXPECT_EQ(fake.writes().size(), 5u);
  fake.clear_failures();
  fake.clear_calls();
  fake.fail_every(Call::Write, FT_IO_ERROR);
  const SegmentCode code = 0;
  EXPECT_EQ(lib().Write_SegCode(1, &code, 0), FT_IO_ERROR);
  EXPECT_EQ(fake.writes().size(), 2u);
}

TEST_F(MemoryWrite, AFailedBlockIsReported) {
  fake.fail_call_number(fake.driver_call_count() + 4, FT_IO_ERROR);  // the block frame
  const std::uint16_t word = 7;
  EXPECT_EQ(lib().Write_QDR(1, &word, 1, 0, 0), FT_IO_ERROR);
}

}  // namespace
}  // namespace orx
