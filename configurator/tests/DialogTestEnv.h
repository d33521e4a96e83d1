// DialogTestEnv: what the settings dialog's tests share: one QApplication
// on the offscreen display, and a fixture with a fresh Windows directory, a
// profile over it and a recording environment (beeps counted, message
// boxes recorded instead of shown).
#pragma once

#include <QString>
#include <QStringList>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "configurator/QuilletDlg.h"
#include "configurator/SettingsProfile.h"
#include "tests/support/TestEnv.h"

class QWidget;

namespace quillet::testing {

// Creates the process's QApplication on first use.
void EnsureApplication();

class DialogTest : public TempDirTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::filesystem::path ProfilePath() const { return WinDir() / "Quillet.INI"; }
  // Writes a [GROUPWISE] section with these lines ("Key=Value").
  void WriteSettings(const std::string& lines);
  // The keys of the profile file in file order, "Key=Value" each.
  QStringList FileLines() const;
  std::string Value(const char* key) const;  // "" when absent

  // A new dialog over the profile, shown.
  CQuilletDlg& Open();
  template <class T>
  T* Control(int id) const {
    return dlg_->findChild<T*>(QString::number(id));
  }
  CQuilletDlg& Dlg() const { return *dlg_; }
  void ClickOK();

  int beeps_ = 0;
  QStringList messages_;
  std::unique_ptr<CSettingsProfile> profile_;
  std::unique_ptr<CQuilletDlg> dlg_;
};

}  // namespace quillet::testing
