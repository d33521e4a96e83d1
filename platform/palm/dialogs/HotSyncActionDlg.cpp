/*
 * Keeps the dialog's state and runs it by one of two routes, Qt widgets or the UI service's modal
 * hook. DoModal works on local copies, lets either route change them, and stores them back only
 * after IDOK. Indexes are brought into range both when set and when an answer returns, so the
 * stored one is always 0..3.
 */
#include "platform/palm/dialogs/HotSyncActionDlg.h"

#include "platform/palm/dialogs/ActionDlgQt.h"
#include "platform/win/CodePage.h"
#include "platform/win/UI.h"

namespace {

// The position is the HSACTION_ value, so the order here must follow those constants.
constexpr const char* kChoices[] = {
    "Synchronize the files",
    "Desktop overwrites handheld",
    "Handheld overwrites Desktop",
    "Do nothing",
};
constexpr int kChoiceCount = 4;

int ValidChoice(int choice) {
  return choice >= 0 && choice < kChoiceCount ? choice : HSACTION_DO_NOTHING;
}

}  // namespace

CHotSyncActionDlg::CHotSyncActionDlg(HWND parent) : m_Parent(parent) {}

CHotSyncActionDlg::~CHotSyncActionDlg() = default;

void CHotSyncActionDlg::SetActionIndex(int choice) { m_ActionIndex = ValidChoice(choice); }

const char* CHotSyncActionDlg::ChoiceText(int choice) {
  return choice >= 0 && choice < kChoiceCount ? kChoices[choice] : "";
}

int CHotSyncActionDlg::DoModal() {
  int choice = m_ActionIndex;
  bool makeDefault = m_MakeDefault != FALSE;
  int result = IDCANCEL;

  // Texts of the system are Windows-1252; the user interface speaks UTF-8.
  const std::string title = quillet::win::Cp1252ToUtf8(m_Title.str());
  // Tells whether the question was put, not how it was answered: a cancelled Qt dialog also sets
  // it, which keeps the hook from asking a second time.
  bool shown = false;
  if (quillet::win::UiUsesQt()) shown = quillet::palm::RunActionDialogQt(title, choice, makeDefault, result);
  if (!shown) {
    quillet::win::ModalRequest request;
    request.dialog = "HotSyncActionDlg";
    request.title = title;
    request.lines = {"HotSync action for the next synchronization:"};
    for (const char* text : kChoices) request.choices.emplace_back(text);
    request.selected = choice;
    request.checkLabel = "Set as default";
    request.checked = makeDefault;
    // Set beforehand so that a handler that leaves the request alone counts as OK with the current
    // values.
    request.result = IDOK;  // the dialog's default button
    quillet::win::RunModal(request);
    choice = request.selected;
    makeDefault = request.checked;
    result = request.result;
  }
  if (result != IDOK) return IDCANCEL;
  // A handler may return any number; 7, for example, is stored as 3, do nothing.
  m_ActionIndex = ValidChoice(choice);
  m_MakeDefault = makeDefault ? TRUE : FALSE;
  return IDOK;
}
