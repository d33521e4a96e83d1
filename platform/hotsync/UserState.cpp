/*
 * Reads and writes one ini file, loading it afresh for each request and saving it whole after a
 * change. Nothing is cached, so two processes that interleave load and save could lose a change;
 * main.cpp calls in here with the desktop folder locked. A missing key reads as a default, while a
 * failed load or save returns false with a message.
 */
#include "platform/hotsync/UserState.h"

#include "platform/palm/sync/IniFile.h"

#include <random>

namespace quillet::hotsync {
using palm::IniFile;

bool UserState::PcId(DWORD& id, std::string& error) const {
  IniFile ini;
  if (!ini.Load(path_, error)) return false;
  long long v = ini.GetInt("HotSync", "PCId", 0);
  // A missing, zero, negative or wider than 32-bit value counts as no id and is replaced.
  if (v > 0 && v <= 0xFFFFFFFFLL) {
    id = DWORD(v);
    return true;
  }
  std::random_device rd;
  // The low bit keeps the id from being 0, the value DecideSync takes for a handheld that never
  // synced.
  id = DWORD(rd()) | 1;
  ini.Set("HotSync", "PCId", std::to_string(id));
  std::error_code ec;
  std::filesystem::create_directories(path_.parent_path(), ec);
  return ini.Save(path_, error);
}

bool UserState::Choice(const std::string& conduit, std::optional<ConduitChoice>& out, std::string& error) const {
  IniFile ini;
  if (!ini.Load(path_, error)) return false;
  out.reset();
  const std::string section = "Conduit " + conduit;
  long long type = ini.GetInt(section, "SyncType", -1);
  if (type < 0) return true;
  if (type > 3 && type != 6) {
    error = path_.string() + ": [" + section + "] SyncType=" + std::to_string(type) + " is not 0, 1, 2, 3 or 6";
    return false;
  }
  // Any Kind other than "next", a missing one included, makes the choice standing.
  out = ConduitChoice{LONG(type), ini.Get(section, "Kind", "standing") != "next"};
  return true;
}

bool UserState::SetChoice(const std::string& conduit, const std::optional<ConduitChoice>& choice,
                          std::string& error) const {
  IniFile ini;
  if (!ini.Load(path_, error)) return false;
  const std::string section = "Conduit " + conduit;
  if (choice) {
    ini.Set(section, "SyncType", std::to_string(choice->syncType));
    ini.Set(section, "Kind", choice->standing ? "standing" : "next");
  } else {
    ini.Remove(section, "SyncType");
    ini.Remove(section, "Kind");
  }
  std::error_code ec;
  std::filesystem::create_directories(path_.parent_path(), ec);
  return ini.Save(path_, error);
}

bool UserState::Unfinished(const std::string& conduit, bool& out, std::string& error) const {
  IniFile ini;
  if (!ini.Load(path_, error)) return false;
  out = ini.GetInt("Conduit " + conduit, "Unfinished", 0) != 0;
  return true;
}

bool UserState::SetUnfinished(const std::string& conduit, bool unfinished, std::string& error,
                              const std::vector<std::string>& finished) const {
  IniFile ini;
  if (!ini.Load(path_, error)) return false;
  // Removed first, so a conduit that is both in the list and being marked ends up marked.
  for (const std::string& done : finished) ini.Remove("Conduit " + done, "Unfinished");
  const std::string section = "Conduit " + conduit;
  if (unfinished) ini.Set(section, "Unfinished", "1");
  else ini.Remove(section, "Unfinished");
  std::error_code ec;
  std::filesystem::create_directories(path_.parent_path(), ec);
  return ini.Save(path_, error);
}

std::string SyncTypeName(LONG type) {
  switch (type) {
    case 0: return "fast";
    case 1: return "slow";
    case 2: return "hh-to-pc";
    case 3: return "pc-to-hh";
    case 6: return "do nothing";
    default: return "type " + std::to_string(type);
  }
}

}  // namespace quillet::hotsync
