// Registry: the class registration file (see ObjBase.h for where it is
// found and how it reads). Internal to the COM library.
#pragma once

#include "platform/win/com/ComTypes.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quillet::com {

struct ClassEntry {
  std::string progId;
  CLSID clsid{};
  std::filesystem::path server;  // absolute, resolved from the file's folder
};

// The registration file for a call made from code at callerAddress.
std::filesystem::path RegistryPath(const void* callerAddress);

// Every well-formed entry of the file; empty when it cannot be read.
std::vector<ClassEntry> LoadRegistry(const std::filesystem::path& file);

// Lookups in a loaded registry; ProgIDs compare without regard to case.
const ClassEntry* FindByProgId(const std::vector<ClassEntry>& entries, std::string_view progId);
const ClassEntry* FindByClsid(const std::vector<ClassEntry>& entries, const CLSID& clsid);

}  // namespace quillet::com
