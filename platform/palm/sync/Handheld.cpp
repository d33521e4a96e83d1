/*
 * Translates between handheld.ini and HandheldInfo, and between database names and .pdb files in
 * the handheld's directory. LoadInfo checks the numbers strictly and refuses a damaged file;
 * SaveInfo reloads the file and sets its own keys in it, so other lines survive. FindDatabase
 * looks for an existing file, while NewDatabasePath builds the name for a new one.
 */
#include "platform/palm/sync/Handheld.h"

#include "platform/palm/sync/IniFile.h"
#include "platform/palm/sync/Pdb.h"

#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace quillet::palm {
namespace fs = std::filesystem;

// For 3.5 the parts are 0x03000000, 0x00500000 and 0x3000, which together give 0x03503000, the
// default in HandheldInfo.
DWORD MakeRomVersion(int major, int minor) {
  return (DWORD(major & 0xFF) << 24) | (DWORD(minor & 0x0F) << 20) | (DWORD(3) << 12);
}

std::string RomVersionText(DWORD rom) {
  return std::to_string(rom >> 24) + "." + std::to_string((rom >> 20) & 0x0F);
}

bool ParseRomVersion(const std::string& text, DWORD& rom) {
  int major = 0, minor = 0;
  char tail = 0;
  // The %c catches trailing text: "3.5x" converts three items and is refused. With one item
  // converted, the digits-only test below accepts "3" but refuses "3." and "3x".
  int n = std::sscanf(text.c_str(), "%d.%d%c", &major, &minor, &tail);
  if (n == 1) {
    if (text.find_first_not_of("0123456789") != std::string::npos) return false;
  } else if (n != 2) {
    return false;
  }
  // MakeRomVersion masks its arguments, so without this check 3.16 would quietly become 3.0.
  if (major < 1 || major > 255 || minor < 0 || minor > 15) return false;
  rom = MakeRomVersion(major, minor);
  return true;
}

bool Handheld::LoadInfo(HandheldInfo& info, std::string& error) const {
  IniFile ini;
  if (!ini.Load(InfoPath(), error)) return false;
  std::error_code ec;
  const bool present = fs::exists(InfoPath(), ec);
  // A damaged file read as a handheld that never synced would send every
  // record again; it is refused and left as it was for the user to mend.
  const auto damaged = [&](int line, const std::string& why) {
    error = InfoPath().string() + (line > 0 ? ":" + std::to_string(line) : std::string()) + ": " + why +
            "; the file was left as it was (mend or delete it)";
    return false;
  };
  if (present && !ini.HasSection("Handheld")) return damaged(0, "no [Handheld] section");
  // A missing or empty key counts as 0. Otherwise the whole text must be a number in range: "12a"
  // stops at the 'a' and is refused. errno is cleared first because strtoll reports overflow
  // through it and does not reset it.
  const auto number = [&](const char* key, long long max, long long& out) {
    out = 0;
    const auto text = ini.Get("Handheld", key);
    if (!text || text->empty()) return true;
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text->c_str(), &end, 10);
    if (errno != 0 || end == text->c_str() || *end != '\0' || v < 0 || v > max)
      return damaged(ini.LineOf("Handheld", key),
                     std::string(key) + " '" + *text + "' is not a number from 0 to " + std::to_string(max));
    out = v;
    return true;
  };
  HandheldInfo h;
  long long userId = 0, lastPc = 0, lastTime = 0;
  if (!number("UserId", 0xFFFFFFFFLL, userId) || !number("LastSyncPC", 0xFFFFFFFFLL, lastPc) ||
      !number("LastSyncTime", (1LL << 62), lastTime))
    return false;
  h.lastSyncTime = lastTime;
  h.userName = ini.Get("Handheld", "UserName", "");
  h.userId = DWORD(userId);
  h.lastSyncPc = DWORD(lastPc);
  auto rom = ini.Get("Handheld", "RomVersion");
  if (rom && !rom->empty() && !ParseRomVersion(*rom, h.romVersion))
    return damaged(ini.LineOf("Handheld", "RomVersion"), "RomVersion '" + *rom + "' is not MAJOR.MINOR");
  h.productId = ini.Get("Handheld", "ProductId", "");
  // Copied out last, so a refused file leaves the caller's struct as it was.
  info = h;
  return true;
}

bool Handheld::SaveInfo(const HandheldInfo& info, std::string& error) const {
  IniFile ini;
  if (!ini.Load(InfoPath(), error)) return false;
  ini.Set("Handheld", "UserName", info.userName);
  ini.Set("Handheld", "UserId", std::to_string(info.userId));
  ini.Set("Handheld", "LastSyncPC", std::to_string(info.lastSyncPc));
  ini.Set("Handheld", "LastSyncTime", std::to_string(info.lastSyncTime));
  ini.Set("Handheld", "RomVersion", RomVersionText(info.romVersion));
  ini.Set("Handheld", "ProductId", info.productId);
  return ini.Save(InfoPath(), error);
}

fs::path Handheld::FindDatabase(const std::string& name) const {
  std::error_code ec;
  const std::string wanted = name + ".pdb";
  std::vector<fs::path> candidates;
  for (const auto& e : fs::directory_iterator(dir_, ec)) {
    if (!e.is_regular_file(ec)) continue;
    const std::string file = e.path().filename().string();
    if (file == wanted) return e.path();  // even when damaged: it is reported, not skipped
    if (file.size() > 4 && strcasecmp(file.c_str() + file.size() - 4, ".pdb") == 0)
      candidates.push_back(e.path());
  }
  // Directory order is unspecified; sorting makes the choice repeatable when two files carry the
  // same name in their headers.
  std::sort(candidates.begin(), candidates.end());
  for (const auto& c : candidates) {
    char header[32] = {};
    std::ifstream in(c, std::ios::binary);
    if (!in.read(header, sizeof header)) continue;
    // A name may fill all 32 bytes without a terminating zero, hence strnlen. Files shorter than
    // 32 bytes were skipped by the read above.
    if (std::string(header, strnlen(header, sizeof header)) == name) return c;
  }
  return {};
}

fs::path Handheld::NewDatabasePath(const std::string& name) const {
  std::string file;
  // A name such as "A/B" becomes A_B.pdb, which FindDatabase can then match only through the
  // header, not through the file name.
  for (char ch : name) file += (ch == '/' || ch == '\\' || ch == '\0') ? '_' : ch;
  if (file.empty() || file == "." || file == "..") file = "_" + file;
  return dir_ / (file + ".pdb");
}

}  // namespace quillet::palm
