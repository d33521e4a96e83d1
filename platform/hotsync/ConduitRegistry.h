// ConduitRegistry: which conduit library serves which handheld database, and
// where the host finds the libraries.
//
// A library is found, in this order, at the path given for its key
// (`--conduit-lib KEY=PATH`), in $QUILLET_CONDUIT_DIR, or in ../lib relative
// to the directory of the hotsync executable.
#pragma once

#include "platform/win/WinDef.h"

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace quillet::hotsync {

struct ConduitEntry {
  std::string key;         // "datebook", "todo": the command line's name
  std::string title;       // shown when the library cannot tell its own name
  std::string database;    // handheld database name
  DWORD creator = 0;
  DWORD type = 0;
  std::string subfolder;   // below <desktop>/<user>/
  std::string localName;   // the conduit's data file in that folder
  std::string library;     // file name of the conduit library
  std::string settingsKey;  // its GroupWise switch in [GROUPWISE] of quillet.ini
};

// Both conduits, in the order a HotSync runs them.
const std::vector<ConduitEntry>& Registry();
const ConduitEntry* FindConduit(const std::string& key);

std::filesystem::path LibraryPath(const ConduitEntry& entry,
                                  const std::map<std::string, std::filesystem::path>& overrides);

}  // namespace quillet::hotsync
