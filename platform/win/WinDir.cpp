// The Windows directory, drive mapping and case-insensitive path lookup.
#include "platform/win/WinDir.h"

#include "platform/win/AsciiText.h"
#include "platform/win/FileSystem.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace quillet::win {
namespace {

std::string Env(const char* name) {
  // Unset and set-but-empty both come back as an empty string, so callers need only one test to
  // fall through to their default.
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

std::string Home() {
  std::string h = Env("HOME");
  return h.empty() ? std::string("/tmp") : h;
}

std::string XdgDir(const char* var, const char* fallbackUnderHome) {
  std::string d = Env(var);
  // A relative value is ignored just like a missing one: with HOME=/home/u, XDG_CONFIG_HOME=cfg
  // still gives /home/u/.config.
  if (d.empty() || d[0] != '/') d = Home() + "/" + fallbackUnderHome;
  return d;
}

// Stops at one character so that the root "/" survives, while "/a//" becomes "/a".
std::string StripTrailingSlashes(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

bool IsDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

std::string WindowsDirectory() {
  std::string d = Env("QUILLET_WINDIR");
  if (d.empty()) d = XdgDir("XDG_CONFIG_HOME", ".config") + "/quillet";
  return StripTrailingSlashes(d);
}

std::string DriveDirectory(char letter) {
  // Either case of a letter reads the same variable: 'd' looks up QUILLET_DRIVE_D and otherwise
  // defaults to a folder ending in /quillet/drive_d.
  const char upper = static_cast<char>((letter >= 'a' && letter <= 'z') ? letter - 'a' + 'A' : letter);
  const std::string var = std::string("QUILLET_DRIVE_") + upper;
  std::string d = Env(var.c_str());
  if (d.empty()) {
    d = XdgDir("XDG_STATE_HOME", ".local/state") + "/quillet";
    if (upper != 'C') d += std::string("/drive_") + static_cast<char>(upper - 'A' + 'a');
  }
  return StripTrailingSlashes(d);
}

std::string MapWindowsPath(std::string_view path) {
  std::string p(path);
  std::replace(p.begin(), p.end(), '\\', '/');
  if (p.size() >= 2 && IsDriveLetter(p[0]) && p[1] == ':') {
    // Leading separators are dropped before joining, so "C:\a" and "C:a" give the same path; there
    // is no current directory per drive.
    std::string rest = p.substr(2);
    while (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
    std::string base = DriveDirectory(p[0]);
    return rest.empty() ? base : base + "/" + rest;
  }
  return p;
}

std::string ResolvePathNoCase(std::string_view path) {
  std::string p(path);
  if (p.empty()) return p;
  bool isDir = false;
  if (Files().Exists(p, isDir) == 0) return p;  // exact match: the common case

  // Walk the components, keeping each that exists, else looking for a
  // case-only variant among the names in its directory.
  std::vector<std::string> parts;
  std::size_t i = 0;
  const bool absolute = p[0] == '/';
  while (i < p.size()) {
    const std::size_t j = p.find('/', i);
    const std::size_t end = j == std::string::npos ? p.size() : j;
    // Empty pieces are skipped, so "a//b" is rebuilt as "a/b" when the exact lookup above has
    // failed.
    if (end > i) parts.push_back(p.substr(i, end - i));
    i = end + 1;
  }
  std::string out = absolute ? "/" : "";
  bool missing = false;  // once a component is missing, the rest are kept as written
  for (std::size_t k = 0; k < parts.size(); ++k) {
    const std::string& part = parts[k];
    const std::string dir = out.empty() ? "." : out;
    std::string chosen = part;
    // "." and ".." are passed through without a lookup, since they have no case variants.
    if (!missing && part != "." && part != "..") {
      const std::string exact = out + part;
      if (Files().Exists(exact, isDir) != 0) {
        std::vector<std::string> names;
        std::string match;
        if (Files().ListDirectory(dir, names) == 0) {
          // Sorting makes the choice between names such as "DATA" and "Data" independent of the
          // order in which the directory is listed.
          std::sort(names.begin(), names.end());
          for (const auto& n : names) {
            if (EqualNoCase(n, part)) {
              match = n;
              break;
            }
          }
        }
        if (match.empty()) {
          // An unreadable directory ends up here too. From now on no component is looked up,
          // because nothing can exist below a missing one.
          missing = true;
        } else {
          chosen = match;
        }
      }
    }
    out += chosen;
    if (k + 1 < parts.size()) out += "/";
  }
  // The loop puts slashes only between components, so a trailing one is restored here; the check
  // on the last character keeps the root from being doubled.
  if (p.size() > 1 && p.back() == '/' && (out.empty() || out.back() != '/')) out += "/";
  return out;
}

std::string ResolveWindowsFile(std::string_view file) {
  const std::string_view f = file;
  // A drive prefix disqualifies a name even without a separator, so "C:x.ini" goes to drive C and
  // not to the Windows directory.
  const bool bare = f.find('/') == std::string_view::npos && f.find('\\') == std::string_view::npos &&
                    !(f.size() >= 2 && IsDriveLetter(f[0]) && f[1] == ':');
  const std::string mapped = bare ? WindowsDirectory() + "/" + std::string(f) : MapWindowsPath(f);
  return ResolvePathNoCase(mapped);
}

bool EnsureParentDirectory(const std::string& path) {
  const auto slash = path.rfind('/');
  // A name without a slash, or one directly under the root, has no parent to create.
  if (slash == std::string::npos || slash == 0) return true;
  const std::string dir = path.substr(0, slash);
  bool isDir = false;
  // A plain file standing where the parent should be gives false.
  if (Files().Exists(dir, isDir) == 0) return isDir;
  return Files().MakeDirectories(dir) == 0;
}

}  // namespace quillet::win

UINT GetWindowsDirectory(LPSTR buf, UINT size) {
  const std::string d = quillet::win::WindowsDirectory();
  // The terminator counts towards the space needed: a 10-character directory needs size 11. With a
  // non-null buf, a result below size means success and a result of at least size means nothing
  // was copied.
  if (d.size() + 1 > size || !buf) {
    if (buf && size > 0) buf[0] = '\0';
    return static_cast<UINT>(d.size() + 1);
  }
  std::memcpy(buf, d.c_str(), d.size() + 1);
  return static_cast<UINT>(d.size());
}
