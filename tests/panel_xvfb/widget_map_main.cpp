// orx_widget_map: where the window's controls are, by object name, for tools
// that drive the real program with real input events (the window test under
// Xvfb, scripts/screenshots.sh). The window is built as the program builds it,
// laid out by the same Qt and style on the same display but never mapped, and
// each named control printed as
//   <objectName> <centre x> <centre y> <width> <height>
// in pixels from the window's top-left corner. Tabs are printed as
// "tab:<page objectName>" as the window starts (with its hidden tabs hidden)
// and "tab+:<page objectName>" with every tab revealed.
#include <QApplication>
#include <QTabBar>
#include <QTabWidget>
#include <cstdio>

#include "panel/main_form.h"
#include "tests/automation/recording_commands.h"

namespace {

void print(const char* prefix, const QString& name, const QRect& r) {
  std::printf("%s%s %d %d %d %d\n", prefix, name.toUtf8().constData(), r.center().x(), r.center().y(), r.width(),
              r.height());
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  orx::test::RecordingCommands commands;
  // A program name without "orx2500": the first show does no start-up work.
  TMain_Form form(orx::ProgramStart{"/opt/velmar/awg", 0}, commands);
  form.setAttribute(Qt::WA_DontShowOnScreen);
  form.show();
  for (int i = 0; i < 20; ++i) QApplication::processEvents();

  for (QWidget* w : form.findChildren<QWidget*>()) {
    if (w->objectName().isEmpty() || w->objectName().startsWith("qt_")) continue;
    print("", w->objectName(), QRect(w->mapTo(&form, QPoint(0, 0)), w->size()));
  }
  auto* pages = form.findChild<QTabWidget*>("PageControl1");
  if (!pages) return 1;
  const auto print_tabs = [&](const char* prefix) {
    for (int i = 0; i < pages->count(); ++i) {
      if (!pages->isTabVisible(i)) continue;
      const QRect r = pages->tabBar()->tabRect(i);
      print(prefix, pages->widget(i)->objectName(),
            QRect(pages->tabBar()->mapTo(&form, r.topLeft()), r.size()));
    }
  };
  print_tabs("tab:");
  for (int i = 0; i < pages->count(); ++i) pages->setTabVisible(i, true);
  for (int i = 0; i < 20; ++i) QApplication::processEvents();
  print_tabs("tab+:");
  return 0;
}
