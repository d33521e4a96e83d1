// Quillet: the settings program of the conduits. Runs the settings dialog
// once and ends; any arguments are ignored.
#include <QApplication>

#include "configurator/QuilletApp.h"

int main(int, char** argv) {
  // The program has no command line: Qt sees only the program name, so no
  // argument changes what it does.
  static int qtArgc = 1;
  static char* qtArgv[] = {argv[0], nullptr};
  QApplication app(qtArgc, qtArgv);
  QApplication::setApplicationName(QStringLiteral("Quillet"));
  QApplication::setApplicationVersion(QStringLiteral("1.0.0.1"));
  QApplication::setDesktopFileName(QStringLiteral("quillet"));

  CQuilletApp theApp(QCoreApplication::applicationFilePath().toStdString());
  return theApp.InitInstance() ? QApplication::exec() : 0;
}
