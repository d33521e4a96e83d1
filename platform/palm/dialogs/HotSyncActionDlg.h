// HotSyncActionDlg: asks the user what a conduit should do at the next
// HotSync.
//
// The dialog shows a title (the conduit's name), four choices and a check
// box that makes the choice the default:
//   0 HSACTION_SYNC            synchronize the files (both sides)
//   1 HSACTION_PC_TO_HH        desktop overwrites handheld
//   2 HSACTION_HH_TO_PC        handheld overwrites desktop
//   3 HSACTION_DO_NOTHING      do nothing
// The caller sets the title, the choice and the check box, runs DoModal, and
// reads the choice and the check box afterwards; they change only when the
// user confirms with OK. A choice outside 0..3 is taken as "do nothing".
//
// DoModal goes through the UI service (platform/win/UI.h): in Qt mode
// (UiUsesQt()) it shows a real dialog; otherwise it asks the service's modal
// hook (a numbered menu on a terminal, the defaults with no terminal, or a
// test's handler). It returns IDOK (1) for OK and IDCANCEL (2) otherwise.
#pragma once

#include "platform/win/String.h"
#include "platform/win/WinDef.h"

constexpr int HSACTION_SYNC = 0;
constexpr int HSACTION_PC_TO_HH = 1;
constexpr int HSACTION_HH_TO_PC = 2;
constexpr int HSACTION_DO_NOTHING = 3;

class QUILLET_EXPORT CHotSyncActionDlg {
 public:
  explicit CHotSyncActionDlg(HWND parent = nullptr);
  virtual ~CHotSyncActionDlg();
  CHotSyncActionDlg(const CHotSyncActionDlg&) = delete;
  CHotSyncActionDlg& operator=(const CHotSyncActionDlg&) = delete;

  void SetTitle(const CString& title) { m_Title = title; }
  const CString& GetTitle() const { return m_Title; }
  void SetActionIndex(int choice);
  int GetActionIndex() const { return m_ActionIndex; }
  void SetMakeDefault(BOOL makeDefault) { m_MakeDefault = makeDefault ? TRUE : FALSE; }
  BOOL GetMakeDefault() const { return m_MakeDefault; }

  // IDOK (1) when the user confirmed, IDCANCEL (2) otherwise.
  virtual int DoModal();

  // The owner window given at construction (kept; dialogs here have no
  // native owner).
  HWND GetParent() const { return m_Parent; }

  // The texts of the four choices, in choice order.
  static const char* ChoiceText(int choice);

 private:
  HWND m_Parent;
  CString m_Title;
  int m_ActionIndex = HSACTION_SYNC;
  BOOL m_MakeDefault = FALSE;
};
