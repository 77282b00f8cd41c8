// The download commands with .npy waveform files: the same calls, counts and
// limits as with text files, the samples as the array holds them; a file that
// is no waveform ends the poll before any call.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "automation/interpreter.h"
#include "common/orx_error.h"
#include "tests/automation/recording_commands.h"
#include "tests/support/npy_bytes.h"
#include "tests/support/scratch_dir.h"

namespace orx {
namespace {

using Samples = std::vector<std::uint16_t>;
using test::npy_data;
using test::npy_dict;
using test::npy_file;
using test::write_file;

// Values wrap to 0 after 65535, as the cast keeps 16 bits.
Samples counting(std::size_t n, std::uint16_t first) {
  Samples s(n);
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<std::uint16_t>(first + i);
  return s;
}

class NpyCommands : public ::testing::Test {
 protected:
  test::ScratchDir scratch;
  test::RecordingCommands card;
};

// The true passed to npy_data has to agree with the > in the type, or header and bytes would
// differ in byte order. The samples come out as from a text file: -1 is stored as 65535.
TEST_F(NpyCommands, LoadSendsEverySampleOfTheArrayToCard1) {
  // Big-endian signed 16-bit, one column: stored as their low 16 bits.
  write_file("wave.npy", npy_file(npy_dict(">i2", "(4, 1)"), npy_data(std::vector<std::int16_t>{-1, 0, 2047, 4095}, true)));
  execute_command_line("Load wave.npy", card);
  EXPECT_EQ(card.calls, (std::vector<std::string>{"CreateSingleSegment(1,1,4,0,2047,2047,0)"}));
  EXPECT_EQ(card.single_samples, (Samples{65535, 0, 2047, 4095}));
}

// The first line is cut to the 1000 samples present, and 1000 = 62 * 16 + 8 leaves 8 past the last
// whole unit, so it gives both notes. The second asks 512 = 32 * 16 and adds none.
TEST_F(NpyCommands, SingleSegmentTakesTheArraysCountWhenItHasFewerSamples) {
  write_file("wave1000.npy", test::npy_u16(counting(1000, 0)));
  CommandFileReport report;
  execute_command_lines({"CreateSingleSegment 2 1 4096 3 0 4095 wave1000.npy 1",
                         "CreateSingleSegment 2 1 512 3 0 4095 wave1000.npy 1"},
                        card, &report);
  EXPECT_EQ(card.calls, (std::vector<std::string>{"CreateSingleSegment(2,1,1000,3,0,4095,1)",
                                                  "CreateSingleSegment(2,1,512,3,0,4095,1)"}));
  EXPECT_EQ(card.single_samples, counting(512, 0));  // the last call's
  ASSERT_EQ(report.notes.size(), 2u);
  EXPECT_EQ(report.notes[0].message, "\"wave1000.npy\" has 1000 samples; NumPoints 1000 instead of 4096");
  EXPECT_EQ(report.notes[1].message,
            "8 of the 1000 samples lie past the last whole address unit of 16 and do not play as part of the "
            "segment");
}

// Each list line picks its reader by the file's content, so the kinds can be mixed in one command.
// The 4-byte samples of a.npy are narrowed to 16 bits, which leaves 300 as it is.
TEST_F(NpyCommands, SegmentListsMayNameTextAndArraysAlike) {
  write_file("a.npy", npy_file(npy_dict("<u4", "(64,)"), npy_data(std::vector<std::uint32_t>(64, 300))));
  write_file("b.txt", "7\n8\n9\n10\n");
  write_file("c.bin", test::npy_u16(counting(32, 1000)));  // binary whatever its name
  write_file("list.txt", "a.npy 48 2 0\nb.txt 4 1 1\nc.bin 16 5 0\n");
  execute_command_line("CreateSegments 1 1 3 2047 2047 list.txt 1", card);
  ASSERT_EQ(card.calls, (std::vector<std::string>{"CreateSegments(1,1,3,2047,2047,1)"}));
  ASSERT_EQ(card.segments.size(), 3u);
  EXPECT_EQ(card.segments[0].samples, Samples(48, 300));
  EXPECT_EQ(card.segments[1].samples, (Samples{7, 8, 9, 10}));
  EXPECT_EQ(card.segments[2].samples, counting(16, 1000));
  EXPECT_EQ(card.segments[2].NumLoops, 5u);
}

// Indexes 0 to 15 exist, so 16 is the first one missing, the same message a text file with too few
// lines gives.
TEST_F(NpyCommands, ListLineAskingMoreThanTheArrayHoldsIsTheTextFilesError) {
  write_file("a.npy", test::npy_u16(counting(16, 0)));
  write_file("list.txt", "a.npy 20 1 0\n");
  try {
    execute_command_line("CreateSegments 1 1 1 2047 2047 list.txt 1", card);
    FAIL();
  } catch (const RangeError& e) {
    EXPECT_EQ(std::string(e.what()), "List index (16) out of bounds");
  }
  EXPECT_TRUE(card.calls.empty());
}

struct RefusalCase {
  // Becomes part of the test's name through the generator at the end of the suite, so it must be
  // unique and made of letters, digits and underscores.
  const char* name;
  std::string line;
  std::string bytes;   // of bad.npy
  std::string message;
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class NpyRefusal : public NpyCommands, public ::testing::WithParamInterface<RefusalCase> {};

// The bad line stands between two good ones: Run is recorded, the error ends the poll, and Stop is
// not reached. In list.txt the good array comes first, so the segments case also shows that a list
// failing at its second line sends nothing for the first.
TEST_P(NpyRefusal, EndsThePollBeforeAnyCall) {
  write_file("bad.npy", GetParam().bytes);
  write_file("good.npy", test::npy_u16(counting(16, 0)));
  write_file("list.txt", "good.npy 16 1 0\nbad.npy 2 1 0\n");
  CommandFileReport report;
  try {
    execute_command_lines({"Run 1 0", GetParam().line, "Stop 1"}, card, &report);
    FAIL() << "accepted";
  } catch (const OrxError& e) {
    EXPECT_EQ(std::string(e.what()), GetParam().message);
  }
  EXPECT_EQ(card.calls, (std::vector<std::string>{"Run(1,0)"}));
  ASSERT_TRUE(report.error.has_value());
  // Lines are counted from 1, so the bad one in the middle is 2.
  EXPECT_EQ(report.error->line, 2u);
}

// Two values of 8 bytes fill the 16 bytes exactly, so the data type is the one ground for refusal.
const std::string FLOATS = npy_file(npy_dict("<f8", "(2,)"), std::string(16, '\0'));

// Each row breaks one rule. The short file has 31 of 16 * 2 = 32 bytes; the (2, 2) array has all
// its 8 bytes and fails on shape alone. In the last row 5 is good and -2147483649 is one below the
// smallest 32-bit integer, so the message names sample 1. The zero bytes are built with a count,
// since a literal would end at the first of them.
INSTANTIATE_TEST_SUITE_P(
    Cases, NpyRefusal,
    ::testing::Values(
        RefusalCase{"load_float", "Load bad.npy", FLOATS,
                    "\"bad.npy\" is not a waveform .npy file: its data type '<f8' is a floating-point type; "
                    "waveform samples are integers of 1, 2, 4 or 8 bytes"},
        RefusalCase{"single_short_data", "CreateSingleSegment 1 1 16 0 2047 2047 bad.npy 1",
                    npy_file(npy_dict("<u2", "(16,)"), std::string(31, '\0')),
                    "\"bad.npy\" is not a waveform .npy file: its header announces 16 samples of 2 bytes "
                    "(32 bytes), but only 31 bytes follow it"},
        RefusalCase{"segments_two_dimensions", "CreateSegments 1 1 2 2047 2047 list.txt 1",
                    npy_file(npy_dict("<u2", "(2, 2)"), std::string(8, '\0')),
                    "\"bad.npy\" is not a waveform .npy file: its array has shape (2, 2); a waveform is "
                    "one-dimensional, or two-dimensional with one row or one column"},
        RefusalCase{"load_beyond_32_bits", "Load bad.npy",
                    npy_file(npy_dict("<i8", "(2,)"), npy_data(std::vector<std::int64_t>{5, -2147483649LL})),
                    "sample 1 (counted from 0) of \"bad.npy\" is -2147483649, beyond the 32-bit integer range"}),
    [](const auto& info) { return std::string(info.param.name); });

// One sample over the limit is enough for a single file. In the list each array fits alone, but
// together they hold 2 * (MAX_COMMAND_SAMPLES / 2 + 8), 16 more than an even limit, which shows
// that the limit covers the whole command.
TEST_F(NpyCommands, MoreThanTheSampleStoreIsARangeErrorBeforeAnySampleIsRead) {
  // A header announcing more samples than one command takes, over data that is all there.
  write_file("huge.npy", test::npy_u16(Samples(MAX_COMMAND_SAMPLES + 1, 1)));
  EXPECT_THROW(execute_command_line("Load huge.npy", card), RangeError);
  // Two arrays of a list together: the second finds less room than it holds.
  write_file("half.npy", test::npy_u16(Samples(MAX_COMMAND_SAMPLES / 2 + 8, 1)));
  // 4194312 is the full array when MAX_COMMAND_SAMPLES is 8388608, as 4194304 + 8. It is written
  // out here, so it has to follow a change of that constant.
  write_file("list.txt", "half.npy 4194312 1 0\nhalf.npy 4194312 1 0\n");
  EXPECT_THROW(execute_command_line("CreateSegments 1 1 2 2047 2047 list.txt 1", card), RangeError);
  EXPECT_TRUE(card.calls.empty());
}

}  // namespace
}  // namespace orx
