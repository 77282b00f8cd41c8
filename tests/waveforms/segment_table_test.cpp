#include "waveforms/segment_table.h"

#include <gtest/gtest.h>

#include <map>

#include "common/orx_error.h"

namespace orx {
namespace {

using Samples = std::vector<std::uint16_t>;

TEST(SegmentTable, FormCreationDefaults) {
  const GridModel t = make_segment_table();
  ASSERT_EQ(t.col_count(), 6);
  ASSERT_EQ(t.row_count(), 15);
  EXPECT_EQ(t.fixed_cols, 0);
  EXPECT_EQ(t.fixed_rows, 1);
  ASSERT_TRUE(t.columns_enabled());
  const char* titles[] = {"Seg", "Ch", "Enable", "Waveform File   (example: C:\\temp\\wfm1.txt)", "Trig?",
                          "Loop Cnt (0=inf)"};
  const int widths[] = {40, 35, 58, 400, 56, 110};
  for (int c = 0; c < 6; ++c) {
    EXPECT_EQ(t.columns()[c].title, titles[c]);
    EXPECT_EQ(t.col_width(c), widths[c]);
  }
  EXPECT_EQ(t.cell(0, 0), "Seg");
  for (int c = 1; c < 6; ++c) EXPECT_EQ(t.cell(c, 0), "") << c;
  for (int s = 1; s <= 7; ++s) {
    EXPECT_EQ(t.cell(0, 2 * s - 1), std::to_string(s));
    EXPECT_EQ(t.cell(0, 2 * s), " ");
    EXPECT_EQ(t.cell(1, 2 * s - 1), "a");
    EXPECT_EQ(t.cell(1, 2 * s), "b");
  }
  for (int r = 1; r <= 14; ++r) {
    EXPECT_EQ(t.cell(2, r), "") << r;
    EXPECT_EQ(t.cell(3, r), "") << r;
    EXPECT_EQ(t.cell(4, r), r <= 2 ? "-" : "") << r;
    EXPECT_EQ(t.cell(5, r), "1") << r;
  }
  std::string on;
  for (std::size_t i = 0; i < GRID_OPTION_NAMES.size(); ++i) {
    if (t.options.bits.test(i)) on += std::string(GRID_OPTION_NAMES[i]) + " ";
  }
  EXPECT_EQ(on, "goFixedVertLine goFixedHorzLine goVertLine goHorzLine goRangeSelect goColSizing "
                "goEditing goSmoothScroll ");
}

TEST(SegmentTable, CellsOutsideTheTableAreRangeErrors) {
  GridModel t = make_segment_table();
  EXPECT_THROW(t.cell(6, 0), RangeError);
  EXPECT_THROW(t.cell(0, 15), RangeError);
  EXPECT_THROW(t.set_cell(-1, 1, "x"), RangeError);
}

TEST(SegmentTable, ResizingKeepsTheCellsThatStayInside) {
  GridModel t(3, 3);
  t.set_cell(0, 0, "a");
  t.set_cell(2, 2, "c");
  t.set_cell(1, 2, "b");
  t.set_row_count(5);
  t.set_plain_columns(4);
  EXPECT_EQ(t.cell(0, 0), "a");
  EXPECT_EQ(t.cell(2, 2), "c");
  EXPECT_EQ(t.cell(1, 2), "b");
  EXPECT_EQ(t.cell(3, 4), "");
  t.set_row_count(2);
  EXPECT_EQ(t.cell(0, 0), "a");
  EXPECT_FALSE(t.contains(2, 2));
}

TEST(SegmentTable, EnableClickMarksAndClearsBothRowsOfThePair) {
  GridModel t = make_segment_table();
  EXPECT_EQ(segment_table_click(t, 2, 6), TableClick::Toggled);
  EXPECT_EQ(t.cell(2, 5), "x");
  EXPECT_EQ(t.cell(2, 6), "x");
  EXPECT_EQ(segment_table_click(t, 2, 5), TableClick::Toggled);
  EXPECT_EQ(t.cell(2, 5), "");
  EXPECT_EQ(t.cell(2, 6), "");
}

TEST(SegmentTable, TrigClickWorksFromSegmentTwoButNotOnSegmentOne) {
  GridModel t = make_segment_table();
  const GridModel before = t;
  EXPECT_EQ(segment_table_click(t, 4, 1), TableClick::None);
  EXPECT_EQ(segment_table_click(t, 4, 2), TableClick::None);
  EXPECT_EQ(t, before);
  EXPECT_EQ(segment_table_click(t, 4, 3), TableClick::Toggled);
  EXPECT_EQ(t.cell(4, 3), "x");
  EXPECT_EQ(t.cell(4, 4), "x");
}

TEST(SegmentTable, FileClickAsksForAFileForThatRowOnly) {
  GridModel t = make_segment_table();
  EXPECT_EQ(segment_table_click(t, 3, 4), TableClick::PickFile);
  set_waveform_file(t, 4, "/tmp/w.txt");
  EXPECT_EQ(t.cell(3, 4), "/tmp/w.txt");
  EXPECT_EQ(t.cell(3, 3), "");
  EXPECT_EQ(segment_table_click(t, 3, 0), TableClick::None);
  EXPECT_EQ(segment_table_click(t, 5, 3), TableClick::None);
  EXPECT_EQ(segment_table_click(t, 0, 3), TableClick::None);
}

TEST(SegmentTable, EditingDoneCopiesLoopCountsToTheBRows) {
  GridModel t = make_segment_table();
  t.set_cell(5, 3, "5");
  t.set_cell(5, 13, "abc");
  t.set_cell(5, 2, "9");  // a b row's own text is overwritten by its a row
  segment_table_editing_done(t, 4);
  EXPECT_EQ(t.cell(5, 4), "1");
  segment_table_editing_done(t, 5);
  EXPECT_EQ(t.cell(5, 4), "5");
  EXPECT_EQ(t.cell(5, 14), "abc");
  EXPECT_EQ(t.cell(5, 2), "1");
}

TEST(SegmentTable, ClearResetsSegmentColumnsOnly) {
  GridModel t = make_segment_table();
  t.set_cell(0, 3, "changed");
  for (int r = 1; r <= 14; ++r) {
    t.set_cell(2, r, "x");
    t.set_cell(3, r, "f.txt");
    t.set_cell(4, r, "x");
    t.set_cell(5, r, "7");
  }
  clear_segments(t);
  GridModel expected = make_segment_table();
  expected.set_cell(0, 3, "changed");
  EXPECT_EQ(t, expected);
}

TEST(SegmentTable, PaintingRules) {
  for (int c = 0; c < 6; ++c) {
    EXPECT_EQ(segment_cell_alignment(c), c == 3 ? CellAlignment::Left : CellAlignment::Center) << c;
    EXPECT_EQ(segment_cell_editable(c), c == 5) << c;
    EXPECT_EQ(segment_cell_bold_italic(c), c <= 1) << c;
  }
}

// A reader over an in-memory set of files that records what it was asked.
struct FakeFiles {
  std::map<std::string, Samples> files;
  std::vector<std::string> asked;
  SegmentFileReader reader() {
    return [this](const std::string& path, Samples& out) {
      asked.push_back(path);
      auto it = files.find(path);
      if (it == files.end()) return false;
      out = it->second;
      return true;
    };
  }
};

void enable(GridModel& t, int segment, const std::string& file, const std::string& loops, bool trig) {
  const int r = 2 * segment - 1;
  segment_table_click(t, 2, r);
  t.set_cell(3, r, file);
  t.set_cell(5, r, loops);
  if (trig) segment_table_click(t, 4, r);
}

class Download : public ::testing::Test {
 protected:
  GridModel table = make_segment_table();
  FakeFiles fs;
  SegmentStore store;
};

TEST_F(Download, EnabledSegmentsInOrderWithTheirLoopsAndTriggers) {
  fs.files["two.txt"] = Samples(32, 100);
  fs.files["five.txt"] = Samples(48, 200);
  enable(table, 2, "two.txt", "3", false);
  enable(table, 5, "five.txt", "0", true);
  table.set_cell(3, 4, "two.txt");  // a b row's file is never read
  const SegmentDownload d = plan_segment_download(table, "1", "100", "4000", fs.reader(), store);
  EXPECT_FALSE(d.loop_forever);
  EXPECT_EQ(d.pad_beg, 100u);
  EXPECT_EQ(d.pad_end, 4000u);
  ASSERT_EQ(d.segments.size(), 2u);
  EXPECT_EQ(d.segments[0].data, store.slots[0]->data());
  EXPECT_EQ(d.segments[0].num_points, 32u);
  EXPECT_EQ(d.segments[0].num_loops, 3u);
  EXPECT_EQ(d.segments[0].trig_enable, 0);
  EXPECT_EQ(d.segments[1].data, store.slots[1]->data());
  EXPECT_EQ(d.segments[1].num_points, 48u);
  EXPECT_EQ(d.segments[1].num_loops, 0u);
  EXPECT_EQ(d.segments[1].trig_enable, 1);
  EXPECT_EQ(*store.slots[1], Samples(48, 200));
  EXPECT_EQ(fs.asked, (std::vector<std::string>{"two.txt", "five.txt"}));
}

TEST_F(Download, LoopCountItemZeroMeansLoopForever) {
  EXPECT_TRUE(plan_segment_download(table, "0", "2047", "2047", fs.reader(), store).loop_forever);
  EXPECT_FALSE(plan_segment_download(table, "128", "2047", "2047", fs.reader(), store).loop_forever);
  EXPECT_TRUE(plan_segment_download(table, "0", "2047", "2047", fs.reader(), store).segments.empty());
}

TEST_F(Download, MissingFileGivesAnEmptyEntryAndStillCounts) {
  fs.files["five.txt"] = Samples(16, 7);
  enable(table, 3, "gone.txt", "not read", true);
  enable(table, 5, "five.txt", "2", false);
  const SegmentDownload d = plan_segment_download(table, "1", "2047", "2047", fs.reader(), store);
  ASSERT_EQ(d.segments.size(), 2u);
  EXPECT_EQ(d.segments[0].data, nullptr);
  EXPECT_EQ(d.segments[0].num_points, 0u);
  EXPECT_EQ(d.segments[0].num_loops, 0u);
  EXPECT_EQ(d.segments[0].trig_enable, 0);
  EXPECT_EQ(d.segments[1].data, store.slots[1]->data());
  EXPECT_EQ(d.segments[1].num_loops, 2u);
}

TEST_F(Download, OnlyAnExactLowerCaseXEnables) {
  fs.files["f.txt"] = Samples(16, 1);
  table.set_cell(2, 1, "X");
  table.set_cell(3, 1, "f.txt");
  table.set_cell(2, 3, "x ");
  table.set_cell(3, 3, "f.txt");
  table.set_cell(2, 5, "x");
  table.set_cell(3, 5, "f.txt");
  table.set_cell(4, 5, "X");  // not a trigger mark
  const SegmentDownload d = plan_segment_download(table, "1", "2047", "2047", fs.reader(), store);
  ASSERT_EQ(d.segments.size(), 1u);
  EXPECT_EQ(d.segments[0].trig_enable, 0);
}

struct BadText {
  const char* loop_item;
  const char* loops;
  const char* beg;
  const char* end;
  bool range;  // RangeError rather than ConvertError
};

class DownloadRefuses : public Download, public ::testing::WithParamInterface<BadText> {};

TEST_P(DownloadRefuses, BadTextStopsThePlan) {
  const BadText& c = GetParam();
  fs.files["f.txt"] = Samples(16, 1);
  enable(table, 1, "f.txt", c.loops, false);
  if (c.range) {
    EXPECT_THROW(plan_segment_download(table, c.loop_item, c.beg, c.end, fs.reader(), store), RangeError);
  } else {
    EXPECT_THROW(plan_segment_download(table, c.loop_item, c.beg, c.end, fs.reader(), store), ConvertError);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, DownloadRefuses,
                         ::testing::Values(BadText{"x", "1", "2047", "2047", false},
                                           BadText{"1", "one", "2047", "2047", false},
                                           BadText{"1", "", "2047", "2047", false},
                                           BadText{"1", "1", "2047.0", "2047", false},
                                           BadText{"1", "1", "2047", "", false},
                                           BadText{"1", "65536", "2047", "2047", true},
                                           BadText{"1", "-1", "2047", "2047", true}));

TEST_F(Download, LoopCountItemIsConvertedBeforeAnyFileIsRead) {
  enable(table, 1, "f.txt", "1", false);
  EXPECT_THROW(plan_segment_download(table, "", "2047", "2047", fs.reader(), store), ConvertError);
  EXPECT_TRUE(fs.asked.empty());
}

TEST_F(Download, ReaderErrorsPassThrough) {
  enable(table, 1, "bad.txt", "1", false);
  const SegmentFileReader failing = [](const std::string&, Samples&) -> bool {
    throw ConvertError("\"abc\" is an invalid integer");
  };
  EXPECT_THROW(plan_segment_download(table, "1", "2047", "2047", failing, store), ConvertError);
}

TEST_F(Download, NegativePadWrapsAboveTheRangeTheDownloadAccepts) {
  const SegmentDownload d = plan_segment_download(table, "1", "-1", "$FFF", fs.reader(), store);
  EXPECT_EQ(d.pad_beg, 0xFFFFFFFFu);
  EXPECT_EQ(d.pad_end, 4095u);
}

}  // namespace
}  // namespace orx
