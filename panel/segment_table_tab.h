#pragma once
// The Multi-Segment tab: the segment table bound to its model, the table's
// buttons, the default table file and the Download Segments button. Every
// control of the tab's own role lives here (the RUN / Soft Trigger twins and
// the channel buttons belong to the run strip and to board selection).
#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "panel/form_context.h"

class QStyleOptionViewItem;

namespace orx {

class ClockRunControls;
class SegmentGridModel;
struct SegmentStore;

// The default segment table: loaded at start, saved by Close and by every download.
inline constexpr const char* DEFAULT_SEGMENT_TABLE_PATH = "MSeg_Default.txt";
// The status line at the table's first edit since it was loaded or saved.
inline constexpr const char* UNSAVED_TABLE_TEXT =
    "The segment table has edits that are not saved: Close keeps them in MSeg_Default.txt, Save in a file "
    "of your own; any other way out leaves MSeg_Default.txt as it was.";

struct CardModel;
class GridModel;

// What the status line says after Download Segments: what the card took, or
// the true reason it took nothing (`missing`: the enabled segments without a file).
QString segments_result_text(int card, std::uint32_t status, std::size_t segments, std::uint64_t samples,
                             const QStringList& missing, const CardModel& model);

// Throws ConvertError naming the table cell or field that would stop the
// download or play other than typed: a Loops cell of an enabled segment that
// is no whole number from 0 to 65535, a BegVal or EndVal that is no code of
// the card (0 to 4095 on a 12-bit card).
void check_download_cells(const GridModel& table, const QString& beg_val, const QString& end_val,
                          const CardModel& model);

class SegmentTableTab : public QObject {
  Q_OBJECT

 public:
  // `view_later`: the table's view (MSEG_StringGrid) gets the model only at
  // attach_view, when the window is first shown: a view laid out for its
  // model measures its header titles, so a font is looked up for them.
  SegmentTableTab(const FormContext& form, ClockRunControls& clock_run, QObject* parent = nullptr,
                  bool view_later = false);
  ~SegmentTableTab() override;

  // The view shows the table (what FormCreate loaded, the places it keeps).
  void attach_view();

  // Form creation's part: the table's defaults, then "MSeg_Default.txt" when
  // it exists. A damaged default file is reported once the window shows.
  void FormCreate();

  // ---- handlers ----
  // `path` becomes the file of the table row shown at view row `view_row`
  // (a file dropped there); rows outside the segment rows take nothing.
  void set_row_file(int view_row, const QString& path);
  void MSEG_StringGridClick();
  void MSEG_StringGridEditingDone();
  void MSEG_StringGridPrepareCanvas(int col, int row, QStyleOptionViewItem& option);
  void Clear_Segs_BitBtnClick();
  void Save_Segs_BitBtnClick();
  void Load_Segs_BitBtnClick();
  void Download_SEGS_BitBtnClick();

  // ---- actions ----
  // The two table operations (always design, position and content). Saving
  // replaces the file atomically; both throw FileError on failure.
  void save_segment_table_to(const std::string& path);
  void load_segment_table_from(const std::string& path);
  SegmentGridModel& segment_grid() { return *mseg_model_; }
  // A cell differs from the table as it was last loaded or saved.
  bool table_edited() const;
  // The window segment store of the last download (reserved for the run).
  const SegmentStore& segment_store() const { return *segment_store_; }

  // The dialogs these handlers open. Each defaults to the real dialog; tests
  // put their own answers here.
  struct TableDialogs {
    // OpenDialog1 / SaveDialog1 with a Qt filter: the chosen full path, or ""
    // when the user cancels.
    std::function<QString(const QString& filter)> open_file;
    std::function<QString(const QString& filter)> save_file;
    // A Yes/No confirmation box; true for Yes.
    std::function<bool(const QString& title, const QString& text)> confirm;
    // A message box that does not block the event loop.
    std::function<void(const QString& text)> message;
  } table_dialogs;

 private:
  void connect_controls();
  void refresh_segment_grid_view();
  void capture_segment_grid_view();
  bool view_attached_ = false;

  FormContext form_;
  ClockRunControls& clock_run_;
  SegmentGridModel* mseg_model_;
  std::unique_ptr<SegmentStore> segment_store_;
  // Called after every change of the model: the first edit since the last
  // load or save puts a note on the status line. Only the Close button saves
  // the table, and nothing asks a question on the way out: a close by the
  // close box, the tray, "unload_api" or a signal must never wait for a person.
  void note_first_edit();
  void remember_saved_cells();

  std::string form_create_error_;
  std::vector<std::string> saved_cells_;
  bool edit_noted_ = false;
};

}  // namespace orx
