#include "platform/win/com/Registry.h"

#include <dlfcn.h>

#include <cstdlib>
#include <fstream>
#include <string_view>

namespace quillet::com {
namespace fs = std::filesystem;

namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

fs::path RegistryPath(const void* callerAddress) {
  if (const char* env = std::getenv("QUILLET_COM_REGISTRY"); env && *env) return env;
  Dl_info info{};
  if (callerAddress && dladdr(callerAddress, &info) && info.dli_fname && *info.dli_fname) {
    std::error_code ec;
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
  std::ifstream in(file);
  if (!in) return out;
  fs::path base = fs::absolute(file).parent_path();
  struct Pending {
    std::string section, clsid, server;
  } cur;
  auto flush = [&] {
    if (cur.section.empty()) return;
    ClassEntry e;
    e.progId = cur.section;
    if (ParseGuid(cur.clsid, &e.clsid) && !cur.server.empty()) {
      fs::path s(cur.server);
      e.server = (s.is_absolute() ? s : base / s).lexically_normal();
      out.push_back(std::move(e));
    }
  };
  std::string line;
  while (std::getline(in, line)) {
    std::string_view l = Trim(line);
    if (l.empty() || l.front() == ';' || l.front() == '#') continue;
    if (l.front() == '[') {
      flush();
      cur = {};
      size_t close = l.find(']');
      if (close != std::string_view::npos) cur.section = std::string(Trim(l.substr(1, close - 1)));
      continue;
    }
    size_t eq = l.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view key = Trim(l.substr(0, eq));
    std::string_view value = Trim(l.substr(eq + 1));
    if (EqualNoCase(key, "CLSID"))
      cur.clsid = std::string(value);
    else if (EqualNoCase(key, "LocalServer32"))
      cur.server = std::string(value);
  }
  flush();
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
