#include "configurator/QuilletApp.h"

#include "configurator/QuilletDlg.h"
#include "configurator/SettingsProfile.h"

CQuilletApp::CQuilletApp(const std::string& programPath)
    : m_ProfileName(ProfileNameFor(programPath)) {}

std::string CQuilletApp::ProfileNameFor(const std::string& programPath) {
  std::string name = programPath.substr(programPath.find_last_of('/') + 1);
  if (const auto dot = name.find_last_of('.'); dot != std::string::npos && dot > 0) name.resize(dot);
  if (name.empty()) name = "Quillet";
  return name + ".INI";
}

bool CQuilletApp::InitInstance() {
  CSettingsProfile profile(m_ProfileName);
  CQuilletDlg dlg(profile);
  dlg.exec();
  return false;
}
