// The multi-segment tab: the segment table bound to its model, its buttons,
// the default table file and the Download Segments button.
#include "panel/segment_table_tab.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QMessageBox>
#include <QStyleOptionViewItem>
#include <QTimer>
#include <filesystem>
#include <iostream>
#include <optional>
#include <utility>
#include <vector>

#include "card/card_commands.h"
#include "card/card_model.h"
#include "card/multi_segment.h"
#include "card/registers.h"
#include "common/orx_error.h"
#include "panel/file_dialog_folder.h"
#include "panel/font_colour.h"
#include "panel/clock_run_controls.h"
#include "panel/error_report.h"
#include "panel/segment_grid.h"
#include "panel/sequence_preview_widget.h"
#include "panel/file_drop.h"
#include "panel/waveform_file_messages.h"
#include "ui_main_form.h"
#include "waveforms/line_conversion.h"
#include "waveforms/segment_table_file.h"
#include "waveforms/sequence_preview.h"
#include "waveforms/waveform_file.h"

namespace orx {

namespace {

namespace fs = std::filesystem;

const char* const DEFAULT_TABLE_FILE = DEFAULT_SEGMENT_TABLE_PATH;
// The Load button's refusal: the file and the reason, not the table's internal name.
QString load_failed_text(const QString& path, const QString& why) {
  return QFileInfo(path).fileName() + " could not be loaded as a segment table: " + why +
         ". The table was left as it was.";
}
// The filter the Load and Save buttons give their dialogs.
const char* const TABLE_FILE_FILTER = "Text files (*.txt *.TXT)";


}  // namespace

QString segments_result_text(int card, std::uint32_t status, std::size_t segments, std::uint64_t samples,
                             const QStringList& missing, const CardModel& model) {
  const QString who = "Card #" + QString::number(card);
  if (status == 0)
    return who + " took the sequence: " + QString::number(segments) + " segment" + (segments == 1 ? "" : "s") +
           ", " + QString::number(samples) + " samples.";
  if (status == ST_NOT_OPEN) return no_open_card_text(card) + " The sequence was not downloaded.";
  if (status == ST_DOWNLOAD_REFUSED) {
    QString why;
    if (!missing.isEmpty())
      why = "no file for " + missing.join(", ");
    else if (samples > multi_segment_max_total(model))
      why = "this " + QString::fromUtf8(model.name) + " takes at most " +
            QString::number(multi_segment_max_total(model)) + " samples";
    else
      why = "its arguments were refused";
    return who + " refused the sequence (" + why + "). It keeps its previous waveform.";
  }
  return who + " did not take the sequence (status " + QString::number(status) + "). Its memory may hold part of it.";
}

void check_download_cells(const GridModel& table, const QString& beg_val, const QString& end_val,
                          const CardModel& model) {
  for (int s = 1; s <= SEGMENT_COUNT && s * 2 - 1 < table.row_count(); ++s) {
    const int r = 2 * s - 1;
    if (table.cell(ENABLE_COL, r) != "x") continue;
    const std::string& loops = table.cell(LOOPS_COL, r);
    const std::optional<std::int32_t> v = parse_integer_word(loops);
    if (!v || *v < 0 || *v > 65535)
      throw ConvertError("Segment " + std::to_string(s) + ", Loops cell: \"" + loops +
                         "\" is not a whole number from 0 to 65535.");
  }
  // The pads are codes the card plays: a larger value would play its low bits.
  const int code_max = (1 << model.code_bits) - 1;
  for (const auto& [name, text] : {std::pair{"BegVal", beg_val}, std::pair{"EndVal", end_val}}) {
    const std::optional<std::int32_t> v = parse_integer_word(text.toStdString());
    if (!v || *v < 0 || *v > code_max)
      throw ConvertError(std::string(name) + ": \"" + text.toStdString() + "\" is not a code from 0 to " +
                         std::to_string(code_max) + ".");
  }
}

SegmentTableTab::SegmentTableTab(const FormContext& form, ClockRunControls& clock_run, QObject* parent,
                                 bool view_later)
    : QObject(parent),
      form_(form),
      clock_run_(clock_run),
      mseg_model_(new SegmentGridModel(this)),
      segment_store_(std::make_unique<SegmentStore>()) {
  connect_controls();
  if (!view_later) attach_view();
}

SegmentTableTab::~SegmentTableTab() = default;

void SegmentTableTab::attach_view() {
  if (view_attached_) return;
  view_attached_ = true;
  QTableView* grid = form_.ui.MSEG_StringGrid;
  grid->setModel(mseg_model_);
  auto* delegate = new SegmentGridDelegate(
      [this](int col, int row, QStyleOptionViewItem& option) { MSEG_StringGridPrepareCanvas(col, row, option); },
      grid);
  grid->setItemDelegate(delegate);
  grid->verticalHeader()->hide();  // no fixed columns
  grid->verticalHeader()->setDefaultSectionSize(22);
  grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  grid->horizontalHeader()->setHighlightSections(false);
  QFont title_font("Arial");
  title_font.setBold(true);
  title_font.setItalic(true);
  grid->horizontalHeader()->setFont(title_font);
  grid->setShowGrid(true);
  grid->setSelectionMode(QAbstractItemView::ContiguousSelection);
  grid->setSelectionBehavior(QAbstractItemView::SelectItems);
  grid->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                        QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked);
  grid->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  grid->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  connect(grid, &QTableView::clicked, this, [this] { MSEG_StringGridClick(); });
  connect(delegate, &QAbstractItemDelegate::closeEditor, this, [this] { MSEG_StringGridEditingDone(); });
  refresh_segment_grid_view();
}

void SegmentTableTab::connect_controls() {
  Ui::TMain_Form& ui = form_.ui;
  // The sequence goes to the selected card, whose memory sets its limits.
  ui.Sequence_Preview->follow(*mseg_model_, *ui.Loop_Count_ComboBox, *ui.BegVal_LabeledEdit,
                               *ui.EndVal_LabeledEdit, [this]() -> const CardModel& {
                                 const int card = form_.selected_card();
                                 return card == 0 ? form_.window_model() : *form_.cards.view(card).model;
                               });

  // A change of a cell is an edit until the table is next saved or loaded.
  connect(mseg_model_, &QAbstractItemModel::modelReset, this, &SegmentTableTab::note_first_edit);
  connect(mseg_model_, &QAbstractItemModel::layoutChanged, this, &SegmentTableTab::note_first_edit);
  connect(mseg_model_, &QAbstractItemModel::dataChanged, this, &SegmentTableTab::note_first_edit);

  using T = SegmentTableTab;
  connect(ui.Clear_Segs_BitBtn, &QPushButton::clicked, this, &T::Clear_Segs_BitBtnClick);
  connect(ui.Save_Segs_BitBtn, &QPushButton::clicked, this, &T::Save_Segs_BitBtnClick);
  connect(ui.Load_Segs_BitBtn, &QPushButton::clicked, this, &T::Load_Segs_BitBtnClick);
  connect(ui.Download_SEGS_BitBtn, &QPushButton::clicked, this, &T::Download_SEGS_BitBtnClick);
  accept_file_drops(ui.MSEG_StringGrid->viewport(), [this](const QString& path, QPoint at) {
    set_row_file(form_.ui.MSEG_StringGrid->indexAt(at).row(), path);
  });
  set_font_colour(ui.Download_SEGS_BitBtn, BLUE_FONT);
  set_font_colour(ui.MSeg_Notes_Label, GREEN_FONT);

  // The dialogs run their own event loops; what arrives meanwhile (timer
  // ticks, clicks) goes through its own error boundary.
  table_dialogs.open_file = [this](const QString& filter) {
    // OpenDialog1 is shared with Load File: its own filter comes back afterwards.
    const FileKind kind = filter == TABLE_FILE_FILTER ? FileKind::SegmentTable : FileKind::Waveform;
    return choose_file(form_.OpenDialog1(), kind, filter);
  };
  table_dialogs.save_file = [this](const QString& filter) {
    // The overwrite question is the handler's own.
    return choose_save_file(&form_.window, FileKind::SegmentTable, filter);
  };
  table_dialogs.confirm = [this](const QString& title, const QString& text) {
    return QMessageBox::question(&form_.window, title, text, QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
  };
  table_dialogs.message = [this](const QString& text) {
    auto* box = new QMessageBox(QMessageBox::Warning, form_.title, text, QMessageBox::Ok, &form_.window);
    box->setObjectName("Message_MessageBox");
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->show();
  };
}

// ---- the grid and the view ---------------------------------------------------------

// Shows the model's column widths and current cell in the view.
void SegmentTableTab::refresh_segment_grid_view() {
  if (!view_attached_) return;  // attach_view shows it all
  QTableView* view = form_.ui.MSEG_StringGrid;
  const GridModel& g = mseg_model_->grid();
  for (int c = 0; c < g.col_count(); ++c)
    view->setColumnWidth(c, g.col_width(c).value_or(g.default_col_width));
  const GridPosition& p = g.position;
  if (g.contains(p.col, p.row) && p.row >= g.fixed_rows && p.col >= g.fixed_cols) {
    view->setCurrentIndex(mseg_model_->index(mseg_model_->view_row(p.row), p.col));
  }
  if (g.contains(p.top_left_col, p.top_left_row) && p.top_left_row >= g.fixed_rows) {
    view->scrollTo(mseg_model_->index(mseg_model_->view_row(p.top_left_row), p.top_left_col),
                   QAbstractItemView::PositionAtTop);
  }
}

// Takes what the user changed in the view (column widths, current cell,
// selection, scroll position) into the model before it is saved.
void SegmentTableTab::capture_segment_grid_view() {
  if (!view_attached_) return;  // a view never shown has nothing of the user's
  QTableView* view = form_.ui.MSEG_StringGrid;
  mseg_model_->update([&](GridModel& g) {
    for (int c = 0; c < g.col_count(); ++c) g.set_col_width(c, view->columnWidth(c));
    const QModelIndex cur = view->currentIndex();
    if (cur.isValid()) {
      g.position.col = cur.column();
      g.position.row = mseg_model_->grid_row(cur.row());
    }
    const int left = view->columnAt(0), top = view->rowAt(0);
    if (left >= 0) g.position.top_left_col = left;
    if (top >= 0) g.position.top_left_row = mseg_model_->grid_row(top);
    const QItemSelection sel = view->selectionModel()->selection();
    if (!sel.isEmpty()) {
      const QItemSelectionRange& r = sel.first();
      g.position.selection = GridRect{r.left(), mseg_model_->grid_row(r.top()), r.right(),
                                           mseg_model_->grid_row(r.bottom())};
    } else if (cur.isValid()) {
      g.position.selection = GridRect{g.position.col, g.position.row, g.position.col, g.position.row};
    }
  });
}

void SegmentTableTab::save_segment_table_to(const std::string& path) {
  capture_segment_grid_view();
  save_segment_table(mseg_model_->grid(), path);
  remember_saved_cells();
}

void SegmentTableTab::load_segment_table_from(const std::string& path) {
  mseg_model_->update([&](GridModel& g) { load_segment_table(g, path); });
  refresh_segment_grid_view();
  remember_saved_cells();
}

namespace {
std::vector<std::string> cells_of(const GridModel& g) {
  std::vector<std::string> cells;
  cells.reserve(static_cast<std::size_t>(g.col_count() * g.row_count()) + 2);
  cells.push_back(std::to_string(g.col_count()));
  cells.push_back(std::to_string(g.row_count()));
  for (int c = 0; c < g.col_count(); ++c)
    for (int r = 0; r < g.row_count(); ++r) cells.push_back(g.cell(c, r));
  return cells;
}
}  // namespace

void SegmentTableTab::remember_saved_cells() {
  saved_cells_ = cells_of(mseg_model_->grid());
  edit_noted_ = false;
}

bool SegmentTableTab::table_edited() const { return cells_of(mseg_model_->grid()) != saved_cells_; }

void SegmentTableTab::note_first_edit() {
  if (edit_noted_ || saved_cells_.empty() || !table_edited()) return;
  edit_noted_ = true;
  form_.show_status(UNSAVED_TABLE_TEXT);
}

// ---- handlers -----------------------------------------------------------------------

void SegmentTableTab::FormCreate() {
  mseg_model_->update([](GridModel& g) { g = make_segment_table(); });
  refresh_segment_grid_view();
  remember_saved_cells();
  std::error_code ec;
  if (!fs::exists(DEFAULT_TABLE_FILE, ec)) return;
  // A damaged default file must not keep the program from starting: the table
  // keeps its defaults and the error is shown once the window is on screen.
  if (auto message = catch_errors([this] { load_segment_table_from(DEFAULT_TABLE_FILE); })) {
    form_create_error_ = std::string(DEFAULT_TABLE_FILE) + " could not be loaded (" + *message +
                         "); the table starts with its defaults.";
    QTimer::singleShot(0, this, [this] {
      form_.errors.show_error(QString::fromStdString(form_create_error_));
    });
  }
}

void SegmentTableTab::MSEG_StringGridClick() {
  form_.errors.guard([this] {
    const QModelIndex cur = form_.ui.MSEG_StringGrid->currentIndex();
    if (!cur.isValid()) return;
    const int col = cur.column(), row = mseg_model_->grid_row(cur.row());
    TableClick asked = TableClick::None;
    mseg_model_->update([&](GridModel& g) { asked = segment_table_click(g, col, row); });
    if (asked != TableClick::PickFile) return;
    const QString path = table_dialogs.open_file(WAVEFORM_FILE_FILTER);
    if (path.isEmpty()) return;
    const std::string full = QFileInfo(path).absoluteFilePath().toStdString();
    mseg_model_->update([&](GridModel& g) { set_waveform_file(g, row, full); });
  });
}

void SegmentTableTab::set_row_file(int view_row, const QString& path) {
  form_.errors.guard([&] {
    const int row = mseg_model_->grid_row(view_row);
    if (view_row < 0 || row < 1 || row > 2 * SEGMENT_COUNT) return;
    const std::string full = QFileInfo(path).absoluteFilePath().toStdString();
    mseg_model_->update([&](GridModel& g) { set_waveform_file(g, row, full); });
  });
}

void SegmentTableTab::MSEG_StringGridEditingDone() {
  form_.errors.guard([this] {
    const int col = form_.ui.MSEG_StringGrid->currentIndex().column();
    mseg_model_->update([&](GridModel& g) { segment_table_editing_done(g, col); });
  });
}

void SegmentTableTab::MSEG_StringGridPrepareCanvas(int col, int row, QStyleOptionViewItem& option) {
  (void)row;
  option.displayAlignment = (segment_cell_alignment(col) == CellAlignment::Left
                                 ? Qt::AlignLeft
                                 : Qt::AlignHCenter) |
                            Qt::AlignVCenter;
  if (col == SEG_COL && form_.ui.MSEG_StringGrid->columnWidth(col) != SEG_COLUMN_WIDTH)
    form_.ui.MSEG_StringGrid->setColumnWidth(col, SEG_COLUMN_WIDTH);
  // Cell text is Arial italic (the table's font); the segment and channel columns are bold too.
  option.font.setBold(segment_cell_bold_italic(col));
  option.font.setItalic(true);
  // Read-only columns are the model's flags (segment_cell_editable).
}

void SegmentTableTab::Clear_Segs_BitBtnClick() {
  form_.errors.guard([this] {
    mseg_model_->update([](GridModel& g) { clear_segments(g); });
  });
}

void SegmentTableTab::Save_Segs_BitBtnClick() {
  form_.errors.guard([this] {
    const QString chosen = table_dialogs.save_file(TABLE_FILE_FILTER);
    if (chosen.isEmpty()) return;
    const QString path = QFileInfo(chosen).absoluteFilePath();
    if (QFileInfo::exists(path) &&
        !table_dialogs.confirm("Approval Required.", "Overwrite " + path + "?"))
      return;
    save_segment_table_to(path.toStdString());
  });
}

void SegmentTableTab::Load_Segs_BitBtnClick() {
  form_.errors.guard([this] {
    const QString path = table_dialogs.open_file(TABLE_FILE_FILTER);
    if (path.isEmpty()) return;
    if (auto why = catch_errors([&] { load_segment_table_from(path.toStdString()); }))
      table_dialogs.message(load_failed_text(path, QString::fromStdString(*why)));
  });
}

void SegmentTableTab::Download_SEGS_BitBtnClick() {
  form_.errors.guard([this] {
    const int card = form_.selected_card();
    if (card == 0 || form_.refuse_closed_card(card)) return;
    if (!form_.cards.view(card).powered) {
      form_.show_status(powered_down_text(card) + " The sequence was not downloaded.");
      return;
    }
    // The default file always holds the table of the last download.
    save_segment_table_to(DEFAULT_TABLE_FILE);
    load_segment_table_from(DEFAULT_TABLE_FILE);

    // Also when the download stops with an error; a card stopped below then stays stopped.
    WaitCaption wait(form_.ui.Download_SEGS_BitBtn, "Download Segments", BLUE_FONT);
    clock_run_.with_playback_paused(card, [&] {
      // Cells and files that would stop the download are named before
      // anything is sent, and the message says so.
      const SegmentDownload plan = saying_nothing_was_sent([&] {
        check_download_cells(mseg_model_->grid(), form_.ui.BegVal_LabeledEdit->text(),
                             form_.ui.EndVal_LabeledEdit->text(), *form_.cards.view(card).model);
        const SegmentFileReader reader = [](const std::string& path, std::vector<std::uint16_t>& samples) {
          return read_waveform_naming_file(QString::fromStdString(path), SEGMENT_FILE_MAX_LINES,
                                           [&] { return read_segment_file(path, samples); });
        };
        return plan_segment_download(
            mseg_model_->grid(), form_.ui.Loop_Count_ComboBox->currentText().toStdString(),
            form_.ui.BegVal_LabeledEdit->text().toStdString(), form_.ui.EndVal_LabeledEdit->text().toStdString(),
            reader, *segment_store_);
      });
      std::vector<SegmentRecord> records(MAX_SEGMENTS + 1);
      QStringList missing;
      std::uint64_t total = 0;
      for (std::size_t j = 0; j < plan.segments.size(); ++j) {
        const PlannedSegment& s = plan.segments[j];
        records[j] = SegmentRecord{s.data, s.num_points, s.num_loops, s.trig_enable};
        if (!s.data) missing << "segment " + QString::number(s.table_segment);
        total += s.num_points;
      }
      // To the selected card (on a pair, the selected channel's board), channel 1. The
      // store's arrays are handed over: the card's record keeps them, not copies.
      const std::vector<SharedSamples> owners(segment_store_->slots.begin(),
                                              segment_store_->slots.begin() + plan.segments.size());
      const std::uint32_t status =
          form_.cards.download_segments(card, 1, static_cast<std::uint32_t>(plan.segments.size()), plan.pad_beg,
                                        plan.pad_end, records.data(), plan.loop_forever, owners);
      form_.show_status(segments_result_text(card, status, plan.segments.size(), total, missing,
                                             *form_.cards.view(card).model));
      if (status == 0) form_.cards.name_download_source(card, 1, "segment table");
    });
  });
}

}  // namespace orx
