// Quillet: the settings program of the conduits. Runs the settings dialog
// once and ends. It takes no command line of its own: --help and --version
// are answered without opening a window, and any other argument is a usage
// error (status 2), so a mistyped option never opens the dialog unasked.
#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "configurator/QuilletApp.h"
#include "configurator/Version.h"

namespace {

constexpr const char* kHelp =
    "usage: Quillet [--help | --version]\n"
    "\n"
    "The settings program of the Quillet HotSync conduits: shows the settings\n"
    "dialog once and writes what it holds to Quillet.INI in the Windows directory\n"
    "($QUILLET_WINDIR, else ${XDG_CONFIG_HOME:-~/.config}/quillet) when closed with\n"
    "OK. Both conduits read that file at every HotSync. It needs a display (X11 or\n"
    "Wayland); without one, edit the [GROUPWISE] section of the file by hand (see\n"
    "quillet.ini(5)).\n";

bool HasDisplay() {
  for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
    if (const char* x = std::getenv(v); x && *x) return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kHelp, stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("Quillet %s\n", QUILLET_FILE_VERSION);
      return 0;
    }
  }
  if (argc > 1) {
    std::fprintf(stderr, "Quillet: unknown argument '%s'\nTry 'Quillet --help'.\n", argv[1]);
    return 2;
  }
  if (!HasDisplay()) {
    std::fprintf(stderr,
                 "Quillet: no display to show the settings dialog on (neither DISPLAY nor WAYLAND_DISPLAY "
                 "is set).\nRun it inside a desktop session, or edit the [GROUPWISE] section of quillet.ini "
                 "by hand (Quillet --help, quillet.ini(5)).\n");
    return 1;
  }
  // Qt sees only the program name, so no argument changes what it does.
  static int qtArgc = 1;
  static char* qtArgv[] = {argv[0], nullptr};
  QApplication app(qtArgc, qtArgv);
  QApplication::setApplicationName(QStringLiteral("Quillet"));
  QApplication::setApplicationVersion(QStringLiteral(QUILLET_FILE_VERSION));
  QApplication::setDesktopFileName(QStringLiteral("quillet"));

  CQuilletApp theApp(QCoreApplication::applicationFilePath().toStdString());
  return theApp.InitInstance() ? QApplication::exec() : 0;
}
