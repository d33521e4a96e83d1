// IniFile: the small key files of the handheld and the host (handheld.ini,
// user.ini), read whole and written back atomically.
//
// Sections and keys are matched without regard to case and keep their order
// and spelling; lines that are not "key=value" inside a section are kept as
// they were. Lines are read as profile files are (platform/win/Profile.h).
// Load of a missing file gives an empty file and succeeds; any
// other read failure is reported.
#pragma once

#include "platform/win/WinDef.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quillet::palm {

class QUILLET_EXPORT IniFile {
 public:
  bool Load(const std::filesystem::path& path, std::string& error);
  bool Save(const std::filesystem::path& path, std::string& error) const;

  std::optional<std::string> Get(const std::string& section, const std::string& key) const;
  std::string Get(const std::string& section, const std::string& key, const std::string& fallback) const;
  long long GetInt(const std::string& section, const std::string& key, long long fallback) const;
  // The line (from 1) of the file the key was read from; 0 when it was not.
  int LineOf(const std::string& section, const std::string& key) const;
  // True when the file held a section of that name.
  bool HasSection(const std::string& section) const { return Find(section) != nullptr; }
  void Set(const std::string& section, const std::string& key, const std::string& value);
  void Remove(const std::string& section, const std::string& key);

 private:
  struct Line {
    std::string key;  // empty: a verbatim line (comment, blank)
    std::string value;
    int line = 0;  // where it was read; 0: set since
  };
  struct Section {
    std::string name;
    std::vector<Line> lines;
  };
  Section* Find(const std::string& name);
  const Section* Find(const std::string& name) const;
  std::vector<Section> sections_;
};

}  // namespace quillet::palm
