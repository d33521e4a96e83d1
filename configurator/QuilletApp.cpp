/*
 * Derives the settings file's name from the program's path and runs the dialog on it.
 */
#include "configurator/QuilletApp.h"

#include "configurator/QuilletDlg.h"
#include "configurator/SettingsProfile.h"

CQuilletApp::CQuilletApp(const std::string& programPath)
    : m_ProfileName(ProfileNameFor(programPath)) {}

std::string CQuilletApp::ProfileNameFor(const std::string& programPath) {
  return AppProfile::ForProgram(programPath).ProfileName();
}

bool CQuilletApp::InitInstance() {
  // Declared before the dialog, which reads and writes through it, and so destroyed after it.
  CSettingsProfile profile(m_ProfileName);
  CQuilletDlg dlg(profile);
  dlg.exec();
  return false;
}
