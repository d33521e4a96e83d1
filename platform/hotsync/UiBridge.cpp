#include "platform/hotsync/UiBridge.h"

#include "platform/hotsync/Progress.h"
#include "platform/win/UI.h"

#include <QApplication>

#include <memory>

namespace quillet::hotsync {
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

}  // namespace quillet::hotsync
