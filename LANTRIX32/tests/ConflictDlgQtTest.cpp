// The conflicts dialog as real widgets (offscreen): the sorted list, the
// double click's message box and the buttons' results.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <functional>

#include "LANTRIX32/ConflictDlg.h"
#include "platform/win/UI.h"

namespace {

void WhenShown(std::function<void(QDialog&)> act) {
  QTimer::singleShot(0, [act] {
    auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dlg, nullptr);
    act(*dlg);
  });
}

class ConflictDlgQt : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    app_ = new QApplication(argc, argv);
  }
  static void TearDownTestSuite() {
    delete app_;
    app_ = nullptr;
  }
  void SetUp() override { quillet::win::SetUiMode(quillet::win::UiMode::qt); }
  void TearDown() override { quillet::win::SetUiMode(quillet::win::UiMode::automatic); }
  static QApplication* app_;
};
QApplication* ConflictDlgQt::app_ = nullptr;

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
    QTimer::singleShot(0, [&] {
      auto* message = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(message, nullptr);
      details = message->text();
      message->accept();
      QTimer::singleShot(0, [&d] { d.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click(); });
    });
    emit box->itemDoubleClicked(box->item(0));
  });
  EXPECT_EQ(DisplayConflictsDialog(nullptr, &list), IDOK);
  EXPECT_EQ(title, QStringLiteral("Conflcits detected, Please resolve these in GroupWise"));
  ASSERT_EQ(shown.size(), 2);
  EXPECT_EQ(shown[0], QString::fromUtf8("On:\t\t01/03/2026 \tCaf\u00e9"));
  EXPECT_EQ(details, QString::fromUtf8("Appointment: \tCaf\u00e9\nOn:\t\t01/03/2026 \nrest"));

  WhenShown([](QDialog& d) { d.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click(); });
  EXPECT_EQ(DisplayConflictsDialog(nullptr, &list), IDCANCEL);
}

}  // namespace
