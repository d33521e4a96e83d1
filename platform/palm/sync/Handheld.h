// Handheld: a handheld is a directory holding one .pdb file per database and
// handheld.ini with what the handheld knows about itself.
//
//   [Handheld]
//   UserName=Ann Smith       the HotSync user name (Windows-1252 text)
//   UserId=1234              the user's numeric id
//   LastSyncPC=0             PC id of the desktop it last synced with; 0 never
//   LastSyncTime=0           Unix time of that HotSync
//   RomVersion=3.5           MAJOR.MINOR
//   ProductId=...            the product id bytes as text
//
// A directory without handheld.ini (a backup made by another tool) is a
// handheld that has never synced and whose user is unknown.
#pragma once

#include "platform/win/WinDef.h"

#include <filesystem>
#include <string>

namespace quillet::palm {

struct HandheldInfo {
  std::string userName;
  DWORD userId = 0;
  DWORD lastSyncPc = 0;
  std::int64_t lastSyncTime = 0;
  DWORD romVersion = 0x03503000;  // major in the top byte, minor in the next nibble
  std::string productId;
};

// ROM version words: major in bits 24-31, minor in bits 20-23, release stage 3.
QUILLET_EXPORT DWORD MakeRomVersion(int major, int minor);
QUILLET_EXPORT std::string RomVersionText(DWORD rom);
// Parses "MAJOR.MINOR" (or "MAJOR"); false when it is not such a text.
QUILLET_EXPORT bool ParseRomVersion(const std::string& text, DWORD& rom);

class QUILLET_EXPORT Handheld {
 public:
  explicit Handheld(std::filesystem::path dir) : dir_(std::move(dir)) {}
  const std::filesystem::path& Dir() const { return dir_; }
  std::filesystem::path InfoPath() const { return dir_ / "handheld.ini"; }

  // A missing handheld.ini gives the defaults and succeeds.
  bool LoadInfo(HandheldInfo& info, std::string& error) const;
  bool SaveInfo(const HandheldInfo& info, std::string& error) const;

  // The file of database `name`: <name>.pdb, else any .pdb file (of any
  // case) whose header carries exactly that name; empty when none.
  std::filesystem::path FindDatabase(const std::string& name) const;
  // Where a new database of that name is written.
  std::filesystem::path NewDatabasePath(const std::string& name) const;

 private:
  std::filesystem::path dir_;
};

}  // namespace quillet::palm
