// The multi-segment tab on simulated cards: the table's defaults and editing
// rules through the view, its files, and Download Segments end to end.
#include <gtest/gtest.h>

#include <QDir>

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <cmath>

#include "card/multi_segment.h"
#include "panel/sequence_preview_widget.h"
#include "tests/panel/sim_window_fixture.h"
#include "tests/support/file_size_limit.h"
#include "waveforms/segment_table_file.h"

namespace orx {
namespace {

namespace fs = std::filesystem;
using test::read_text;
using test::write_file;

class SegmentTab : public test::SimWindow {
 protected:
  QTableView* view() { return child<QTableView>("MSEG_StringGrid"); }

  // The view's index of table cell (col, row).
  QModelIndex at(int col, int row) {
    const auto& m = form->segment_table().segment_grid();
    return m.index(m.view_row(row), col);
  }

  // A click as the user makes it: the mouse on the cell.
  void click(int col, int row) {
    form->findChild<QWidget*>("PageControl1");
    view()->scrollTo(at(col, row));
    QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, view()->visualRect(at(col, row)).center());
    settle();
  }

  std::string cell(int col, int row) { return grid().cell(col, row); }

  // A waveform file of `n` samples: value i * step + base, each below 4096.
  static std::vector<std::uint16_t> write_wave(const std::string& name, int n, int base, int step) {
    std::vector<std::uint16_t> samples;
    std::string text;
    for (int i = 0; i < n; ++i) {
      samples.push_back(static_cast<std::uint16_t>((base + i * step) % 4096));
      text += std::to_string(samples.back()) + "\n";
    }
    write_file(name, text);
    return samples;
  }

  void set_cell(int col, int row, const std::string& text) {
    form->segment_table().segment_grid().setData(at(col, row), QString::fromStdString(text), Qt::EditRole);
  }
};

TEST_F(SegmentTab, FirstStartWithoutDefaultFileShowsTheDefaultTable) {
  make_form();
  ASSERT_EQ(grid().col_count(), 6);
  ASSERT_EQ(grid().row_count(), 15);
  EXPECT_EQ(cell(0, 0), "Seg");
  for (int s = 1; s <= 7; ++s) {
    EXPECT_EQ(cell(0, 2 * s - 1), std::to_string(s));
    EXPECT_EQ(cell(1, 2 * s - 1), "a");
    EXPECT_EQ(cell(0, 2 * s), " ");
    EXPECT_EQ(cell(1, 2 * s), "b");
  }
  for (int r = 1; r <= 14; ++r) {
    EXPECT_EQ(cell(2, r), "");
    EXPECT_EQ(cell(3, r), "");
    EXPECT_EQ(cell(4, r), r <= 2 ? "-" : "");
    EXPECT_EQ(cell(5, r), "1");
  }
  // Titles, widths and the one editable column, as the view shows them.
  const char* titles[] = {"Seg", "Ch", "Enable", "Waveform File   (example: C:\\temp\\wfm1.txt)", "Trig?",
                          "Loop Cnt (0=inf)"};
  const int widths[] = {40, 35, 58, 400, 56, 110};
  // The file's title names a path of another platform; the header one of this platform.
  EXPECT_EQ(shown_column_title(titles[3]), "Waveform File   (example: " + QDir::tempPath() + "/wfm1.txt)");
  auto* model = view()->model();
  EXPECT_EQ(model->rowCount(), 14);
  for (int c = 0; c < 6; ++c) {
    EXPECT_EQ(model->headerData(c, Qt::Horizontal).toString(), shown_column_title(titles[c]));
    EXPECT_EQ(view()->columnWidth(c), widths[c]) << c;
    EXPECT_EQ(bool(model->flags(at(c, 3)) & Qt::ItemIsEditable), c == 5) << c;
  }
  EXPECT_FALSE(fs::exists("MSeg_Default.txt"));
}

TEST_F(SegmentTab, PaintingRulesAlignAndEmbolden) {
  make_form();
  view()->setColumnWidth(0, 90);
  for (int c = 0; c < 6; ++c) {
    QStyleOptionViewItem option;
    option.font = view()->font();
    form->segment_table().MSEG_StringGridPrepareCanvas(c, 3, option);
    EXPECT_EQ(bool(option.displayAlignment & Qt::AlignLeft), c == 3) << c;
    EXPECT_EQ(bool(option.displayAlignment & Qt::AlignHCenter), c != 3) << c;
    EXPECT_EQ(option.font.bold(), c <= 1) << c;
    EXPECT_TRUE(option.font.italic()) << c;
  }
  EXPECT_EQ(view()->columnWidth(0), 40);  // set back at every paint
  EXPECT_TRUE(view()->horizontalHeader()->font().bold());
  EXPECT_TRUE(view()->horizontalHeader()->font().italic());
}

struct ClickCase {
  int col, row;
  std::vector<std::pair<int, std::string>> after_one;  // (row, text) in the column after one click
};

class TableClick : public SegmentTab, public ::testing::WithParamInterface<ClickCase> {};

TEST_P(TableClick, TogglesBothRowsOfThePairAndBackAgain) {
  make_form();
  const ClickCase& c = GetParam();
  const GridModel before = grid();
  click(c.col, c.row);
  GridModel expected = before;
  for (const auto& [row, text] : c.after_one) expected.set_cell(c.col, row, text);
  EXPECT_EQ(grid().position, before.position);  // only cells are compared below
  for (int r = 0; r < 15; ++r) EXPECT_EQ(cell(c.col, r), expected.cell(c.col, r)) << r;
  click(c.col, c.row);
  for (int r = 0; r < 15; ++r) EXPECT_EQ(cell(c.col, r), before.cell(c.col, r)) << r;
  EXPECT_TRUE(filters.isEmpty());  // no file dialog for marks
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TableClick,
    ::testing::Values(ClickCase{2, 6, {{5, "x"}, {6, "x"}}}, ClickCase{2, 1, {{1, "x"}, {2, "x"}}},
                      ClickCase{4, 13, {{13, "x"}, {14, "x"}}}, ClickCase{4, 4, {{3, "x"}, {4, "x"}}},
                      ClickCase{4, 1, {}}, ClickCase{4, 2, {}}, ClickCase{0, 5, {}}, ClickCase{5, 5, {}}));

TEST_F(SegmentTab, FileCellPicksAFileForItsRowOnly) {
  make_form();
  write_file("wave.txt", "1\n");
  open_answers = {QString::fromStdString(fs::absolute("wave.txt").string()), ""};
  click(3, 4);
  EXPECT_EQ(filters, QStringList{"Waveform files (*.txt *.npy)"});
  EXPECT_EQ(cell(3, 4), fs::absolute("wave.txt").string());
  EXPECT_EQ(cell(3, 3), "");
  EXPECT_EQ(cell(3, 5), "");
  // Cancelling the dialog leaves the cell as it is.
  click(3, 4);
  EXPECT_EQ(cell(3, 4), fs::absolute("wave.txt").string());
}

TEST_F(SegmentTab, TypedLoopCountIsCopiedToTheBRowWhenTheEditEnds) {
  make_form();
  view()->setCurrentIndex(at(5, 3));
  view()->edit(at(5, 3));
  settle();
  auto* editor = view()->viewport()->findChild<QLineEdit*>();
  ASSERT_NE(editor, nullptr);
  editor->selectAll();
  QTest::keyClicks(editor, "5");
  QTest::keyClick(editor, Qt::Key_Return);
  settle();
  EXPECT_EQ(cell(5, 3), "5");
  EXPECT_EQ(cell(5, 4), "5");
  EXPECT_EQ(cell(5, 5), "1");
  EXPECT_EQ(cell(5, 2), "1");
}

void expect_cells(const GridModel& got, const GridModel& want) {
  ASSERT_EQ(got.col_count(), want.col_count());
  ASSERT_EQ(got.row_count(), want.row_count());
  for (int c = 0; c < want.col_count(); ++c)
    for (int r = 0; r < want.row_count(); ++r) EXPECT_EQ(got.cell(c, r), want.cell(c, r)) << c << "," << r;
}

TEST_F(SegmentTab, ClearResetsTheSegmentRowsAndKeepsColumnsZeroAndOne) {
  make_form();
  click(2, 3);
  click(4, 5);
  set_cell(3, 7, "/tmp/w.txt");
  set_cell(5, 9, "12");
  set_cell(1, 9, "q");
  // Nothing is asked: the button clears.
  child<QPushButton>("Clear_Segs_BitBtn")->click();
  EXPECT_TRUE(confirmations.isEmpty());
  GridModel want = make_segment_table();
  want.set_cell(1, 9, "q");
  expect_cells(grid(), want);
}

// ---- Save and Load -----------------------------------------------------------------

// Only Close saves the table; the close box asks nothing and leaves
// "MSeg_Default.txt" as it was, whatever the table holds. The first real edit
// says so on the status line; a click that changes no cell is no edit.
TEST_F(SegmentTab, TheCloseBoxAsksNothingAndTheFirstEditIsNoted) {
  make_form();
  QLabel* status = child<QLabel>("Status_Label");
  status->clear();
  click(0, 3);  // a "Seg" cell: nothing changes
  EXPECT_FALSE(form->segment_table().table_edited());
  EXPECT_EQ(status->text(), "");
  set_cell(5, 3, "9");
  EXPECT_TRUE(form->segment_table().table_edited());
  EXPECT_EQ(status->text(), UNSAVED_TABLE_TEXT);
  status->clear();
  set_cell(5, 5, "8");  // noted once per edit spell
  EXPECT_EQ(status->text(), "");
  set_cell(5, 5, "1");
  set_cell(5, 3, "1");
  EXPECT_FALSE(form->segment_table().table_edited());  // back as loaded
  form->close();
  EXPECT_TRUE(confirmations.isEmpty());
  EXPECT_FALSE(fs::exists("MSeg_Default.txt"));
  make_form();
  set_cell(5, 3, "9");
  form->close();
  EXPECT_TRUE(confirmations.isEmpty());
  EXPECT_FALSE(fs::exists("MSeg_Default.txt"));
}

TEST_F(SegmentTab, SaveWritesTheTableAndAsksBeforeOverwriting) {
  make_form();
  click(2, 5);
  set_cell(5, 5, "7");
  const std::string path = fs::absolute("table.txt").string();

  // Cancelled dialog: nothing saved, nothing asked.
  save_answers = {""};
  child<QPushButton>("Save_Segs_BitBtn")->click();
  EXPECT_FALSE(fs::exists(path));
  EXPECT_TRUE(confirmations.isEmpty());
  EXPECT_EQ(filters, QStringList{"Text files (*.txt *.TXT)"});

  // A new file: saved without a question.
  save_answers = {QString::fromStdString(path)};
  child<QPushButton>("Save_Segs_BitBtn")->click();
  EXPECT_TRUE(confirmations.isEmpty());
  GridModel loaded = make_segment_table();
  load_segment_table(loaded, path);
  expect_cells(loaded, grid());

  // An existing file and the answer No: the file stays as it was.
  write_file(path, "keep me");
  confirm_answer = false;
  save_answers = {QString::fromStdString(path)};
  child<QPushButton>("Save_Segs_BitBtn")->click();
  ASSERT_EQ(confirmations.size(), 1);
  EXPECT_EQ(confirmations[0], QString::fromStdString("Approval Required.|Overwrite " + path + "?"));
  EXPECT_EQ(read_text(path), "keep me");

  // Yes: replaced.
  confirm_answer = true;
  save_answers = {QString::fromStdString(path)};
  child<QPushButton>("Save_Segs_BitBtn")->click();
  EXPECT_EQ(confirmations.size(), 2);
  EXPECT_EQ(read_text(path), segment_table_file_text(grid()));
  EXPECT_TRUE(errors().isEmpty());
}

TEST_F(SegmentTab, LoadingAWaveformFileShowsTheFailureMessageAndKeepsTheTable) {
  make_form();
  click(2, 3);
  const GridModel before = grid();
  write_wave("wave.txt", 16, 0, 1);
  for (const char* name : {"wave.txt", "missing.txt"}) {
    messages.clear();
    open_answers = {QString::fromStdString(fs::absolute(name).string())};
    child<QPushButton>("Load_Segs_BitBtn")->click();
    ASSERT_EQ(messages.size(), 1) << name;
    EXPECT_TRUE(messages[0].startsWith(QString(name) + " could not be loaded as a segment table: "))
        << messages[0].toStdString();
    EXPECT_TRUE(messages[0].endsWith("The table was left as it was.")) << messages[0].toStdString();
    expect_cells(grid(), before);
  }
  EXPECT_EQ(filters.last(), "Text files (*.txt *.TXT)");
  EXPECT_TRUE(errors().isEmpty());
  // Cancelled: nothing happens.
  messages.clear();
  open_answers = {""};
  child<QPushButton>("Load_Segs_BitBtn")->click();
  EXPECT_TRUE(messages.isEmpty());
}

TEST_F(SegmentTab, LoadReplacesTheTableAndSkipsCellsOutsideIt) {
  make_form();
  GridModel other = make_segment_table();
  other.set_cell(2, 7, "x");
  other.set_cell(2, 8, "x");
  other.set_cell(3, 7, "/data/w7.txt");
  other.set_cell(5, 7, "9");
  std::string text = segment_table_file_text(other);
  // One more cell entry naming row 20.
  const std::string count_key = "cellcount=\"";
  const auto at_count = text.find(count_key);
  ASSERT_NE(at_count, std::string::npos);
  const auto count_end = text.find('"', at_count + count_key.size());
  const int count = std::stoi(text.substr(at_count + count_key.size(), count_end - at_count - count_key.size()));
  text.replace(at_count + count_key.size(), count_end - at_count - count_key.size(), std::to_string(count + 1));
  const auto cells_end = text.find("</cells>");
  ASSERT_NE(cells_end, std::string::npos);
  text.insert(cells_end, "<cell" + std::to_string(count + 1) + " column=\"3\" row=\"20\" text=\"far\"/>");
  write_file("other.txt", text);
  open_answers = {QString::fromStdString(fs::absolute("other.txt").string())};
  child<QPushButton>("Load_Segs_BitBtn")->click();
  EXPECT_TRUE(messages.isEmpty());
  expect_cells(grid(), other);
  EXPECT_EQ(view()->model()->rowCount(), 14);
}

// ---- the default file at start and at Close ------------------------------------------

TEST_F(SegmentTab, DefaultFileAtStartReplacesTheDefaults) {
  GridModel saved = make_segment_table();
  saved.set_cell(2, 11, "x");
  saved.set_cell(2, 12, "x");
  saved.set_cell(5, 11, "3");
  save_segment_table(saved, "MSeg_Default.txt");
  make_form();
  expect_cells(grid(), saved);
  EXPECT_TRUE(errors().isEmpty());
}

TEST_F(SegmentTab, DamagedDefaultFileAtStartIsReportedAndTheProgramStarts) {
  write_file("MSeg_Default.txt", "<CONFIG><grid></grid");
  TMain_Form& f = make_form();
  EXPECT_TRUE(f.isVisible());
  ASSERT_EQ(errors().size(), 1);
  EXPECT_NE(errors()[0].indexOf("Not a valid grid file"), -1) << errors()[0].toStdString();
  expect_cells(grid(), make_segment_table());
  EXPECT_EQ(read_text("MSeg_Default.txt"), "<CONFIG><grid></grid");  // not rewritten at start
}

TEST_F(SegmentTab, CloseButtonSavesTheTableShownToTheDefaultFile) {
  make_form();
  click(2, 9);
  set_cell(5, 9, "4");
  child<QPushButton>("Close_BitBtn")->click();
  settle();
  GridModel loaded = make_segment_table();
  load_segment_table(loaded, "MSeg_Default.txt");
  expect_cells(loaded, grid());
  EXPECT_EQ(loaded.cell(2, 10), "x");
  EXPECT_EQ(loaded.cell(5, 9), "4");
}

TEST_F(SegmentTab, CloseWhoseSaveFailsKeepsTheOldFileReportsAndStaysOpen) {
  make_form();
  write_file("MSeg_Default.txt", "old table");
  click(2, 9);
  {
    test::FileSizeLimit limit(256);
    ASSERT_TRUE(limit.active());
    child<QPushButton>("Close_BitBtn")->click();
  }
  settle();
  EXPECT_EQ(read_text("MSeg_Default.txt"), "old table");
  ASSERT_EQ(errors().size(), 1);
  EXPECT_NE(errors()[0].indexOf("MSeg_Default.txt"), -1) << errors()[0].toStdString();
  EXPECT_TRUE(form->isVisible());
  EXPECT_TRUE(sim->is_open(0));  // nothing closed: the user can retry
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(".")) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"MSeg_Default.txt"});
}

// ---- the sequence preview under the table ----

class SequencePlot : public SegmentTab {
 protected:
  SequencePreviewWidget* plot() { return child<SequencePreviewWidget>("Sequence_Preview"); }
  const SequencePreview& shown() {
    settle();
    return plot()->preview();
  }
  void choose_file(int row, const std::string& name) {
    open_answers.push_back(QString::fromStdString(fs::absolute(name).string()));
    click(3, row);
  }
};

TEST_F(SequencePlot, FollowsEveryChangeOfTheTablePadsAndLoopChoice) {
  make_form();
  ASSERT_EQ(shown().pieces.size(), 2u);  // nothing enabled: the pads only
  write_wave("a.txt", 300, 100, 3);
  write_wave("b.txt", 200, 50, 7);
  click(2, 3);  // segment 2 enabled
  choose_file(3, "a.txt");
  click(2, 7);  // segment 4
  choose_file(7, "b.txt");
  click(4, 7);  // segment 4 waits for a trigger
  set_cell(5, 3, "5");
  {
    const SequencePreview& p = shown();
    ASSERT_EQ(p.pieces.size(), 4u);
    EXPECT_EQ(p.pieces[1].table_segment, 2);
    EXPECT_EQ(p.pieces[1].samples, 300u);
    EXPECT_EQ(p.pieces[1].loops, 5u);
    EXPECT_FALSE(p.pieces[1].waits_for_trigger);
    EXPECT_EQ(p.pieces[2].table_segment, 4);
    EXPECT_EQ(p.pieces[2].samples, 200u);
    EXPECT_TRUE(p.pieces[2].waits_for_trigger);
    EXPECT_TRUE(p.loop_forever);  // the Loop Count choice starts at 0
    EXPECT_EQ(p.problem, "");
    EXPECT_FALSE(p.columns.empty());
    EXPECT_LE(p.columns.size(), plot()->column_budget());
  }
  const std::size_t reads = plot()->file_reads();
  child<QLineEdit>("BegVal_LabeledEdit")->setText("4095");
  child<QComboBox>("Loop_Count_ComboBox")->setCurrentIndex(1);
  EXPECT_EQ(shown().pieces.front().pad_value, 4095);
  EXPECT_FALSE(shown().loop_forever);
  EXPECT_EQ(plot()->file_reads(), reads);  // unchanged files are not read again

  child<QLineEdit>("EndVal_LabeledEdit")->setText("20x");
  EXPECT_TRUE(shown().pieces.empty());
  EXPECT_EQ(shown().problem, "EndVal: \"20x\" is not a code from 0 to 4095.");
  child<QLineEdit>("EndVal_LabeledEdit")->setText("2047");

  form->segment_table().save_segment_table_to("table.txt");
  confirm_answer = true;
  child<QPushButton>("Clear_Segs_BitBtn")->click();
  EXPECT_EQ(shown().pieces.size(), 2u);
  form->segment_table().load_segment_table_from("table.txt");
  ASSERT_EQ(shown().pieces.size(), 4u);

  // A file changed on disk is read again at the next change of the table.
  write_wave("a.txt", 400, 100, 3);
  set_cell(5, 3, "6");
  EXPECT_EQ(shown().pieces[1].samples, 400u);
  EXPECT_EQ(shown().pieces[1].loops, 6u);
}

TEST_F(SequencePlot, AnEnabledSegmentWithoutItsFileIsShownAsRefused) {
  make_form();
  click(2, 5);
  set_cell(3, 5, fs::absolute("missing.txt").string());
  const SequencePreview& p = shown();
  ASSERT_EQ(p.pieces.size(), 3u);
  EXPECT_EQ(p.pieces[1].samples, 0u);
  EXPECT_EQ(p.problem, "segment 3 has no samples (its file does not exist)");
}

}  // namespace
}  // namespace orx
