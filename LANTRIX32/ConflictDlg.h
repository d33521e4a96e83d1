// ConflictDlg: the bridge's conflicts dialog, which lists the appointment
// conflicts the user has to resolve in GroupWise.
//
// One line per conflict text: the text without its first 14 characters (the
// "Appointment: " label and its tab) is cut at its first two line feeds into
// a (the description) and b (the date line), and the line shows b, a tab,
// and a. The lines are sorted (letter case aside); a double click on a line
// shows the full text it came from in a message box "Conflict Details".
//
// The caller owns the list of texts; the dialog only reads it while it is
// shown. DoModal goes through the UI service (platform/win/UI.h): real Qt
// widgets when UiUsesQt(), otherwise the service's modal hook with the
// request "ConflictDlg" (the sorted lines as its lines). It returns IDOK (1)
// after OK and IDCANCEL (2) after Cancel or closing.
#pragma once

#include <utility>
#include <vector>

#include "platform/win/String.h"
#include "platform/win/WinDef.h"

class QUILLET_EXPORT CConflictDlg {
 public:
  static constexpr const char* kTitle = "Conflcits detected, Please resolve these in GroupWise";
  static constexpr const char* kDetailsCaption = "Conflict Details";

  explicit CConflictDlg(HWND parent = nullptr) : m_Parent(parent) {}

  // The texts to show; null shows an empty list.
  void SetConflicts(const CStringList* conflicts) { m_Conflicts = conflicts; }

  int DoModal();

  // The window that owns the dialog (null: none).
  HWND GetParent() const { return m_Parent; }

  // The display lines in list order, each with the index (in the caller's
  // list) of the text it was made from.
  std::vector<std::pair<CString, int>> Lines() const;
  // What a double click on line `line` (in list order) does: the full text
  // in a message box owned by `owner`. Nothing without such a line.
  void OnDoubleClick(int line, HWND owner = nullptr) const;

  // The line shown for one conflict text.
  static CString DisplayLine(const CString& text);

 private:
  const CString* TextAt(int index) const;

  HWND m_Parent;
  const CStringList* m_Conflicts = nullptr;
};

// Shows the conflicts dialog for `conflicts` (owned by the caller) over
// `parent`; the dialog's result (1 OK, 2 Cancel or closed).
QUILLET_EXPORT int DisplayConflictsDialog(HWND parent, CStringList* conflicts);
