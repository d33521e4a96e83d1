// UiQt: what every Qt dialog module (UiModule.h) does to show a dialog: the
// application it needs, the dialog's name and title, its OK and Cancel.
// Header-only and for those modules alone: they link Qt, the UI service
// itself does not.
#pragma once

#include <QApplication>
#include <QBoxLayout>
#include <QDialog>
#include <QDialogButtonBox>
#include <QString>

#include <memory>
#include <string>

namespace quillet::win {

// The QApplication one dialog needs: the process's own when it has one (the
// host's under --gui, a test's), else one made for this dialog and dropped
// with this object. ready() is false in a process that runs a core
// application without widgets, where no dialog can be shown; the dialog then
// answers that it showed nothing.
class QtDialogApplication {
 public:
  QtDialogApplication() {
    if (QCoreApplication::instance() == nullptr) {
      static int argc = 1;
      static char name[] = "hotsync";
      static char* argv[] = {name, nullptr};
      own_ = std::make_unique<QApplication>(argc, argv);
    }
    ready_ = qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
  }
  QtDialogApplication(const QtDialogApplication&) = delete;
  QtDialogApplication& operator=(const QtDialogApplication&) = delete;

  bool ready() const { return ready_; }

 private:
  std::unique_ptr<QApplication> own_;
  bool ready_ = false;
};

// Names a module's dialog (tests find it by that name) and titles it.
inline void NameDialog(QDialog& dialog, const char* name, const std::string& titleUtf8) {
  dialog.setObjectName(QString::fromUtf8(name));
  dialog.setWindowTitle(QString::fromStdString(titleUtf8));
}

// OK and Cancel, accepting and rejecting `dialog`, added to `layout`.
inline QDialogButtonBox* AddOkCancel(QDialog& dialog, QBoxLayout& layout,
                                     Qt::Orientation orientation = Qt::Horizontal) {
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, orientation, &dialog);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  layout.addWidget(buttons);
  return buttons;
}

}  // namespace quillet::win
