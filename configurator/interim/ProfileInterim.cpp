// Interim private-profile calls; see platform/win/Profile.h beside this file.
#include "platform/win/Profile.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

bool Same(const std::string& a, const std::string& b) {
  // The size test must come first, since std::equal reads as many characters of b as a has. The
  // casts keep bytes above 127 from reaching tolower as negative numbers, which it does not
  // accept.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string Trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r");
  // Without this, text of blanks alone would pass npos to substr, which throws.
  if (b == std::string::npos) return {};
  const auto e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

fs::path WindowsDir() {
  // A variable that is set but empty counts as unset, here and in the next step.
  if (const char* w = std::getenv("QUILLET_WINDIR"); w && *w) return w;
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x) return fs::path(x) / "quillet";
  const char* home = std::getenv("HOME");
  return fs::path(home ? home : ".") / ".config" / "quillet";
}

fs::path Resolve(const std::string& file) {
  if (file.find('/') != std::string::npos) return file;
  const fs::path dir = WindowsDir();
  std::error_code ec;
  // Looking through the directory lets "quillet.ini" find an existing "Quillet.INI" instead of
  // naming a second file. If nothing matches, the name is used as it was given.
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    if (Same(e.path().filename().string(), file)) return e.path();
  }
  return dir / file;
}

std::vector<std::string> Lines(const fs::path& p) {
  std::vector<std::string> lines;
  std::ifstream in(p, std::ios::binary);
  for (std::string l; std::getline(in, l);) {
    // Dropping the carriage return here lets the writer end each line with "\r\n" without doubling
    // it.
    if (!l.empty() && l.back() == '\r') l.pop_back();
    lines.push_back(l);
  }
  return lines;
}

bool Find(const std::vector<std::string>& lines, const std::string& section, const std::string& key,
          std::string* value) {
  bool in = false;
  for (const auto& raw : lines) {
    const std::string l = Trim(raw);
    if (!l.empty() && l.front() == '[') {
      // The name starts at index 1, so its length is close - 1: in "[GROUPWISE]" close is 10 and
      // the length 9. A header with no closing bracket gives the rest of the line as its name.
      const auto close = l.find(']');
      in = Same(Trim(l.substr(1, close == std::string::npos ? std::string::npos : close - 1)), section);
      continue;
    }
    // Splitting at the first '=' keeps later ones in the value: "Key=a=b" yields "a=b".
    const auto eq = l.find('=');
    if (in && eq != std::string::npos && Same(Trim(l.substr(0, eq)), key)) {
      *value = Trim(l.substr(eq + 1));
      return true;
    }
  }
  return false;
}

}  // namespace

DWORD GetPrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR deflt, LPSTR out, DWORD size,
                              LPCSTR file) {
  if (!out || size == 0) return 0;
  std::string v;
  if (!Find(Lines(Resolve(file)), section, key, &v)) v = deflt ? deflt : "";
  // One byte is kept for the ending zero, and the count returned leaves it out: "Quillet" with
  // size 4 gives "Qui" and 3.
  const std::size_t n = std::min<std::size_t>(v.size(), size - 1);
  std::memcpy(out, v.data(), n);
  out[n] = '\0';
  return static_cast<DWORD>(n);
}

UINT GetPrivateProfileInt(LPCSTR section, LPCSTR key, INT deflt, LPCSTR file) {
  std::string v;
  if (!Find(Lines(Resolve(file)), section, key, &v)) return static_cast<UINT>(deflt);
  long long n = 0;
  bool neg = false;
  std::size_t i = 0;
  if (i < v.size() && (v[i] == '-' || v[i] == '+')) neg = v[i++] == '-';
  // Reading stops at the first character that is not a digit, so "12abc" gives 12, and text
  // without a leading number gives 0, not deflt. The bound on n keeps the multiplication within
  // long long.
  for (; i < v.size() && std::isdigit(static_cast<unsigned char>(v[i])) && n < 0x7fffffff; ++i) {
    n = n * 10 + (v[i] - '0');
  }
  return static_cast<UINT>(static_cast<INT>(neg ? -n : n));
}

BOOL WritePrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file) {
  const fs::path p = Resolve(file);
  std::vector<std::string> lines = Lines(p);
  const std::string line = std::string(key) + "=" + (value ? value : "");
  bool in = false, done = false;
  // Index just past the last line of the section that is not blank, where a new key goes in. For
  // "[A]", "x=1", "", "[B]" it ends as 2, so the new key lands above the blank line that parts the
  // sections.
  std::size_t sectionEnd = std::string::npos;
  for (std::size_t i = 0; i < lines.size() && !done; ++i) {
    const std::string l = Trim(lines[i]);
    if (!l.empty() && l.front() == '[') {
      if (in) break;
      const auto close = l.find(']');
      in = Same(Trim(l.substr(1, close == std::string::npos ? std::string::npos : close - 1)), section);
      if (in) sectionEnd = i + 1;
      continue;
    }
    if (!in) continue;
    const auto eq = l.find('=');
    if (eq != std::string::npos && Same(Trim(l.substr(0, eq)), key)) {
      lines[i] = line;
      done = true;
    } else if (!l.empty()) {
      sectionEnd = i + 1;
    }
  }
  if (!done) {
    if (sectionEnd == std::string::npos) {
      lines.push_back(std::string("[") + section + "]");
      lines.push_back(line);
    } else {
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(sectionEnd), line);
    }
  }
  std::ostringstream text;
  for (const auto& l : lines) text << l << "\r\n";
  // The temporary file sits beside the target so that the rename stays within one file system, and
  // the process id keeps two writing programs from sharing it.
  const fs::path tmp = p.string() + ".tmp" + std::to_string(::getpid());
  {
    std::ofstream o(tmp, std::ios::binary | std::ios::trunc);
    if (!o) return FALSE;
    o << text.str();
    // Buffered bytes may fail only when they reach the disk, so the stream is flushed before it is
    // tested; on failure the old file has not been touched.
    o.flush();
    if (!o) {
      o.close();
      std::error_code ec;
      fs::remove(tmp, ec);
      return FALSE;
    }
  }
  std::error_code ec;
  fs::rename(tmp, p, ec);
  if (ec) {
    fs::remove(tmp, ec);
    return FALSE;
  }
  return TRUE;
}
