#include "platform/hotsync/UiBridge.h"

#include "platform/hotsync/Progress.h"
#include "platform/win/UI.h"
#include "platform/win/UiModule.h"

#include <cstdio>

namespace quillet::hotsync {

namespace {

// The Qt half (UiQt.cpp): loaded only when dialogs are to use Qt, so that a
// plain HotSync never loads the toolkit.
constexpr const char* kQtModule = "../lib/libquillet_hotsync_qt.so";
void (*g_pump)() = nullptr;
void (*g_stop)() = nullptr;

template <class F>
F Entry(const char* name) {
  return reinterpret_cast<F>(
      quillet::win::UiModuleSymbol(reinterpret_cast<const void*>(&StartUi), kQtModule, name));
}

}  // namespace

void StartUi(bool gui, int& argc, char** argv) {
  quillet::win::SetPumpHook([] {
    ProgressTick();
    if (g_pump) g_pump();
  });
  if (gui) {
    auto start = Entry<void (*)(int*, char**)>("QuilletHostUiStart");
    g_pump = Entry<void (*)()>("QuilletHostUiPump");
    g_stop = Entry<void (*)()>("QuilletHostUiStop");
    if (start && g_pump && g_stop) {
      start(&argc, argv);
      quillet::win::SetUiMode(quillet::win::UiMode::qt);
      return;
    }
    g_pump = nullptr;
    g_stop = nullptr;
    std::fprintf(stderr, "hotsync: built without Qt; dialogs use the terminal\n");
  }
  quillet::win::SetUiMode(quillet::win::UiMode::console);
}

void StopUi() {
  quillet::win::SetPumpHook({});
  if (g_stop) g_stop();
  g_pump = nullptr;
  g_stop = nullptr;
}

}  // namespace quillet::hotsync
