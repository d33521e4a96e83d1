// ActionDlgQt: the HotSync action dialog as real Qt widgets. Private to the
// dialogs library; the widgets live in the module libquillet_palmdlg_qt.so
// (ActionDlgQt.cpp), loaded only to show the dialog (ActionDlgQtLoader.cpp).
//
// RunActionDialogQt shows the dialog modally (making a QApplication for the
// time of the call when the process has none) and answers true with
// `result` IDOK or IDCANCEL and, on OK, the chosen `choice` and check-box
// state. It answers false, changing nothing, when Qt widgets cannot be
// shown (a non-widget application object, or a build without Qt or without
// the module).
#pragma once

#include <string>

namespace quillet::palm {

bool RunActionDialogQt(const std::string& titleUtf8, int& choice, bool& makeDefault, int& result);

}  // namespace quillet::palm
