#include "platform/hotsync/UiBridge.h"

#include "platform/hotsync/Progress.h"
#include "platform/win/UI.h"

#ifdef QUILLET_HOTSYNC_QT
#include <QApplication>
#endif

#include <cstdio>
#include <memory>

namespace quillet::hotsync {

#ifdef QUILLET_HOTSYNC_QT
namespace {
std::unique_ptr<QApplication> g_app;
}

void StartUi(bool gui, int& argc, char** argv) {
  quillet::win::SetPumpHook([] {
    ProgressTick();
    if (g_app) QApplication::processEvents();
  });
  if (gui) {
    g_app = std::make_unique<QApplication>(argc, argv);
    quillet::win::SetUiMode(quillet::win::UiMode::qt);
  } else {
    quillet::win::SetUiMode(quillet::win::UiMode::console);
  }
}

void StopUi() {
  quillet::win::SetPumpHook({});
  g_app.reset();
}
#else
// A build without Qt (QUILLET_WITH_QT=OFF): dialogs always use the terminal.
void StartUi(bool gui, int&, char**) {
  quillet::win::SetPumpHook([] { ProgressTick(); });
  if (gui) std::fprintf(stderr, "hotsync: built without Qt; dialogs use the terminal\n");
  quillet::win::SetUiMode(quillet::win::UiMode::console);
}

void StopUi() { quillet::win::SetPumpHook({}); }
#endif

}  // namespace quillet::hotsync
