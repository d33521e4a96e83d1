// QtDialogTest: the fixture of tests that show a dialog as real widgets (on
// Qt's offscreen display): one QApplication for the test suite, the UI
// service in Qt mode for each test, and WhenShown to act on the dialog once
// it is showing. Header-only: only tests that link Qt include it.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QTimer>

#include <functional>

#include "platform/win/UI.h"

namespace quillet::testing {

// Runs `act` on the modal dialog once it is showing.
inline void WhenShown(std::function<void(QDialog&)> act) {
  QTimer::singleShot(0, [act] {
    auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dlg, nullptr);
    act(*dlg);
  });
}

class QtDialogTest : public ::testing::Test {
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

 private:
  static inline QApplication* app_ = nullptr;
};

}  // namespace quillet::testing
