// The floor of a Qt Widgets program's start-up, for bench/lean.py to compare
// the program's API-mode start-up CPU with: a QApplication, one window shown
// (API mode shows its window once before hiding it), and the event loop left
// at its first turn.
#include <QApplication>
#include <QTimer>
#include <QWidget>

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QWidget window;
  window.resize(800, 620);
  window.show();
  QTimer::singleShot(0, &app, [&] {
    window.hide();
    app.quit();
  });
  return app.exec();
}
