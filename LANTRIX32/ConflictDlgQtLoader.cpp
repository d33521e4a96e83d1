// The bridge's side of the Qt conflicts dialog: the widgets live in
// libLantrix32_qt.so beside the bridge, loaded the first time a dialog is
// shown with Qt.
#include "LANTRIX32/ConflictDlgQt.h"

#include "platform/win/UiModule.h"

namespace quillet::lantrix {

using Entry = bool (*)(const std::string&, const std::vector<std::string>&, const std::vector<std::string>&,
                       int&);

bool RunConflictDialogQt(const std::string& titleUtf8, const std::vector<std::string>& lines,
                         const std::vector<std::string>& texts, int& result) {
  static const auto entry = reinterpret_cast<Entry>(
      quillet::win::UiModuleSymbol(reinterpret_cast<const void*>(&RunConflictDialogQt), "libLantrix32_qt.so",
                                   "QuilletRunConflictDialogQt"));
  return entry != nullptr && entry(titleUtf8, lines, texts, result);
}

}  // namespace quillet::lantrix
