// The host's Qt half, a module of its own (libquillet_hotsync_qt.so in the
// library directory beside bin/), loaded only for --gui: the QApplication
// the dialogs need, and the event pump of the progress display.
#include <QApplication>

#include <memory>

namespace {
std::unique_ptr<QApplication> g_app;
}

extern "C" __attribute__((visibility("default"))) void QuilletHostUiStart(int* argc, char** argv) {
  g_app = std::make_unique<QApplication>(*argc, argv);
}

extern "C" __attribute__((visibility("default"))) void QuilletHostUiPump() {
  if (g_app) QApplication::processEvents();
}

extern "C" __attribute__((visibility("default"))) void QuilletHostUiStop() { g_app.reset(); }
