// UiModule: the Qt halves of the dialogs live in modules of their own,
// loaded only when a dialog is to be shown with Qt, so that a HotSync that
// shows nothing graphically never loads Qt.
//
// UiModuleSymbol finds `module` in the directory of the library (or program)
// that holds `anchor` (any function of the caller's), loads it once and
// answers the address of `symbol` in it; null when there is no such module
// (a build without Qt) or symbol, and the caller then shows its dialog on
// the terminal.
#pragma once

#include "platform/win/WinDef.h"

namespace quillet::win {

QUILLET_EXPORT void* UiModuleSymbol(const void* anchor, const char* module, const char* symbol);

}  // namespace quillet::win
