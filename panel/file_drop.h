#pragma once
// Waveform files dragged from a file manager: dropped onto the Single Segment
// tab (its waveform view or anywhere else on it) a file loads as Load File
// loads a chosen one; dropped onto a row of the segment table it becomes that
// row's waveform file, as a click in its file cell and a choice make it.
#include <QPoint>
#include <QString>
#include <functional>

class QMimeData;
class QWidget;

namespace orx {

// The one local file a drag carries, or empty (several files, a web link, text).
QString dropped_local_file(const QMimeData* data);

// `widget` takes drops of one local file; `dropped` gets its path and the
// drop's place in `widget`.
void accept_file_drops(QWidget* widget, std::function<void(const QString& path, QPoint at)> dropped);

}  // namespace orx
