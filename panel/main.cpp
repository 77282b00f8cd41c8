// orx2500_gui: the instrument panel and, with any argument, the command-file
// automation server.
#include <QApplication>
#include <iostream>

#include "panel/main_form.h"
#include "panel/program_start.h"

int main(int argc, char* argv[]) {
  const bool api_mode = argc > 1;
  if (orx::choose_headless_platform(api_mode))
    std::cerr << "orx2500: no display found; running headless (QT_QPA_PLATFORM=offscreen)" << std::endl;
  QApplication app(argc, argv);
  // The close operation ends the program, whatever windows (error boxes) are left.
  app.setQuitOnLastWindowClosed(false);
  orx::ProgramStart start{QCoreApplication::applicationFilePath(), argc - 1};
  TMain_Form form(start, /*card=*/*(orx::CardCommands*)nullptr);
  QObject::connect(&form, &TMain_Form::closed, &app, &QCoreApplication::quit);
  form.show();
  return app.exec();
}
