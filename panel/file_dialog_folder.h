#pragma once
// A file dialog kept by the form watches its folder only while it is open.
// Its file model would otherwise re-read the whole working directory, in a
// thread of its own, at every change there; the working directory is where
// command files, replies and waveform files come and go all day.
class QFileDialog;

namespace orx {

// OpenDialog1's filter, for Load File and the segment table's file cells: the
// two kinds of waveform file, text and NumPy's .npy.
inline constexpr const char* WAVEFORM_FILE_FILTER = "Waveform files (*.txt *.npy)";

// Stops the dialog's file model from watching its folder (call once, after
// making the dialog).
void stop_watching_folder(QFileDialog& dialog);

// Runs the dialog modally with its folder watched, as a user expects of an
// open dialog; stops watching again when it closes. Returns exec()'s result.
int exec_watching_folder(QFileDialog& dialog);

}  // namespace orx
