/*
 * Runs the settings dialog for tests, by default on Qt's offscreen platform, with beeps and
 * messages collected in the fixture. SetUp prepares the directory, the application and the
 * profile; Open then creates the dialog, which Control, Dlg and ClickOK need. WriteSettings
 * belongs before Open, because the dialog loads its values on construction.
 */
#include "configurator/tests/DialogTestEnv.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>

#include <cstdlib>
#include <sstream>

#include "platform/win/Profile.h"

namespace quillet::testing {

namespace {

// Owns the application for the whole run and ends it after the last test,
// so that Qt tears down its fonts and windows before the process exits.
class ApplicationEnvironment : public ::testing::Environment {
 public:
  void TearDown() override { app_.reset(); }
  void Start() {
    // QApplication keeps referring to argc and argv, so they must outlive this call.
    static int argc = 1;
    static char name[] = "configurator_test";
    static char* argv[] = {name, nullptr};
    // The final 0 leaves a platform already chosen in the environment in force.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    app_ = std::make_unique<QApplication>(argc, argv);
  }

 private:
  std::unique_ptr<QApplication> app_;
};

}  // namespace

void EnsureApplication() {
  static ApplicationEnvironment* env = [] {
    auto* e = new ApplicationEnvironment;
    ::testing::AddGlobalTestEnvironment(e);  // gtest owns it from here
    return e;
  }();
  if (!QApplication::instance()) env->Start();
}

void DialogTest::SetUp() {
  TempDirTest::SetUp();
  EnsureApplication();
  profile_ = std::make_unique<CSettingsProfile>("Quillet.INI");
}

void DialogTest::TearDown() {
  // The dialog holds a reference to the profile, so it goes first.
  dlg_.reset();
  TempDirTest::TearDown();
}

void DialogTest::WriteSettings(const std::string& lines) {
  WriteFile(ProfilePath(), "[GROUPWISE]\r\n" + lines);
}

QStringList DialogTest::FileLines() const {
  QStringList out;
  std::istringstream in(ReadFile(ProfilePath()));
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line.front() != '[') out << QString::fromLatin1(line.c_str());
  }
  return out;
}

std::string DialogTest::Value(const char* key) const {
  char buf[512];
  // Reads through the profile call, not CSettingsProfile, so a test sees what the file holds;
  // values are cut at 511 bytes.
  GetPrivateProfileString("GROUPWISE", key, "", buf, sizeof buf, "Quillet.INI");
  return buf;
}

CQuilletDlg& DialogTest::Open() {
  CQuilletDlg::Environment env;
  env.beep = [this] { ++beeps_; };
  env.messageBox = [this](QWidget*, const QString& text) { messages_ << text; };
  dlg_ = std::make_unique<CQuilletDlg>(*profile_, nullptr, env);
  dlg_->show();
  EXPECT_TRUE(QTest::qWaitForWindowExposed(dlg_.get()));
  return *dlg_;
}

void DialogTest::ClickOK() { Control<QPushButton>(1)->click(); }

}  // namespace quillet::testing
