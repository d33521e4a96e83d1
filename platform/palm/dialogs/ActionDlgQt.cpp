/*
 * Builds the action dialog from Qt widgets, runs it modally and hands the answer back through the
 * reference parameters. The radio buttons carry the choice index as their group id, so the checked
 * id is the answer without any translation. The extern "C" function at the end is the way in from
 * the dialogs library, which looks it up by name at run time.
 */
#include "platform/palm/dialogs/ActionDlgQt.h"

#include "platform/palm/dialogs/HotSyncActionDlg.h"
#include "platform/win/UI.h"
#include "platform/win/UiQt.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

namespace quillet::palm {

bool RunActionDialogQt(const std::string& titleUtf8, int& choice, bool& makeDefault, int& result) {
  const quillet::win::QtDialogApplication app;
  // Leaves before any reference is written, so the caller can still ask through the modal hook
  // with its values intact.
  if (!app.ready()) return false;

  QDialog dialog;
  quillet::win::NameDialog(dialog, "HotSyncActionDlg", titleUtf8);
  // The layout and widgets are children of the stack dialog and are deleted with it; the
  // application object, declared earlier, outlives them all.
  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(new QLabel(QStringLiteral("HotSync action for the next synchronization:"), &dialog));
  auto* group = new QButtonGroup(&dialog);
  for (int i = 0; i < 4; ++i) {
    auto* button = new QRadioButton(QString::fromUtf8(CHotSyncActionDlg::ChoiceText(i)), &dialog);
    button->setObjectName(QStringLiteral("choice%1").arg(i));
    group->addButton(button, i);
    layout->addWidget(button);
    // An index outside 0..3 would leave every button clear, and checkedId() would then give -1 on
    // OK.
    if (i == choice) button->setChecked(true);
  }
  auto* box = new QCheckBox(QStringLiteral("Set as default"), &dialog);
  box->setObjectName(QStringLiteral("makeDefault"));
  box->setChecked(makeDefault);
  layout->addWidget(box);
  quillet::win::AddOkCancel(dialog, *layout);

  if (dialog.exec() == QDialog::Accepted) {
    choice = group->checkedId();
    makeDefault = box->isChecked();
    result = IDOK;
  } else {
    // Choice and check box keep the caller's values here; the function still returns true because
    // the dialog was shown.
    result = IDCANCEL;
  }
  return true;
}

}  // namespace quillet::palm

// The module's entry, found by name by the dialogs library.
extern "C" __attribute__((visibility("default"))) bool QuilletRunActionDialogQt(const std::string& titleUtf8,
                                                                                int& choice,
                                                                                bool& makeDefault,
                                                                                int& result) {
  // The parameters must match the Entry type in the loader exactly: it casts the looked-up
  // address, so the compiler cannot catch a difference.
  return quillet::palm::RunActionDialogQt(titleUtf8, choice, makeDefault, result);
}
