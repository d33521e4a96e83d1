// The conflicts dialog as real widgets (offscreen): the sorted list, the
// double click's message box and the buttons' results.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>

#include "LANTRIX32/ConflictDlg.h"
#include "platform/win/UI.h"
#include "tests/support/QtDialogTest.h"

namespace {

using quillet::testing::WhenShown;
using ConflictDlgQt = quillet::testing::QtDialogTest;

// DisplayConflictsDialog does not return until the dialog closes, so every step that reads or
// clicks a widget is handed to WhenShown before the call.
TEST_F(ConflictDlgQt, ListDoubleClickAndButtons) {
  CStringList list;
  list.AddTail("Appointment: \tZeta\nOn:\t\t05/03/2026 \nrest");
  list.AddTail("Appointment: \tCaf\xE9\nOn:\t\t01/03/2026 \nrest");
  QStringList shown;
  QString title, details;
  WhenShown([&](QDialog& d) {
    title = d.windowTitle();
    auto* box = d.findChild<QListWidget*>("conflicts");
    for (int i = 0; i < box->count(); ++i) shown << box->item(i)->text();
    // The message box that the double click opens holds up the emit below until it is closed. The
    // timer must therefore be queued first, so that it fires while the box is the active modal
    // widget.
    QTimer::singleShot(0, [&] {
      auto* message = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(message, nullptr);
      details = message->text();
      message->accept();
      // OK is clicked in a later turn of the event loop, after accept() has ended the message box.
      QTimer::singleShot(0, [&d] { d.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click(); });
    });
    emit box->itemDoubleClicked(box->item(0));
  });
  EXPECT_EQ(DisplayConflictsDialog(nullptr, &list), IDOK);
  EXPECT_EQ(title, QStringLiteral("Conflcits detected, Please resolve these in GroupWise"));
  ASSERT_EQ(shown.size(), 2);
  // The entry added second comes first because its line has the earlier day, and the single byte
  // E9 has become U+00E9.
  EXPECT_EQ(shown[0], QString::fromUtf8("On:\t\t01/03/2026 \tCaf\u00e9"));
  EXPECT_EQ(details, QString::fromUtf8("Appointment: \tCaf\u00e9\nOn:\t\t01/03/2026 \nrest"));

  WhenShown([](QDialog& d) { d.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click(); });
  EXPECT_EQ(DisplayConflictsDialog(nullptr, &list), IDCANCEL);
}

}  // namespace
