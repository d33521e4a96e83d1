// The dialogs library's side of the Qt HotSync action dialog: the widgets
// live in libquillet_palmdlg_qt.so beside it, loaded the first time the
// dialog is shown with Qt.
#include "platform/palm/dialogs/ActionDlgQt.h"

#include "platform/win/UiModule.h"

namespace quillet::palm {

using Entry = bool (*)(const std::string&, int&, bool&, int&);

bool RunActionDialogQt(const std::string& titleUtf8, int& choice, bool& makeDefault, int& result) {
  static const auto entry = reinterpret_cast<Entry>(
      quillet::win::UiModuleSymbol(reinterpret_cast<const void*>(&RunActionDialogQt),
                                   "libquillet_palmdlg_qt.so", "QuilletRunActionDialogQt"));
  return entry != nullptr && entry(titleUtf8, choice, makeDefault, result);
}

}  // namespace quillet::palm
