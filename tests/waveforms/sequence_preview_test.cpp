/*
 * Checks how a segment table turns into a sequence preview: the pieces in play order, their share
 * of the display columns, and the text that tells why a download would stop. The table tests fill
 * a GridModel through enable(), put sample files in an in-memory map and run sequence_preview()
 * through preview(). Table, map and segment store belong to the fixture, so repeated previews
 * within one test work on the same three objects. The last test leaves that fixture aside and
 * checks on real files when SegmentFileCache reads again.
 */
#include "waveforms/sequence_preview.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

#include "common/orx_error.h"
#include "tests/support/scratch_dir.h"

namespace orx {
namespace {

using Samples = std::vector<std::uint16_t>;

// A table with segments enabled by the test and files served from memory.
class SequenceTable : public ::testing::Test {
 protected:
  GridModel table = make_segment_table();
  std::map<std::string, Samples> files;
  SegmentStore store;

  // Enables segment `s` with file `path`, loop count and trigger mark on its a and b rows.
  void enable(int s, const std::string& path, const std::string& loops = "1", bool trig = false) {
    // Segment `s` owns two neighbouring rows, a on 2s - 1 and b on 2s, so segment 2 is rows 3 and
    // 4.
    for (int r : {2 * s - 1, 2 * s}) {
      table.set_cell(ENABLE_COL, r, "x");
      table.set_cell(LOOPS_COL, r, loops);
      // For segment 1 the trigger cells stay as make_segment_table() left them, so `trig` has no
      // effect there.
      if (s > 1) table.set_cell(TRIG_COL, r, trig ? "x" : "");
    }
    table.set_cell(FILE_COL, 2 * s - 1, path);
  }
  // In `limits` the 16 is the address unit, which makes each pad 3 * 16 = 48 samples, and a
  // maximum of 0 sets no limit. The mask 0xFFFF leaves 16-bit values whole.
  SequencePreview preview(std::size_t columns = 600, std::string_view loop_item = "1",
                          std::string_view beg = "2047", std::string_view end = "2047",
                          SequenceLimits limits = {16, 0}, std::uint16_t mask = 0xFFFF) {
    // Returning false stands for a file that does not exist, and `out` then stays untouched.
    const SegmentFileReader reader = [this](const std::string& path, Samples& out) {
      auto it = files.find(path);
      if (it == files.end()) return false;
      out = it->second;
      return true;
    };
    return sequence_preview(table, loop_item, beg, end, reader, store, columns, limits, mask);
  }
};

Samples ramp(std::size_t n, std::uint16_t from = 0) {
  Samples s(n);
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<std::uint16_t>(from + i);
  return s;
}

// Segment 5 is enabled before segment 2, so the order of the pieces can come only from the table.
// Start positions add up from the begin pad: 48 + 320 = 368 for segment 5 and 368 + 160 = 528 for
// the end pad. total_samples leaves the pads out: 320 + 160 = 480.
TEST_F(SequenceTable, SegmentsInTableOrderBetweenThePads) {
  files = {{"/w/a.txt", ramp(320)}, {"/w/b.txt", ramp(160, 1000)}};
  enable(5, "/w/b.txt");
  enable(2, "/w/a.txt");
  table.set_cell(FILE_COL, 4, "/w/b.txt");  // a b row's file is never used
  const SequencePreview p = preview(600, "1", "100", "200");
  ASSERT_EQ(p.pieces.size(), 4u);
  EXPECT_EQ(p.pieces[0].kind, PieceKind::BeginPad);
  EXPECT_EQ(p.pieces[0].samples, 48u);  // three address units of 16
  EXPECT_EQ(p.pieces[0].pad_value, 100);
  EXPECT_EQ(p.pieces[1].table_segment, 2);
  EXPECT_EQ(p.pieces[1].first_sample, 48u);
  EXPECT_EQ(p.pieces[1].samples, 320u);
  EXPECT_EQ(p.pieces[2].table_segment, 5);
  EXPECT_EQ(p.pieces[2].first_sample, 368u);
  EXPECT_EQ(p.pieces[3].kind, PieceKind::EndPad);
  EXPECT_EQ(p.pieces[3].first_sample, 528u);
  EXPECT_EQ(p.pieces[3].pad_value, 200);
  EXPECT_EQ(p.total_samples, 480u);
  EXPECT_EQ(p.problem, "");
  // Columns follow the pieces: the pads flat at their values, the segments' ramps rising.
  for (const SequencePiece& piece : p.pieces) {
    // This has to end the test on failure, because with 0 columns the index of the last column
    // below would fall before the piece.
    ASSERT_GT(piece.columns, 0u);
    const ColumnRange& first = p.columns[piece.first_column];
    const ColumnRange& last = p.columns[piece.first_column + piece.columns - 1];
    if (piece.kind != PieceKind::Segment) {
      EXPECT_EQ(first, (ColumnRange{piece.pad_value, piece.pad_value, piece.pad_value, piece.pad_value}));
    } else {
      // The ramps make the ends easy to tell: segment 2 runs from 0 to 319, segment 5 from 1000 to
      // 1000 + 159.
      EXPECT_EQ(first.first, piece.table_segment == 2 ? 0 : 1000);
      EXPECT_EQ(last.last, piece.table_segment == 2 ? 319 : 1159);
    }
  }
  EXPECT_EQ(p.pieces.back().first_column + p.pieces.back().columns, p.columns.size());
}

// Pieces 1 to 3 are segments 1, 3 and 4, between the two pads. A loop count of 0 and the 16-bit
// maximum 65535 both come through unchanged, and the loop item "0" alone means forever, which "10"
// must not be mistaken for.
TEST_F(SequenceTable, LoopCountsTriggerWaitsAndLoopForever) {
  files = {{"/w/a.txt", ramp(64)}, {"/w/b.txt", ramp(64)}, {"/w/c.txt", ramp(64)}};
  enable(1, "/w/a.txt", "3");
  enable(3, "/w/b.txt", "0", /*trig=*/true);
  enable(4, "/w/c.txt", "65535");
  struct Case {
    const char* loop_item;
    bool forever;
  };
  for (const Case c : {Case{"1", false}, Case{"0", true}, Case{"10", false}}) {
    const SequencePreview p = preview(600, c.loop_item);
    ASSERT_EQ(p.pieces.size(), 5u);
    EXPECT_EQ(p.loop_forever, c.forever) << c.loop_item;
    EXPECT_EQ(p.pieces[1].loops, 3u);
    EXPECT_FALSE(p.pieces[1].waits_for_trigger);
    EXPECT_EQ(p.pieces[2].loops, 0u);
    EXPECT_TRUE(p.pieces[2].waits_for_trigger);
    EXPECT_EQ(p.pieces[3].loops, 65535u);
    EXPECT_FALSE(p.pieces[3].waits_for_trigger);
  }
}

TEST_F(SequenceTable, SegmentOneNeverWaitsForATrigger) {
  files = {{"/w/a.txt", ramp(64)}};
  enable(1, "/w/a.txt");
  // Written straight into the cell, since enable() does not touch the trigger mark of segment 1.
  table.set_cell(TRIG_COL, 1, "-");
  EXPECT_FALSE(preview().pieces[1].waits_for_trigger);
}

TEST_F(SequenceTable, DecimationKeepsEveryExtremeAndNeverStretchesASegment) {
  Samples big(200000, 2048);
  big[123457] = 4095;  // one-sample spike and dip deep inside a column
  big[7] = 3;
  files = {{"/w/big.txt", big}, {"/w/tiny.txt", Samples{10, 20, 30, 40, 50}}};
  enable(1, "/w/big.txt");
  enable(2, "/w/tiny.txt");
  for (std::size_t budget : {std::size_t{7}, std::size_t{50}, std::size_t{333}, std::size_t{1000}}) {
    const SequencePreview p = preview(budget);
    EXPECT_LE(p.columns.size(), budget);
    const SequencePiece& seg1 = p.pieces[1];
    // Both start at the opposite end of the range, so the first column read replaces them.
    std::uint16_t lo = 65535, hi = 0;
    for (std::size_t c = seg1.first_column; c < seg1.first_column + seg1.columns; ++c) {
      lo = std::min(lo, p.columns[c].min);
      hi = std::max(hi, p.columns[c].max);
    }
    EXPECT_EQ(lo, 3) << budget;
    EXPECT_EQ(hi, 4095) << budget;
    // Every piece is visible; the 5-sample segment gets at most its 5 samples' worth.
    for (const SequencePiece& piece : p.pieces) EXPECT_GE(piece.columns, 1u) << budget;
    EXPECT_LE(p.pieces[2].columns, 5u);
  }
  // The pieces hold 200000 + 5 + 96 samples, far more than 1000, so the whole budget is used.
  EXPECT_EQ(preview(1000).columns.size(), 1000u);
  // More columns than samples: one column per sample, no more.
  table = make_segment_table();
  // The fresh table no longer has segment 1 enabled, while the files and the store carry over from
  // the loop above.
  enable(2, "/w/tiny.txt");
  const SequencePreview p = preview(1000);
  EXPECT_EQ(p.pieces[1].columns, 5u);
  EXPECT_EQ(p.columns.size(), 48u + 5u + 48u);
}

TEST_F(SequenceTable, TooFewColumnsForEveryPieceStillSharesBySamples) {
  files = {{"/w/a.txt", ramp(10000)}};
  enable(1, "/w/a.txt");
  const SequencePreview p = preview(2);
  EXPECT_EQ(p.columns.size(), 2u);
  EXPECT_EQ(p.pieces[1].columns, 2u);  // the pads' 48 samples each have no share of 2
  // A budget of 0 is valid input and gives an empty column list.
  EXPECT_TRUE(preview(0).columns.empty());
}

// The mask 0x0FFF applies to pads and samples alike: pad 4097 becomes 1, sample 4096 becomes 0 and
// 65535 becomes 4095. With 99 samples in 600 columns each sample has its own column, so the third
// sample is at first_column + 2.
TEST_F(SequenceTable, PlayedBitsOnly) {
  files = {{"/w/a.txt", Samples{4096, 4095, 65535}}};
  enable(1, "/w/a.txt");
  const SequencePreview p = preview(600, "1", "4097", "2047", {16, 0}, 0x0FFF);
  EXPECT_EQ(p.pieces[0].pad_value, 1);
  const ColumnRange& c = p.columns[p.pieces[1].first_column];
  EXPECT_EQ(c.first, 0);
  EXPECT_EQ(p.columns[p.pieces[1].first_column + 2].first, 4095);
}

TEST_F(SequenceTable, NothingEnabledIsPadsOnly) {
  const SequencePreview p = preview();
  ASSERT_EQ(p.pieces.size(), 2u);
  EXPECT_EQ(p.total_samples, 0u);
  EXPECT_EQ(p.problem, "");
}

struct Refusal {
  const char* what;
  const char* loops;
  const char* beg;
  const char* end;
  bool missing_file;
  // Handed on as the maximum in SequenceLimits, where 0 means no limit.
  std::uint64_t max_total;
  std::size_t pieces;  // 0: the download would stop before the card
  const char* problem;
};

class SequenceProblems : public SequenceTable, public ::testing::WithParamInterface<Refusal> {};

TEST_P(SequenceProblems, SaysWhyTheDownloadStopsOrTheCardRefuses) {
  const Refusal& c = GetParam();
  files = {{"/w/a.txt", ramp(100)}};
  enable(2, "/w/a.txt", c.loops);
  // The missing file still gets its piece, so this case expects four pieces and not three.
  if (c.missing_file) enable(3, "/w/gone.txt");
  const SequencePreview p = preview(600, "1", c.beg, c.end, {16, c.max_total});
  EXPECT_EQ(p.pieces.size(), c.pieces) << c.what;
  EXPECT_EQ(p.problem, c.problem) << c.what;
}

// Text that is no integer, or a loop count above 65535, leaves no pieces at all. Pad values that
// parse but lie outside 0 to 65535 keep the three pieces, and both messages are joined with "; ".
// The length check leaves the pads out, as it reports 100 samples and not 196.
INSTANTIATE_TEST_SUITE_P(
    Table, SequenceProblems,
    ::testing::Values(
        Refusal{"fine", "1", "0", "65535", false, 0, 3, ""},
        Refusal{"missing file", "1", "0", "0", true, 0, 4,
                "segment 3 has no samples (its file does not exist)"},
        Refusal{"loop count not an integer", "1x", "0", "0", false, 0, 0, "\"1x\" is an invalid integer"},
        Refusal{"loop count above 16 bits", "65536", "0", "0", false, 0, 0, "Range check error"},
        Refusal{"begin pad not an integer", "1", "2047.5", "0", false, 0, 0, "\"2047.5\" is an invalid integer"},
        Refusal{"pads out of range", "1", "65536", "-1", false, 0, 3,
                "BegVal is not 0 to 65535; EndVal is not 0 to 65535"},
        Refusal{"too long for the card", "1", "0", "0", false, 99, 3, "100 samples in all; the card takes 99"}),
    [](const auto& info) {
      // GoogleTest takes only letters, digits and underscores in these names, so blanks become
      // underscores. The cast is needed because std::isalnum is undefined for negative char
      // values.
      std::string n = info.param.what;
      for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

TEST(SegmentFileCacheTest, ReadsAFileAgainOnlyWhenItChanged) {
  test::ScratchDir scratch;
  const std::string path = "w.txt";
  std::ofstream(path) << "1\n2\n3\n";
  SegmentFileCache cache;
  Samples s;
  ASSERT_TRUE(cache.read(path, s));
  EXPECT_EQ(s, (Samples{1, 2, 3}));
  ASSERT_TRUE(cache.read(path, s));
  EXPECT_EQ(cache.file_reads(), 1u);
  // The new content is longer than the old, so the change shows in the file size even if both
  // writes get the same timestamp.
  std::ofstream(path) << "4\n5\n6\n7\n";
  ASSERT_TRUE(cache.read(path, s));
  EXPECT_EQ(s, (Samples{4, 5, 6, 7}));
  EXPECT_EQ(cache.file_reads(), 2u);
  std::filesystem::remove(path);
  EXPECT_FALSE(cache.read(path, s));
  // The samples of the earlier read must not remain in the output when the file is gone.
  EXPECT_TRUE(s.empty());
  EXPECT_FALSE(cache.read("", s));
  std::ofstream(path) << "70000\n";
  // Content that does not fit 16 bits throws, which sets it apart from the plain false for a
  // missing file.
  EXPECT_THROW(cache.read(path, s), OrxError);
}

}  // namespace
}  // namespace orx
