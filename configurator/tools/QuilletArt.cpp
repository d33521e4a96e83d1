// quillet-art: build helper of the settings program, never installed.
//
//   quillet-art icons DIR        writes DIR/quillet-SIZE.png for the icon sizes
//   quillet-art screenshot FILE  shows the settings dialog on the display and
//                                saves what the display shows of it as PNG
//   quillet-art about FILE       the same for the About box
//
// The screenshot reads the profile of the environment (QUILLET_WINDIR), so
// point that at a scratch folder. Exits non-zero when a file cannot be written.
#include <QApplication>
#include <QDir>
#include <QScreen>
#include <QTimer>

#include <cstdio>
#include <cstring>

#include "configurator/AboutDlg.h"
#include "configurator/Pictures.h"
#include "configurator/QuilletDlg.h"
#include "configurator/SettingsProfile.h"

int main(int argc, char** argv) {
  const bool about = argc == 3 && std::strcmp(argv[1], "about") == 0;
  if (argc != 3 || (std::strcmp(argv[1], "icons") != 0 && std::strcmp(argv[1], "screenshot") != 0 && !about)) {
    std::fprintf(stderr, "usage: quillet-art icons DIR | screenshot FILE | about FILE\n");
    return 2;
  }
  QApplication app(argc, argv);
  const QString target = QString::fromLocal8Bit(argv[2]);

  if (std::strcmp(argv[1], "icons") == 0) {
    QDir().mkpath(target);
    for (const int size : {16, 32, 48, 64, 128}) {
      const QString file = QStringLiteral("%1/quillet-%2.png").arg(target).arg(size);
      if (!Pictures::AppIconImage(size).save(file, "PNG")) {
        std::fprintf(stderr, "quillet-art: cannot write %s\n", qPrintable(file));
        return 1;
      }
    }
    return 0;
  }

  CSettingsProfile profile("Quillet.INI");
  CQuilletDlg settings(profile);
  CAboutDlg aboutBox;
  QDialog& dlg = about ? static_cast<QDialog&>(aboutBox) : settings;
  dlg.move(20, 20);
  dlg.show();
  int rc = 1;
  QTimer::singleShot(700, &dlg, [&] {
    const QPixmap shot = dlg.screen()->grabWindow(dlg.winId());
    rc = shot.save(target, "PNG") ? 0 : 1;
    if (rc) std::fprintf(stderr, "quillet-art: cannot write %s\n", qPrintable(target));
    dlg.reject();
  });
  dlg.exec();
  return rc;
}
