// CSettingsProfile: the settings program's access to its profile (INI) file.
//
// The program keeps every setting in its application profile, a file named
// after the program ("Quillet.INI") in the Windows directory; the conduits
// read the same file as "quillet.ini", since profile file and key names are
// matched without regard to case. This class is the one place the dialog
// touches that file: it speaks QString to the dialog and Windows-1252 bytes
// to the file (the code page the conduits read), over the platform's
// application profile.
//
// Reads never fail: a missing file or key gives the default. Writes report
// failure (false) so the caller can tell the user; each write replaces the
// file whole or leaves it as it was.
#pragma once

#include <QString>

#include <string>

#include "platform/win/Profile.h"

class CSettingsProfile {
 public:
  // profileName as the profile calls take it: a bare name lives in the
  // Windows directory.
  explicit CSettingsProfile(std::string profileName);

  const std::string& FileName() const { return m_App.ProfileName(); }
  // Where the file is (or would be created) now.
  QString Location() const;

  QString GetString(const char* section, const char* key, const QString& deflt) const;
  // Leading decimal integer of the stored text; the default when the key is absent.
  int GetInt(const char* section, const char* key, int deflt) const;

  bool WriteString(const char* section, const char* key, const QString& value);
  bool WriteInt(const char* section, const char* key, int value);

  // The code page of the file: Windows-1252 both ways; a character it
  // cannot hold is written as '?', and a line break as a blank, since one
  // value is one line of the file.
  static std::string ToAnsi(const QString& text);
  static QString FromAnsi(const std::string& bytes);

 private:
  AppProfile m_App;
};
