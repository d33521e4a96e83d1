// ConflictDlgQt: the conflicts dialog as real Qt widgets. Private to the
// bridge library; the widgets live in the module libLantrix32_qt.so
// (ConflictDlgQt.cpp), which the bridge loads only to show one
// (ConflictDlgQtLoader.cpp).
//
// RunConflictDialogQt shows the lines (UTF-8, in the order given) in a list;
// a double click on a line shows the matching entry of `texts` in a message
// box "Conflict Details". It answers true with `result` IDOK or IDCANCEL, or
// false, showing nothing, when Qt widgets cannot be shown (a non-widget
// application object, or a build without Qt or without the module).
#pragma once

#include <string>
#include <vector>

namespace quillet::lantrix {

bool RunConflictDialogQt(const std::string& titleUtf8, const std::vector<std::string>& lines,
                         const std::vector<std::string>& texts, int& result);

}  // namespace quillet::lantrix
