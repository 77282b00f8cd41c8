#include "panel/file_dialog_folder.h"

#include <QFileDialog>
#include <QFileSystemModel>

namespace orx {

namespace {
void set_watching(QFileDialog& dialog, bool on) {
  for (auto* model : dialog.findChildren<QFileSystemModel*>())
    model->setOption(QFileSystemModel::DontWatchForChanges, !on);
}
}  // namespace

void stop_watching_folder(QFileDialog& dialog) { set_watching(dialog, false); }

int exec_watching_folder(QFileDialog& dialog) {
  set_watching(dialog, true);
  // The model watches a folder when it lists it: list the current one again.
  dialog.setDirectory(dialog.directory());
  const int result = dialog.exec();
  set_watching(dialog, false);
  return result;
}

}  // namespace orx
