/*
 * Locates the class registration file and reads it into entries that tie a ProgID and a CLSID to a
 * server program. Nothing is cached here, and in both lookups the first match wins; the pointer
 * returned points into the caller's vector and lasts only as long as that element.
 */
#include "platform/win/com/Registry.h"

#include "platform/win/AsciiText.h"
#include "platform/win/Profile.h"

#include <dlfcn.h>

#include <cstdlib>
#include <string_view>

namespace quillet::com {
namespace fs = std::filesystem;

using quillet::win::EqualNoCase;

fs::path RegistryPath(const void* callerAddress) {
  if (const char* env = std::getenv("QUILLET_COM_REGISTRY"); env && *env) return env;
  Dl_info info{};
  if (callerAddress && dladdr(callerAddress, &info) && info.dli_fname && *info.dli_fname) {
    std::error_code ec;
    // Symbolic links are resolved first, so the search starts from the module's real folder:
    // /opt/q/lib/m.so leads to /opt/q/etc/quillet/classes.ini.
    fs::path module = fs::canonical(info.dli_fname, ec);
    if (!ec) {
      fs::path candidate = module.parent_path() / ".." / "etc" / "quillet" / "classes.ini";
      if (fs::exists(candidate, ec)) return candidate.lexically_normal();
    }
  }
  return "/etc/quillet/classes.ini";
}

std::vector<ClassEntry> LoadRegistry(const fs::path& file) {
  std::vector<ClassEntry> out;
  std::vector<quillet::win::ProfileSection> sections;
  int err = 0;
  // An unreadable file gives an empty list, which callers see as a class not registered.
  if (!quillet::win::ReadProfileFile(file.string(), sections, err)) return out;
  const fs::path base = fs::absolute(file).parent_path();
  for (const auto& section : sections) {
    const std::string* clsid = section.Find("CLSID");
    const std::string* server = section.Find("LocalServer32");
    ClassEntry e;
    e.progId = section.name;
    // An incomplete section is skipped alone; the others still load.
    if (e.progId.empty() || !clsid || !server || server->empty() || !ParseGuid(*clsid, &e.clsid)) continue;
    const fs::path s(*server);
    e.server = (s.is_absolute() ? s : base / s).lexically_normal();
    out.push_back(std::move(e));
  }
  return out;
}

const ClassEntry* FindByProgId(const std::vector<ClassEntry>& entries, std::string_view progId) {
  for (const auto& e : entries)
    if (EqualNoCase(e.progId, progId)) return &e;
  return nullptr;
}

const ClassEntry* FindByClsid(const std::vector<ClassEntry>& entries, const CLSID& clsid) {
  for (const auto& e : entries)
    if (e.clsid == clsid) return &e;
  return nullptr;
}

}  // namespace quillet::com
