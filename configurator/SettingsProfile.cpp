/*
 * Turns the dialog's QString calls into byte-string calls on m_App and back. ToAnsi and FromAnsi
 * handle text both ways, and GetString sends its default through both, so a default comes back
 * with the same substitutions as a written value. The class itself caches nothing; each call goes
 * to m_App.
 */
#include "configurator/SettingsProfile.h"

#include <utility>

#include "platform/win/CodePage.h"
#include "platform/win/WinDir.h"

CSettingsProfile::CSettingsProfile(std::string profileName) : m_App(std::move(profileName)) {}

QString CSettingsProfile::Location() const {
  return QString::fromStdString(quillet::win::ResolveWindowsFile(m_App.ProfileName()));
}

std::string CSettingsProfile::ToAnsi(const QString& text) {
  std::u16string wide(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size()));
  for (char16_t& c : wide) {
    // A zero has to go as well, because WriteString and GetString hand the bytes on with c_str(),
    // which would end the text there.
    if (c == u'\r' || c == u'\n' || c == 0) c = u' ';
  }
  return quillet::win::Utf16ToCp1252(wide);
}

QString CSettingsProfile::FromAnsi(const std::string& bytes) {
  const std::u16string wide = quillet::win::Cp1252ToUtf16(bytes);
  return QString::fromUtf16(wide.data(), static_cast<qsizetype>(wide.size()));
}

QString CSettingsProfile::GetString(const char* section, const char* key, const QString& deflt) const {
  const std::string def = ToAnsi(deflt);
  return FromAnsi(m_App.GetProfileString(section, key, def.c_str()).str());
}

int CSettingsProfile::GetInt(const char* section, const char* key, int deflt) const {
  return static_cast<int>(m_App.GetProfileInt(section, key, deflt));
}

bool CSettingsProfile::WriteString(const char* section, const char* key, const QString& value) {
  return m_App.WriteProfileString(section, key, ToAnsi(value).c_str()) != FALSE;
}

bool CSettingsProfile::WriteInt(const char* section, const char* key, int value) {
  return m_App.WriteProfileInt(section, key, value) != FALSE;
}
