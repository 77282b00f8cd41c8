#include "waveforms/segment_table_file.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/orx_error.h"
#include "tests/support/scratch_dir.h"

namespace orx {
namespace {

namespace fs = std::filesystem;

std::string attr(const pugi::xml_document& doc, const char* xpath) {
  const pugi::xpath_node n = doc.select_node(xpath);
  EXPECT_TRUE(n) << xpath;
  return n ? n.attribute().value() : "<missing>";
}

std::vector<std::string> child_names(pugi::xml_node node) {
  std::vector<std::string> out;
  for (pugi::xml_node c : node.children()) out.push_back(c.name());
  return out;
}

std::vector<std::string> attribute_names(pugi::xml_node node) {
  std::vector<std::string> out;
  for (pugi::xml_attribute a : node.attributes()) out.push_back(a.name());
  return out;
}

using Names = std::vector<std::string>;

class TableFileText : public ::testing::Test {
 protected:
  void SetUp() override {
    text = segment_table_file_text(make_segment_table());
    ASSERT_TRUE(doc.load_string(text.c_str()));
  }
  std::string text;
  pugi::xml_document doc;
};

TEST_F(TableFileText, StartsWithTheXmlDeclarationAndTheConfigRoot) {
  EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<CONFIG>", 0), 0u) << text;
  EXPECT_STREQ(doc.document_element().name(), "CONFIG");
}

TEST_F(TableFileText, KeysOfTheDefaultTable) {
  EXPECT_EQ(attr(doc, "/CONFIG/grid/@version"), "3");
  EXPECT_EQ(attr(doc, "/CONFIG/grid/saveoptions/@create"), "True");
  EXPECT_EQ(attr(doc, "/CONFIG/grid/saveoptions/@position"), "True");
  EXPECT_EQ(attr(doc, "/CONFIG/grid/saveoptions/@content"), "True");
  EXPECT_EQ(attr(doc, "/CONFIG/grid/design/@columncount"), "6");
  EXPECT_EQ(attr(doc, "/CONFIG/grid/design/@rowcount"), "15");
  EXPECT_EQ(attr(doc, "/CONFIG/grid/design/@fixedcols"), "0");
  EXPECT_EQ(attr(doc, "/CONFIG/grid/design/@fixedrows"), "1");
  EXPECT_EQ(attr(doc, "/CONFIG/grid/design/@color"), "clWindow");
  EXPECT_EQ(attr(doc, "/CONFIG/grid/design/columns/@columnsenabled"), "True");
  EXPECT_EQ(attr(doc, "/CONFIG/grid/design/columns/@columncount"), "6");
  EXPECT_EQ(attr(doc, "/CONFIG/grid/design/columns/column3/index/@value"), "3");
  EXPECT_EQ(attr(doc, "/CONFIG/grid/design/columns/column3/width/@value"), "400");
  EXPECT_EQ(attr(doc, "/CONFIG/grid/design/columns/column3/buttonstyle/@value"), "0");
  EXPECT_EQ(attr(doc, "/CONFIG/grid/design/columns/column3/title/caption/@value"),
            "Waveform File   (example: C:\\temp\\wfm1.txt)");
  EXPECT_EQ(attr(doc, "/CONFIG/grid/design/columns/column5/title/caption/@value"), "Loop Cnt (0=inf)");
  EXPECT_EQ(attr(doc, "/CONFIG/grid/design/options/goRangeSelect/@value"), "True");
  EXPECT_EQ(attr(doc, "/CONFIG/grid/design/options/goRowSelect/@value"), "False");
  EXPECT_EQ(attr(doc, "/CONFIG/grid/position/@col"), "0");
  EXPECT_EQ(attr(doc, "/CONFIG/grid/position/@row"), "1");
  EXPECT_EQ(attr(doc, "/CONFIG/grid/position/selection/@bottom"), "1");
  EXPECT_FALSE(doc.select_node("/CONFIG/grid/design/rows"));
  // Column by column, empty cells skipped: "Seg", then "1", " ", "2", ... of column 0.
  EXPECT_EQ(attr(doc, "/CONFIG/grid/content/cells/cell1/@text"), "Seg");
  EXPECT_EQ(attr(doc, "/CONFIG/grid/content/cells/cell1/@row"), "0");
  EXPECT_EQ(attr(doc, "/CONFIG/grid/content/cells/cell2/@text"), "1");
  EXPECT_EQ(attr(doc, "/CONFIG/grid/content/cells/cell3/@text"), " ");
  EXPECT_EQ(attr(doc, "/CONFIG/grid/content/cells/cell3/@column"), "0");
  EXPECT_EQ(attr(doc, "/CONFIG/grid/content/cells/cell3/@row"), "2");
  // 15 in column 0, 14 in column 1, 2 dashes in column 4, 14 loop counts.
  EXPECT_EQ(attr(doc, "/CONFIG/grid/content/cells/@cellcount"), "45");
  EXPECT_EQ(attr(doc, "/CONFIG/grid/content/cells/cell29/@text"), "b");
  EXPECT_EQ(attr(doc, "/CONFIG/grid/content/cells/cell29/@column"), "1");
  EXPECT_EQ(attr(doc, "/CONFIG/grid/content/cells/cell30/@text"), "-");
  EXPECT_EQ(attr(doc, "/CONFIG/grid/content/cells/cell30/@column"), "4");
  EXPECT_EQ(attr(doc, "/CONFIG/grid/content/cells/cell31/@row"), "2");
  EXPECT_EQ(attr(doc, "/CONFIG/grid/content/cells/cell32/@text"), "1");
  EXPECT_EQ(attr(doc, "/CONFIG/grid/content/cells/cell32/@column"), "5");
  EXPECT_EQ(attr(doc, "/CONFIG/grid/content/cells/cell45/@text"), "1");
  EXPECT_EQ(attr(doc, "/CONFIG/grid/content/cells/cell45/@row"), "14");
}

TEST_F(TableFileText, ElementsAndAttributesInTheOrderOfTheKeys) {
  const pugi::xml_node grid = doc.child("CONFIG").child("grid");
  EXPECT_EQ(child_names(doc.child("CONFIG")), Names{"grid"});
  EXPECT_EQ(attribute_names(grid), Names{"version"});
  EXPECT_EQ(child_names(grid), (Names{"saveoptions", "design", "position", "content"}));
  EXPECT_EQ(attribute_names(grid.child("saveoptions")), (Names{"create", "position", "content"}));
  EXPECT_EQ(attribute_names(grid.child("design")),
            (Names{"columncount", "rowcount", "fixedcols", "fixedrows", "defaultcolwidth",
                   "isdefaultcolwidth", "defaultrowheight", "isdefaultrowheight", "color"}));
  EXPECT_EQ(child_names(grid.child("design")), (Names{"columns", "options"}));
  EXPECT_EQ(attribute_names(grid.child("design").child("columns")), (Names{"columnsenabled", "columncount"}));
  EXPECT_EQ(child_names(grid.child("design").child("columns")),
            (Names{"column0", "column1", "column2", "column3", "column4", "column5"}));
  EXPECT_EQ(child_names(grid.child("design").child("columns").child("column0")),
            (Names{"index", "width", "buttonstyle", "title"}));
  Names options(GRID_OPTION_NAMES.begin(), GRID_OPTION_NAMES.end());
  EXPECT_EQ(child_names(grid.child("design").child("options")), options);
  EXPECT_EQ(attribute_names(grid.child("position")), (Names{"topleftcol", "topleftrow", "col", "row"}));
  EXPECT_EQ(child_names(grid.child("position")), Names{"selection"});
  EXPECT_EQ(attribute_names(grid.child("position").child("selection")),
            (Names{"left", "top", "right", "bottom"}));
  EXPECT_EQ(attribute_names(grid.child("content").child("cells")), Names{"cellcount"});
  EXPECT_EQ(attribute_names(grid.child("content").child("cells").child("cell1")),
            (Names{"column", "row", "text"}));
}

GridModel edited_table() {
  GridModel t = make_segment_table();
  segment_table_click(t, 2, 3);
  segment_table_click(t, 4, 9);
  set_waveform_file(t, 3, "/home/u/wave & <more> \"quoted\" 'it' \xC3\xA9t\xC3\xA9.txt");
  set_waveform_file(t, 4, "C:\\temp\\wfm1.txt");
  t.set_cell(5, 3, "16");
  segment_table_editing_done(t, 5);
  t.set_cell(5, 13, "tab\there  two  spaces ");
  t.set_cell(3, 5, "line\nbreak\r\x01");
  t.position = GridPosition{0, 2, 5, 3, GridRect{2, 3, 5, 7}};
  t.row_heights[4] = 33;
  t.row_heights[0] = 25;
  t.column(2).font = GridFont{"Arial", 10, "clRed", 3};
  t.column(3).title_font = GridFont{"Arial", 9, "clBlack", 2};
  t.column(3).alignment = 1;
  t.column(4).pick_list = "a,b";
  t.column(4).value_checked = "x";
  t.column(4).value_unchecked = "";
  t.column(5).size_priority = 0;
  t.column(5).color = "clYellow";
  t.column(5).title_color = "clBtnFace";
  t.column(5).title_alignment = 2;
  t.column(5).title_layout = 1;
  t.column(5).layout = 0;
  t.default_col_width = 70;
  t.is_default_col_width = true;
  t.color = "clCream";
  return t;
}

TEST(TableFile, WrittenTableLoadsBackTheSame) {
  const GridModel t = edited_table();
  GridModel loaded;
  load_segment_table_text(loaded, segment_table_file_text(t));
  EXPECT_EQ(loaded, t);
  EXPECT_EQ(loaded.cell(3, 3), t.cell(3, 3));
  EXPECT_EQ(loaded.cell(5, 13), "tab\there  two  spaces ");
  EXPECT_EQ(loaded.cell(3, 5), "line\nbreak\r\x01");
  // And the defaults of form creation.
  GridModel fresh(2, 2);
  load_segment_table_text(fresh, segment_table_file_text(make_segment_table()));
  EXPECT_EQ(fresh, make_segment_table());
}

TEST(TableFile, PlainColumnTableLoadsBackTheSame) {
  GridModel t(4, 7);
  t.fixed_cols = 1;
  t.set_col_width(2, 99);
  t.set_cell(3, 6, "last");
  t.set_cell(0, 0, "first");
  t.options.set(GridOption::RangeSelect);
  t.position = GridPosition{1, 1, 2, 3, GridRect{1, 1, 3, 4}};
  GridModel loaded = make_segment_table();
  load_segment_table_text(loaded, segment_table_file_text(t));
  EXPECT_EQ(loaded, t);
}

TEST(TableFile, SaveAndLoadThroughTheDisk) {
  test::ScratchDir scratch;
  const fs::path f = fs::absolute("table_roundtrip.txt");
  std::ofstream(f) << "old contents";
  const GridModel t = edited_table();
  save_segment_table(t, f.string());
  GridModel loaded;
  load_segment_table(loaded, f.string());
  EXPECT_EQ(loaded, t);
  fs::remove(f);
}

TEST(TableFile, CreateAloneGivesThePlatformDefaults) {
  GridModel t = make_segment_table();
  load_segment_table_text(t, R"(<?xml version="1.0"?><CONFIG><grid version="3">
    <saveoptions create="True"/></grid></CONFIG>)");
  EXPECT_FALSE(t.columns_enabled());
  EXPECT_EQ(t.col_count(), 5);
  EXPECT_EQ(t.row_count(), 5);
  EXPECT_EQ(t.fixed_cols, 1);
  EXPECT_EQ(t.fixed_rows, 1);
  EXPECT_EQ(t.color, "clWindow");
  EXPECT_TRUE(t.options.bits.none());
  EXPECT_TRUE(t.row_heights.empty());
  for (int c = 0; c < 5; ++c) {
    EXPECT_EQ(t.col_width(c), std::nullopt);
    for (int r = 0; r < 5; ++r) EXPECT_EQ(t.cell(c, r), "");
  }
}

TEST(TableFile, WithoutCreateTheDesignAndOtherCellsStay) {
  GridModel t = make_segment_table();
  load_segment_table_text(t, R"(<CONFIG><grid version="3"><saveoptions content="True"/>
    <content><cells cellcount="1"><cell1 column="3" row="5" text="w.txt"/></cells></content></grid></CONFIG>)");
  GridModel expected = make_segment_table();
  expected.set_cell(3, 5, "w.txt");
  EXPECT_EQ(t, expected);
}

TEST(TableFile, PlainColumnCountsAndRowLikeWidths) {
  GridModel t = make_segment_table();
  load_segment_table_text(t, R"(<CONFIG><grid version="3"><saveoptions create="True"/>
    <design columncount="3" rowcount="4" fixedcols="0" fixedrows="2">
      <columns columnsenabled="False" columncount="3">
        <column1 index="2" width="99"/><column2 index="7" width="10"/><column3 index="0" width="big"/>
        <column4 index="1" width="5"/>
      </columns>
      <rows rowcount="2"><row1 index="3" height="40"/><row2 index="9" height="50"/></rows>
      <options><goEditing value="True"/><goTabs value="False"/></options>
    </design></grid></CONFIG>)");
  EXPECT_FALSE(t.columns_enabled());
  EXPECT_EQ(t.col_count(), 3);
  EXPECT_EQ(t.row_count(), 4);
  EXPECT_EQ(t.fixed_cols, 0);
  EXPECT_EQ(t.fixed_rows, 2);
  EXPECT_EQ(t.col_width(0), 64);  // unreadable width
  EXPECT_EQ(t.col_width(1), std::nullopt);  // entry 4 lies beyond the entry count
  EXPECT_EQ(t.col_width(2), 99);
  EXPECT_EQ(t.row_heights, (std::map<int, int>{{3, 40}}));
  GridOptions editing;
  editing.set(GridOption::Editing);
  EXPECT_EQ(t.options, editing);
}

TEST(TableFile, ColumnObjectsWithMissingKeysKeepColumnDefaults) {
  GridModel t;
  load_segment_table_text(t, R"(<CONFIG><grid version="3"><saveoptions create="True"/>
    <design rowcount="3" fixedcols="0"><columns columnsenabled="True" columncount="3">
      <column0><title><caption value="A"/></title></column0>
      <column1><width value="wide"/><buttonstyle value="2"/></column1>
    </columns></design></grid></CONFIG>)");
  ASSERT_TRUE(t.columns_enabled());
  ASSERT_EQ(t.col_count(), 3);
  EXPECT_EQ(t.row_count(), 3);
  EXPECT_EQ(t.columns()[0].title, "A");
  EXPECT_EQ(t.columns()[0].width, std::nullopt);
  EXPECT_EQ(t.columns()[1].width, 64);
  EXPECT_EQ(t.columns()[1].button_style, 2);
  EXPECT_EQ(t.columns()[2], GridColumn{});
}

TEST(TableFile, DefaultSizesApplyOnlyWhenMarkedSet) {
  GridModel t;
  load_segment_table_text(t, R"(<CONFIG><grid version="3"><saveoptions create="True"/>
    <design defaultcolwidth="80" isdefaultcolwidth="1" defaultrowheight="30" isdefaultrowheight="0"/>
    </grid></CONFIG>)");
  EXPECT_EQ(t.default_col_width, 80);
  EXPECT_TRUE(t.is_default_col_width);
  EXPECT_EQ(t.default_row_height, GridModel().default_row_height);
  EXPECT_FALSE(t.is_default_row_height);
}

TEST(TableFile, CellEntriesOutsideTheTableAreSkippedAndLowerEntriesWin) {
  GridModel t = make_segment_table();
  load_segment_table_text(t, R"(<CONFIG><grid version="3"><saveoptions create="True" content="True"/>
    <design rowcount="15"><columns columnsenabled="True" columncount="6"/></design>
    <content><cells cellcount="6">
      <cell1 column="2" row="1" text="first"/>
      <cell2 column="2" row="1" text="second"/>
      <cell3 column="0" row="20" text="row 20"/>
      <cell4 column="6" row="1" text="column 6"/>
      <cell5 column="-1" row="1" text="negative"/>
      <cell6 row="2" text="no column"/>
      <cell7 column="1" row="1" text="beyond the count"/>
      <cell3 column="1" row="2" text="second of the same name"/>
    </cells></content></grid></CONFIG>)");
  ASSERT_EQ(t.col_count(), 6);
  ASSERT_EQ(t.row_count(), 15);
  for (int c = 0; c < 6; ++c) {
    for (int r = 0; r < 15; ++r) {
      EXPECT_EQ(t.cell(c, r), c == 2 && r == 1 ? "first" : "") << c << "," << r;
    }
  }
}

TEST(TableFile, PositionIsRestoredOnlyInsideTheTable) {
  const char* file = R"(<CONFIG><grid version="3"><saveoptions create="True" position="True"/>
    <design columncount="4" rowcount="6" fixedcols="1" fixedrows="1">
      <options><goRangeSelect value="%s"/></options></design>
    <position topleftcol="%d" topleftrow="2" col="%d" row="%d">
      <selection left="1" top="2" right="3" bottom="5"/></position></grid></CONFIG>)";
  char text[1024];
  GridModel t;
  std::snprintf(text, sizeof text, file, "True", 1, 2, 3);
  load_segment_table_text(t, text);
  EXPECT_EQ(t.position, (GridPosition{1, 2, 2, 3, GridRect{1, 2, 3, 5}}));
  // A current cell in the fixed column, a first cell outside: both stay at
  // the start; without range selection the selection stays too.
  std::snprintf(text, sizeof text, file, "False", 9, 0, 3);
  load_segment_table_text(t, text);
  EXPECT_EQ(t.position, (GridPosition{1, 1, 1, 1, GridRect{1, 1, 1, 1}}));
}

TEST(TableFile, FileWithoutSaveOptionsChangesNothing) {
  GridModel t = edited_table();
  load_segment_table_text(t, R"(<CONFIG><grid version="3"/></CONFIG>)");
  EXPECT_EQ(t, edited_table());
}

class DamagedFile : public ::testing::TestWithParam<std::string> {};

TEST_P(DamagedFile, IsNotAValidGridFileAndLeavesTheTable) {
  GridModel t = edited_table();
  try {
    load_segment_table_text(t, GetParam());
    FAIL() << "loaded";
  } catch (const FileError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Not a valid grid file", 0), 0u) << e.what();
  }
  EXPECT_EQ(t, edited_table());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedFile,
    ::testing::Values("2047\n2047\n2047\n", "", "<CONFIG><grid version=\"3\">", "<CONFIG/>",
                      "<CONFIG><grid><saveoptions create=\"True\"/></grid></CONFIG>",
                      "<CONFIG><grid version=\"3\"><saveoptions create=\"True\"/>"
                      "<design rowcount=\"2000000000\"/></grid></CONFIG>",
                      "<CONFIG><grid version=\"3\"><saveoptions create=\"True\"/>"
                      "<design rowcount=\"-1\"/></grid></CONFIG>",
                      "<CONFIG><grid version=\"3\"><saveoptions create=\"True\"/>"
                      "<design rowcount=\"100000\"><columns columnsenabled=\"True\" columncount=\"900\"/>"
                      "</design></grid></CONFIG>",
                      // A well-formed start cut off in the middle, as an interrupted copy leaves it.
                      segment_table_file_text(make_segment_table()).substr(0, 2000)));

TEST(TableFile, MissingOrUnreadableFileIsAFileErrorAndLeavesTheTable) {
  test::ScratchDir scratch;
  GridModel t = edited_table();
  try {
    load_segment_table(t, "no_such_table.txt");
    FAIL() << "loaded";
  } catch (const FileError& e) {
    EXPECT_NE(std::string(e.what()).find("no_such_table.txt"), std::string::npos);
  }
  fs::create_directories("a_folder.txt");
  EXPECT_THROW(load_segment_table(t, "a_folder.txt"), FileError);
  fs::remove("a_folder.txt");
  EXPECT_EQ(t, edited_table());
}

TEST(TableFile, WaveformFileOnDiskIsRefused) {
  test::ScratchDir scratch;
  std::ofstream("wave_not_table.txt") << "2047\n4095\n0\n";
  GridModel t = make_segment_table();
  EXPECT_THROW(load_segment_table(t, "wave_not_table.txt"), FileError);
  fs::remove("wave_not_table.txt");
  EXPECT_EQ(t, make_segment_table());
}

}  // namespace
}  // namespace orx
