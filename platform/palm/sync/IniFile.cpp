/*
 * Keeps a key file in memory as an ordered list of sections, each with an ordered list of lines,
 * so that Save writes them back in the order Load read them. A line that is no entry has an empty
 * key and its text in value, which is why lookups pass over empty keys. Where names repeat, Get,
 * LineOf and Set use the first matching section and the first matching key in it.
 */
#include "platform/palm/sync/IniFile.h"

#include "platform/palm/sync/Pdb.h"
#include "platform/win/AsciiText.h"
#include "platform/win/Profile.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace quillet::palm {
using quillet::win::EqualNoCase;
using quillet::win::ProfileLine;

bool IniFile::Load(const std::filesystem::path& path, std::string& error) {
  // Cleared before anything can fail, so a failed Load leaves an empty object and not the previous
  // file's content.
  sections_.clear();
  std::vector<BYTE> bytes;
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return true;
  if (!ReadWholeFile(path, bytes, error)) return false;
  // Read as every profile file is read; lines that are not a "key=value"
  // (comments, blanks, an entry without a key) are kept as they stand.
  sections_.push_back({"", {}});
  int number = 0;
  for (auto& l : quillet::win::ParseProfileLines(
           std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()))) {
    // Headers and verbatim lines are counted too, so LineOf gives positions a user can find in the
    // file.
    ++number;
    if (l.kind == ProfileLine::section)
      sections_.push_back({std::move(l.name), {}});
    else if (l.kind == ProfileLine::entry && !l.name.empty())
      sections_.back().lines.push_back({std::move(l.name), std::move(l.value), number});
    else
      sections_.back().lines.push_back({"", std::move(l.text), number});
  }
  return true;
}

bool IniFile::Save(const std::filesystem::path& path, std::string& error) const {
  std::string out;
  for (const auto& s : sections_) {
    // The nameless section holds the lines that stood before the first header, so it gets no
    // header of its own.
    if (!s.name.empty()) out += "[" + s.name + "]\n";
    for (const auto& l : s.lines) out += l.key.empty() ? l.value + "\n" : l.key + "=" + l.value + "\n";
  }
  std::vector<BYTE> bytes(out.begin(), out.end());
  return ReplaceFileAtomically(path, bytes, error);
}

IniFile::Section* IniFile::Find(const std::string& name) {
  for (auto& s : sections_)
    if (EqualNoCase(s.name, name)) return &s;
  return nullptr;
}
const IniFile::Section* IniFile::Find(const std::string& name) const {
  for (const auto& s : sections_)
    if (EqualNoCase(s.name, name)) return &s;
  return nullptr;
}

// nullopt means the key is absent; a key present without a value gives an empty string. GetInt
// uses its fallback for both.
std::optional<std::string> IniFile::Get(const std::string& section, const std::string& key) const {
  if (const Section* s = Find(section))
    for (const auto& l : s->lines)
      if (!l.key.empty() && EqualNoCase(l.key, key)) return l.value;
  return std::nullopt;
}

int IniFile::LineOf(const std::string& section, const std::string& key) const {
  if (const Section* s = Find(section))
    for (const auto& l : s->lines)
      if (!l.key.empty() && EqualNoCase(l.key, key)) return l.line;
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
  // Base 0 takes the base from the prefix: "0x1F" reads as 31 and "010" as 8. Trailing text or
  // overflow gives the fallback.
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
    // Taken after push_back, which may move the sections; pointers from an earlier Find are no
    // longer valid then.
    s = &sections_.back();
  }
  for (auto& l : s->lines)
    if (!l.key.empty() && EqualNoCase(l.key, key)) {
      // Just the value changes, so the key keeps its spelling, its place and its recorded line.
      l.value = v;
      return;
    }
  s->lines.push_back({key, v, 0});
}

// Removes repeated keys as well, but within the first matching section only; an absent key or
// section changes nothing.
void IniFile::Remove(const std::string& section, const std::string& key) {
  if (Section* s = Find(section))
    std::erase_if(s->lines, [&](const Line& l) { return !l.key.empty() && EqualNoCase(l.key, key); });
}

}  // namespace quillet::palm
