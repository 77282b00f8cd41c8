// The multi-segment tab: the segment table bound to its model, its buttons,
// the default table file and the Download Segments button.
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QMessageBox>
#include <QScopedValueRollback>
#include <QStyleOptionViewItem>
#include <QTimer>
#include <filesystem>
#include <iostream>
#include <vector>

#include "card/multi_segment.h"
#include "common/orx_error.h"
#include "panel/file_dialog_folder.h"
#include "panel/font_colour.h"
#include "panel/main_form.h"
#include "panel/segment_grid.h"
#include "panel/sequence_preview_widget.h"
#include "ui_main_form.h"
#include "waveforms/line_conversion.h"
#include "waveforms/segment_table_file.h"
#include "waveforms/sequence_preview.h"
#include "waveforms/waveform_file.h"

namespace {

namespace fs = std::filesystem;

const char* const DEFAULT_TABLE_FILE = orx::DEFAULT_SEGMENT_TABLE_PATH;
const char* const LOAD_FAILED_MESSAGE = "Failed loading MSEG_StringGrid. Wrong file type or corrupt.";
// OpenDialog1's own filter, and the one the Load and Save buttons give their dialogs.
const char* const OPEN_DIALOG_FILTER = "*.txt (*.txt)";
const char* const TABLE_FILE_FILTER = "Text files (*.txt *.TXT)";

// Runs `undo` when the scope ends, however it ends.
template <class F>
struct ScopeExit {
  F undo;
  ~ScopeExit() { undo(); }
};
template <class F>
ScopeExit(F) -> ScopeExit<F>;

}  // namespace

void TMain_Form::bind_table_diag_cal_controls() {
  mseg_model_ = new orx::SegmentGridModel(this);
  segment_store_ = std::make_unique<orx::SegmentStore>();

  QTableView* grid = ui->MSEG_StringGrid;
  grid->setModel(mseg_model_);
  auto* delegate = new orx::SegmentGridDelegate(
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
  refresh_segment_grid_view();
  ui->Sequence_Preview->follow(*mseg_model_, *ui->Loop_Count_ComboBox, *ui->BegVal_LabeledEdit,
                               *ui->EndVal_LabeledEdit);

  connect(grid, &QTableView::clicked, this, [this] { MSEG_StringGridClick(); });
  connect(delegate, &QAbstractItemDelegate::closeEditor, this, [this] { MSEG_StringGridEditingDone(); });
  connect(ui->Clear_Segs_BitBtn, &QPushButton::clicked, this, &TMain_Form::Clear_Segs_BitBtnClick);
  connect(ui->Save_Segs_BitBtn, &QPushButton::clicked, this, &TMain_Form::Save_Segs_BitBtnClick);
  connect(ui->Load_Segs_BitBtn, &QPushButton::clicked, this, &TMain_Form::Load_Segs_BitBtnClick);
  connect(ui->Download_SEGS_BitBtn, &QPushButton::clicked, this, &TMain_Form::Download_SEGS_BitBtnClick);
  connect(ui->Test_MSegments_BitBtn, &QPushButton::clicked, this, &TMain_Form::Test_MSegments_BitBtnClick);
  orx::set_font_colour(ui->Download_SEGS_BitBtn, orx::BLUE_FONT);
  orx::set_font_colour(ui->MSeg_Notes_Label, orx::GREEN_FONT);

  // The dialogs' own event loops deliver timer ticks and clicks; those are
  // handlers with boundaries of their own, so the depth of the boundary is
  // rolled back to the outermost while a dialog is open.
  table_dialogs.open_file = [this](const QString& filter) {
    QScopedValueRollback<int> outermost(guard_depth_, 0);
    // OpenDialog1 is shared with Load File: its own filter comes back afterwards.
    const QStringList own_filters = OpenDialog1->nameFilters();
    OpenDialog1->setNameFilter(filter);
    const bool chosen = orx::exec_watching_folder(*OpenDialog1) == QDialog::Accepted;
    OpenDialog1->setNameFilters(own_filters);
    const QStringList files = chosen ? OpenDialog1->selectedFiles() : QStringList();
    return files.isEmpty() ? QString() : files.first();
  };
  table_dialogs.save_file = [this](const QString& filter) {
    QScopedValueRollback<int> outermost(guard_depth_, 0);
    // The overwrite question is the handler's own.
    return QFileDialog::getSaveFileName(this, QString(), QString(), filter, nullptr,
                                        QFileDialog::DontConfirmOverwrite);
  };
  table_dialogs.confirm = [this](const QString& title, const QString& text) {
    QScopedValueRollback<int> outermost(guard_depth_, 0);
    return QMessageBox::question(this, title, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
  };
  table_dialogs.message = [this](const QString& text) {
    auto* box = new QMessageBox(QMessageBox::Warning, QFileInfo(start_.executable_path).fileName(), text,
                                QMessageBox::Ok, this);
    box->setObjectName("Message_MessageBox");
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->show();
  };

  bind_diagnostics_controls();
  bind_calibration_editor_controls();
}

// ---- the grid and the view ---------------------------------------------------------

// Shows the model's column widths and current cell in the view.
void TMain_Form::refresh_segment_grid_view() {
  QTableView* view = ui->MSEG_StringGrid;
  const orx::GridModel& g = mseg_model_->grid();
  for (int c = 0; c < g.col_count(); ++c)
    view->setColumnWidth(c, g.col_width(c).value_or(g.default_col_width));
  const orx::GridPosition& p = g.position;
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
void TMain_Form::capture_segment_grid_view() {
  QTableView* view = ui->MSEG_StringGrid;
  mseg_model_->update([&](orx::GridModel& g) {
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
      g.position.selection = orx::GridRect{r.left(), mseg_model_->grid_row(r.top()), r.right(),
                                           mseg_model_->grid_row(r.bottom())};
    } else if (cur.isValid()) {
      g.position.selection = orx::GridRect{g.position.col, g.position.row, g.position.col, g.position.row};
    }
  });
}

void TMain_Form::save_segment_table_to(const std::string& path) {
  capture_segment_grid_view();
  orx::save_segment_table(mseg_model_->grid(), path);
}

void TMain_Form::load_segment_table_from(const std::string& path) {
  mseg_model_->update([&](orx::GridModel& g) { orx::load_segment_table(g, path); });
  refresh_segment_grid_view();
}

// ---- handlers -----------------------------------------------------------------------

void TMain_Form::FormCreate() {
  mseg_model_->update([](orx::GridModel& g) { g = orx::make_segment_table(); });
  refresh_segment_grid_view();
  std::error_code ec;
  if (!fs::exists(DEFAULT_TABLE_FILE, ec)) return;
  // A damaged default file must not keep the program from starting: the table
  // keeps its defaults and the error is shown once the window is on screen.
  if (auto message = orx::catch_errors([this] { load_segment_table_from(DEFAULT_TABLE_FILE); })) {
    form_create_error_ = *message;
    QTimer::singleShot(0, this, [this] {
      show_error(QString::fromStdString(form_create_error_));
    });
  }
}

void TMain_Form::MSEG_StringGridClick() {
  guarded([this] {
    const QModelIndex cur = ui->MSEG_StringGrid->currentIndex();
    if (!cur.isValid()) return;
    const int col = cur.column(), row = mseg_model_->grid_row(cur.row());
    orx::TableClick asked = orx::TableClick::None;
    mseg_model_->update([&](orx::GridModel& g) { asked = orx::segment_table_click(g, col, row); });
    if (asked != orx::TableClick::PickFile) return;
    const QString path = table_dialogs.open_file(OPEN_DIALOG_FILTER);
    if (path.isEmpty()) return;
    const std::string full = QFileInfo(path).absoluteFilePath().toStdString();
    mseg_model_->update([&](orx::GridModel& g) { orx::set_waveform_file(g, row, full); });
  });
}

void TMain_Form::MSEG_StringGridEditingDone() {
  guarded([this] {
    const int col = ui->MSEG_StringGrid->currentIndex().column();
    mseg_model_->update([&](orx::GridModel& g) { orx::segment_table_editing_done(g, col); });
  });
}

void TMain_Form::MSEG_StringGridPrepareCanvas(int col, int row, QStyleOptionViewItem& option) {
  (void)row;
  option.displayAlignment = (orx::segment_cell_alignment(col) == orx::CellAlignment::Left
                                 ? Qt::AlignLeft
                                 : Qt::AlignHCenter) |
                            Qt::AlignVCenter;
  if (col == orx::SEG_COL && ui->MSEG_StringGrid->columnWidth(col) != orx::SEG_COLUMN_WIDTH)
    ui->MSEG_StringGrid->setColumnWidth(col, orx::SEG_COLUMN_WIDTH);
  // Cell text is Arial italic (the table's font); the segment and channel columns are bold too.
  option.font.setBold(orx::segment_cell_bold_italic(col));
  option.font.setItalic(true);
  // Read-only columns are the model's flags (segment_cell_editable).
}

void TMain_Form::Clear_Segs_BitBtnClick() {
  guarded([this] { mseg_model_->update([](orx::GridModel& g) { orx::clear_segments(g); }); });
}

void TMain_Form::Save_Segs_BitBtnClick() {
  guarded([this] {
    const QString chosen = table_dialogs.save_file(TABLE_FILE_FILTER);
    if (chosen.isEmpty()) return;
    const QString path = QFileInfo(chosen).absoluteFilePath();
    if (QFileInfo::exists(path) &&
        !table_dialogs.confirm("Approval Required.", "Overwrite " + path + "?"))
      return;
    save_segment_table_to(path.toStdString());
  });
}

void TMain_Form::Load_Segs_BitBtnClick() {
  guarded([this] {
    const QString path = table_dialogs.open_file(TABLE_FILE_FILTER);
    if (path.isEmpty()) return;
    if (orx::catch_errors([&] { load_segment_table_from(path.toStdString()); }))
      table_dialogs.message(LOAD_FAILED_MESSAGE);
  });
}

void TMain_Form::Download_SEGS_BitBtnClick() {
  guarded([this] {
    const int card = selected_card();
    if (card == 0) return;
    // The default file always holds the table of the last download.
    save_segment_table_to(DEFAULT_TABLE_FILE);
    load_segment_table_from(DEFAULT_TABLE_FILE);

    QPushButton* button = ui->Download_SEGS_BitBtn;
    button->setText("WAIT");
    orx::set_font_colour(button, orx::RED_FONT);
    button->repaint();
    // Also when the download stops with an error; a card stopped below then stays stopped.
    ScopeExit restore{[button] {
      button->setText("Download Segments");
      orx::set_font_colour(button, orx::BLUE_FONT);
    }};

    bool restart = false;
    if (run_caption() == "STOP") {
      RUN_BitBtnClick();
      restart = true;
    }
    const orx::SegmentDownload plan = orx::plan_segment_download(
        mseg_model_->grid(), ui->Loop_Count_ComboBox->currentText().toStdString(),
        ui->BegVal_LabeledEdit->text().toStdString(), ui->EndVal_LabeledEdit->text().toStdString(),
        orx::read_segment_file, *segment_store_);
    std::vector<orx::SegmentRecord> records(orx::MAX_SEGMENTS + 1);
    for (std::size_t j = 0; j < plan.segments.size(); ++j) {
      const orx::PlannedSegment& s = plan.segments[j];
      records[j] = orx::SegmentRecord{s.data, s.num_points, s.num_loops, s.trig_enable};
    }
    // The sequence always goes to card 1, channel 1; the status is not looked at.
    orx::Orx2500_CreateSegments(1, 1, static_cast<std::uint32_t>(plan.segments.size()), plan.pad_beg,
                                plan.pad_end, records.data(), plan.loop_forever);
    if (restart) RUN_BitBtnClick();
  });
}

void TMain_Form::Test_MSegments_BitBtnClick() {
  guarded([this] {
    const bool loop_forever =
        orx::convert_integer_word(ui->Loop_Count_ComboBox->currentText().toStdString()) == 0;
    orx::Test_MSegments_BitBtn(loop_forever);
  });
}
