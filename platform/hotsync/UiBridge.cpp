#include "platform/hotsync/UiBridge.h"

#include "platform/hotsync/Progress.h"
#include "platform/win/UI.h"
#include "platform/win/UiModule.h"

#include <unistd.h>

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

// The host's console handler: a message or a dialog ends the progress line
// before it prints, and a preset answer stands in for the user.
class HostUi final : public quillet::win::UiHandler {
 public:
  int ShowMessage(const quillet::win::MessageRequest& request) override {
    ProgressBreak();
    return console_.ShowMessage(request);
  }
  int RunModal(quillet::win::ModalRequest& request) override {
    if (preset_) {
      request.selected = preset_->choice;
      request.checked = preset_->checked;
      request.result = IDOK;
      return request.result;
    }
    ProgressBreak();
    return console_.RunModal(request);
  }
  std::optional<PresetAnswer> preset_;

 private:
  quillet::win::ConsoleUiHandler console_;
};

HostUi& TheHostUi() {
  static HostUi* ui = new HostUi;
  return *ui;
}

}  // namespace

void StartUi(bool gui, int& argc, char** argv) {
  quillet::win::SetPumpHook([] {
    ProgressTick();
    if (g_pump) g_pump();
  });
  quillet::win::SetUiHandler(&TheHostUi());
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
  quillet::win::SetUiHandler(nullptr);
  if (g_stop) g_stop();
  g_pump = nullptr;
  g_stop = nullptr;
}

void PresetModalAnswer(std::optional<PresetAnswer> answer) { TheHostUi().preset_ = answer; }

bool CanAsk() { return ::isatty(STDIN_FILENO) && ::isatty(STDERR_FILENO); }

}  // namespace quillet::hotsync
