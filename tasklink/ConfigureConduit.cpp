/*
 * Fills the action dialog from the caller's record, runs it, and writes the choice back only on
 * OK.
 */
#include "tasklink/ConfigureConduit.h"

#include "framework/ConduitEntry.h"
#include "framework/LogMessages.h"
#include "platform/palm/dialogs/HotSyncActionDlg.h"
#include "platform/win/UI.h"
#include "tasklink/SyncChoice.h"

namespace {
constexpr DWORD kNameSize = 80;
}

LONG ConfigureToDoConduit(ConduitPreferences* prefs, HMODULE module) {
  if (prefs == nullptr) return -1;
  CHotSyncActionDlg dialog(nullptr);
  // Cleared before the dialog runs, so leaving without OK needs no clean-up.
  prefs->preferenceKind = 0;

  // Zero-filled, so the title is a valid empty string if no name is written.
  char name[kNameSize] = {};
  ConduitEntry_GetName(module, IDS_TODO_NAME, name, kNameSize);
  dialog.SetTitle(name);
  dialog.SetActionIndex(tasklink::ChoiceFromSyncType(prefs->syncType));

  LONG result = -1;
  if (dialog.DoModal() == IDOK) {
    prefs->syncType = tasklink::SyncTypeFromChoice(dialog.GetActionIndex());
    prefs->preferenceKind = dialog.GetMakeDefault() ? 1 : 2;
    result = 0;
  }
  return result;
}
