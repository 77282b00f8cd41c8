#include "panel/file_dialog_folder.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QSettings>

namespace orx {

namespace {

void set_watching(QFileDialog& dialog, bool on) {
  for (auto* model : dialog.findChildren<QFileSystemModel*>())
    model->setOption(QFileSystemModel::DontWatchForChanges, !on);
}

void close_completer_lists(QFileDialog& dialog) {
  for (QCompleter* completer : dialog.findChildren<QCompleter*>())
    if (completer->popup()) completer->popup()->hide();
}

QString settings_key(FileKind kind) {
  return kind == FileKind::Waveform ? "folders/waveform_files" : "folders/segment_tables";
}

QSettings program_settings() { return QSettings("Velmar", "orx2500"); }

}  // namespace

QStringList filters_with_all_files(const QString& own) { return {own, ALL_FILES_FILTER}; }

QString start_folder(FileKind kind) {
  const QString folder = program_settings().value(settings_key(kind)).toString();
  if (!folder.isEmpty() && QFileInfo(folder).isDir()) return folder;
  return QDir::currentPath();
}

void remember_folder(FileKind kind, const QString& chosen_path) {
  if (chosen_path.isEmpty()) return;
  QSettings settings = program_settings();
  settings.setValue(settings_key(kind), QFileInfo(chosen_path).absolutePath());
}

void stop_watching_folder(QFileDialog& dialog) { set_watching(dialog, false); }

int exec_watching_folder(QFileDialog& dialog) {
  set_watching(dialog, true);
  // The model watches a folder when it lists it: list the current one again.
  dialog.setDirectory(dialog.directory());
  const int result = dialog.exec();
  close_completer_lists(dialog);
  set_watching(dialog, false);
  return result;
}

QString choose_file(QFileDialog& dialog, FileKind kind, const QString& own_filter) {
  const QStringList own_filters = dialog.nameFilters();
  dialog.setNameFilters(filters_with_all_files(own_filter));
  dialog.selectNameFilter(own_filter);
  dialog.setDirectory(start_folder(kind));
  const bool chosen = exec_watching_folder(dialog) == QDialog::Accepted;
  dialog.setNameFilters(own_filters);
  const QStringList files = chosen ? dialog.selectedFiles() : QStringList();
  if (files.isEmpty()) return {};
  remember_folder(kind, files.first());
  return files.first();
}

QString choose_save_file(QWidget* parent, FileKind kind, const QString& own_filter) {
  QFileDialog dialog(parent);
  dialog.setObjectName("SaveDialog1");
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setOption(QFileDialog::DontConfirmOverwrite);
  return choose_file(dialog, kind, own_filter);
}

}  // namespace orx
