#pragma once
// The window's file dialogs.
// - A dialog kept by the form watches its folder only while it is open. Its
//   file model would otherwise re-read the whole working directory, in a
//   thread of its own, at every change there; the working directory is where
//   command files, replies and waveform files come and go all day.
// - Every dialog offers "All files (*)" beside its own filter: a waveform in
//   a .dat or .csv file is read as well as a .txt.
// - Each kind of file (waveforms, segment tables) has its folder, remembered
//   across runs in the program's settings (QSettings, "Velmar"/"orx2500"),
//   where its dialog starts; the working directory until one is chosen.
// - The file-name completer's list closes with the dialog: left open, it
//   would take the next click in the window.
#include <QString>
#include <QStringList>

class QFileDialog;
class QWidget;

namespace orx {

// OpenDialog1's filter, for Load File and the segment table's file cells: the
// two kinds of waveform file, text and NumPy's .npy.
inline constexpr const char* WAVEFORM_FILE_FILTER = "Waveform files (*.txt *.npy)";
inline constexpr const char* ALL_FILES_FILTER = "All files (*)";

enum class FileKind { Waveform, SegmentTable };

// `own` first (the one selected), then "All files (*)".
QStringList filters_with_all_files(const QString& own);

// Where the dialog for `kind` starts: the folder of the last file chosen of
// that kind when it still exists, else the working directory.
QString start_folder(FileKind kind);
// Remembers the folder of `chosen_path` for `kind`.
void remember_folder(FileKind kind, const QString& chosen_path);

// Stops the dialog's file model from watching its folder (call once, after
// making the dialog).
void stop_watching_folder(QFileDialog& dialog);

// Runs the dialog modally with its folder watched, as a user expects of an
// open dialog; stops watching again and closes the completer's list when it
// closes. Returns exec()'s result.
int exec_watching_folder(QFileDialog& dialog);

// Runs `dialog` for a file of `kind` with `own_filter` and "All files": it
// starts in the kind's folder, the folder of the file chosen is remembered,
// the dialog's own filters come back afterwards. The chosen path, or empty
// when cancelled.
QString choose_file(QFileDialog& dialog, FileKind kind, const QString& own_filter);

// A save dialog (the caller asks about overwriting) for a file of `kind`, as
// choose_file runs an open dialog.
QString choose_save_file(QWidget* parent, FileKind kind, const QString& own_filter);

}  // namespace orx
