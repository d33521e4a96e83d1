// CQuilletApp: the settings program's application object.
//
// The program exists to run the settings dialog once. Its profile follows
// the name of the program file: the file's base name (without directory and
// without its last extension) with ".INI", in the Windows directory, so
// `Quillet` keeps its settings in the conduits' "quillet.ini". The program
// takes no command line.
#pragma once

#include <string>

class CQuilletApp {
 public:
  explicit CQuilletApp(const std::string& programPath);

  // "Quillet.INI" for "/usr/bin/Quillet".
  static std::string ProfileNameFor(const std::string& programPath);

  const std::string& ProfileName() const { return m_ProfileName; }

  // Runs the settings dialog modally, as the program's only window, and
  // waits until it closes, whatever the answer. Answers false: no message
  // loop is to follow, the program ends.
  bool InitInstance();

 private:
  std::string m_ProfileName;
};
