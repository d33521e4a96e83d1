// UiQt: what every Qt dialog module (UiModule.h) does before it shows a
// dialog. Header-only and for those modules alone: they link Qt, the UI
// service itself does not.
#pragma once

#include <QApplication>

#include <memory>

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

}  // namespace quillet::win
