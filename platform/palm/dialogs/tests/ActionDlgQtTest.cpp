// The HotSync action dialog as real widgets (offscreen): the user's clicks
// come back through DoModal.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QRadioButton>

#include "platform/palm/dialogs/HotSyncActionDlg.h"
#include "platform/win/UI.h"
#include "tests/support/QtDialogTest.h"

namespace {

using quillet::testing::WhenShown;
using ActionDlgQt = quillet::testing::QtDialogTest;

// Starts from choice 0 with the box clear, so the final index 2 and TRUE can only come from the
// clicks.
TEST_F(ActionDlgQt, ClickedChoiceAndBoxComeBackOnOk) {
  quillet::win::RecordingUiHandler ui;
  // The recording handler is installed only to show that it stays unused; an entry in its list
  // would mean DoModal had fallen back to the hook.
  auto* previous = quillet::win::SetUiHandler(&ui);
  CHotSyncActionDlg dlg;
  dlg.SetTitle("To Do List");
  dlg.SetActionIndex(HSACTION_SYNC);
  QString title;
  bool preselected = false;
  // Must be set up before DoModal, which blocks until the dialog closes. The title and the
  // preselected button are copied out here because the widgets no longer exist once DoModal
  // returns.
  WhenShown([&](QDialog& d) {
    title = d.windowTitle();
    preselected = d.findChild<QRadioButton*>("choice0")->isChecked();
    d.findChild<QRadioButton*>("choice2")->click();
    d.findChild<QCheckBox*>("makeDefault")->setChecked(true);
    d.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
  });
  EXPECT_EQ(dlg.DoModal(), IDOK);
  quillet::win::SetUiHandler(previous);
  EXPECT_EQ(title, "To Do List");
  EXPECT_TRUE(preselected);
  EXPECT_EQ(dlg.GetActionIndex(), HSACTION_HH_TO_PC);
  EXPECT_TRUE(dlg.GetMakeDefault());
  EXPECT_TRUE(ui.modals.empty());  // real widgets, not the modal hook
}

// Another button is clicked before Cancel, so there is a changed selection to discard: the index
// must still be 3, not 1.
TEST_F(ActionDlgQt, CancelChangesNothing) {
  CHotSyncActionDlg dlg;
  dlg.SetActionIndex(HSACTION_DO_NOTHING);
  WhenShown([](QDialog& d) {
    d.findChild<QRadioButton*>("choice1")->click();
    d.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
  });
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  EXPECT_EQ(dlg.GetActionIndex(), HSACTION_DO_NOTHING);
  EXPECT_FALSE(dlg.GetMakeDefault());
}

}  // namespace
