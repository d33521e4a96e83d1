#include "platform/palm/sync/IniFile.h"

#include "platform/palm/sync/Pdb.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace quillet::palm {
namespace {
std::string Trim(const std::string& s) {
  auto b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return {};
  auto e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}
bool SameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && strcasecmp(a.c_str(), b.c_str()) == 0;
}
}  // namespace

bool IniFile::Load(const std::filesystem::path& path, std::string& error) {
  sections_.clear();
  std::vector<BYTE> bytes;
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return true;
  if (!ReadWholeFile(path, bytes, error)) return false;
  std::string text(bytes.begin(), bytes.end());
  sections_.push_back({"", {}});
  std::size_t pos = 0;
  int number = 0;
  while (pos < text.size()) {
    ++number;
    std::size_t nl = text.find('\n', pos);
    std::string line = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
    pos = nl == std::string::npos ? text.size() : nl + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string t = Trim(line);
    if (t.size() >= 2 && t.front() == '[' && t.back() == ']') {
      sections_.push_back({Trim(t.substr(1, t.size() - 2)), {}});
      continue;
    }
    auto eq = t.find('=');
    if (eq == std::string::npos || t[0] == ';' || t[0] == '#' || Trim(t.substr(0, eq)).empty()) {
      sections_.back().lines.push_back({"", line, number});
      continue;
    }
    sections_.back().lines.push_back({Trim(t.substr(0, eq)), Trim(t.substr(eq + 1)), number});
  }
  return true;
}

bool IniFile::Save(const std::filesystem::path& path, std::string& error) const {
  std::string out;
  for (const auto& s : sections_) {
    if (!s.name.empty()) out += "[" + s.name + "]\n";
    for (const auto& l : s.lines) out += l.key.empty() ? l.value + "\n" : l.key + "=" + l.value + "\n";
  }
  std::vector<BYTE> bytes(out.begin(), out.end());
  return ReplaceFileAtomically(path, bytes, error);
}

IniFile::Section* IniFile::Find(const std::string& name) {
  for (auto& s : sections_)
    if (SameName(s.name, name)) return &s;
  return nullptr;
}
const IniFile::Section* IniFile::Find(const std::string& name) const {
  for (const auto& s : sections_)
    if (SameName(s.name, name)) return &s;
  return nullptr;
}

std::optional<std::string> IniFile::Get(const std::string& section, const std::string& key) const {
  if (const Section* s = Find(section))
    for (const auto& l : s->lines)
      if (!l.key.empty() && SameName(l.key, key)) return l.value;
  return std::nullopt;
}

int IniFile::LineOf(const std::string& section, const std::string& key) const {
  if (const Section* s = Find(section))
    for (const auto& l : s->lines)
      if (!l.key.empty() && SameName(l.key, key)) return l.line;
  return 0;
}

std::string IniFile::Get(const std::string& section, const std::string& key,
                         const std::string& fallback) const {
  return Get(section, key).value_or(fallback);
}

long long IniFile::GetInt(const std::string& section, const std::string& key, long long fallback) const {
  auto v = Get(section, key);
  if (!v || v->empty()) return fallback;
  errno = 0;
  char* end = nullptr;
  long long n = std::strtoll(v->c_str(), &end, 0);
  if (errno != 0 || end == v->c_str() || *end != '\0') return fallback;
  return n;
}

void IniFile::Set(const std::string& section, const std::string& key, const std::string& value) {
  // A value is one line: line breaks would start a new key.
  std::string v = value;
  std::replace(v.begin(), v.end(), '\n', ' ');
  std::replace(v.begin(), v.end(), '\r', ' ');
  Section* s = Find(section);
  if (!s) {
    sections_.push_back({section, {}});
    s = &sections_.back();
  }
  for (auto& l : s->lines)
    if (!l.key.empty() && SameName(l.key, key)) {
      l.value = v;
      return;
    }
  s->lines.push_back({key, v, 0});
}

void IniFile::Remove(const std::string& section, const std::string& key) {
  if (Section* s = Find(section))
    std::erase_if(s->lines, [&](const Line& l) { return !l.key.empty() && SameName(l.key, key); });
}

}  // namespace quillet::palm
