// Private profile files: a small line-preserving INI reader and writer.
#include "platform/win/Profile.h"

#include "platform/win/AsciiText.h"
#include "platform/win/FileSystem.h"
#include "platform/win/Files.h"
#include "platform/win/WinDir.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

using quillet::win::EqualNoCase;
using quillet::win::TrimBlanks;

// One line of the file as it stands, with what it means.
struct Line {
  std::string text;  // without its line end
  std::string end;   // "\n", "\r\n" or "" for a last line without one
  enum Kind { other, section, entry } kind = other;
  std::string name;   // section name or key
  std::string value;  // for entries, trimmed
  std::size_t valueStart = 0;  // where the raw value begins (after '=')
};

// Nothing read from the file is dropped: the text and end of the lines, joined in order, give back
// the same bytes. That is what lets a write change one entry and leave comments, blank lines and
// spelling alone.
struct Document {
  std::vector<Line> lines;
  std::string lineEnd = "\n";  // the style new lines take
};

// Fills in the meaning of a line and leaves its text untouched. Blank lines, lines starting with
// ';' and lines without '=' stay `other`; lookups pass over them, and Serialize still writes them.
void Classify(Line& l, bool first) {
  std::string_view t = TrimBlanks(l.text);
  // A byte-order mark that an editor put before the first line.
  if (first && t.substr(0, 3) == "\xEF\xBB\xBF") t = TrimBlanks(t.substr(3));
  if (t.empty() || t[0] == ';') return;
  if (t[0] == '[') {
    std::string_view name = t.substr(1);
    // A header without its closing bracket is accepted: "[Main" names the section "Main".
    const auto close = name.find(']');
    if (close != std::string_view::npos) name = name.substr(0, close);
    l.kind = Line::section;
    l.name = std::string(TrimBlanks(name));
    return;
  }
  // The search runs over the raw text, not the trimmed view, because valueStart must be an offset
  // into l.text for the writer to replace the value in place.
  const auto eq = l.text.find('=');
  if (eq == std::string::npos) return;
  l.kind = Line::entry;
  l.name = std::string(TrimBlanks(std::string_view(l.text).substr(0, eq)));
  // The name was cut from the raw text, so a byte-order mark is still in front of it on the first
  // line; left there, the key would not match a lookup.
  if (first && l.name.rfind("\xEF\xBB\xBF", 0) == 0) l.name = std::string(TrimBlanks(l.name.substr(3)));
  l.valueStart = eq + 1;
  l.value = std::string(TrimBlanks(std::string_view(l.text).substr(eq + 1)));
}

// Splits at '\n' and takes a '\r' just before it into the line end. "a=1\r\nb=2" gives "a=1" with
// end "\r\n" and "b=2" with an empty end. Only the last line can have an empty end, and a final
// line break adds no extra empty line.
Document Parse(const std::string& bytes) {
  Document doc;
  bool styleSet = false;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto nl = bytes.find('\n', i);
    Line l;
    if (nl == std::string::npos) {
      l.text = bytes.substr(i);
      i = bytes.size();
    } else {
      l.text = bytes.substr(i, nl - i);
      l.end = "\n";
      if (!l.text.empty() && l.text.back() == '\r') {
        l.text.pop_back();
        l.end = "\r\n";
      }
      // The first line end found sets the style for added lines, even when the file mixes both;
      // existing lines keep their own.
      if (!styleSet) {
        doc.lineEnd = l.end;
        styleSet = true;
      }
      i = nl + 1;
    }
    doc.lines.push_back(std::move(l));
  }
  for (std::size_t k = 0; k < doc.lines.size(); ++k) Classify(doc.lines[k], k == 0);
  return doc;
}

std::string Serialize(const Document& doc) {
  std::string out;
  for (const Line& l : doc.lines) {
    out += l.text;
    out += l.end;
  }
  return out;
}

// Index of the first header of `section`, or npos.
std::size_t FindSection(const Document& doc, std::string_view section) {
  // The first match wins, so when a section name appears twice, the entries under the second
  // header are not found by Lookup nor changed by a write.
  for (std::size_t i = 0; i < doc.lines.size(); ++i) {
    const Line& l = doc.lines[i];
    if (l.kind == Line::section && EqualNoCase(l.name, section)) return i;
  }
  return std::string::npos;
}

// One past the last line of the section whose header is at `header`.
std::size_t SectionEnd(const Document& doc, std::size_t header) {
  std::size_t i = header + 1;
  while (i < doc.lines.size() && doc.lines[i].kind != Line::section) ++i;
  return i;
}

// Removes one matching pair of quotes, single or double. The length check keeps a lone quote
// character from being taken as both ends of a pair.
std::string_view Unquote(std::string_view v) {
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
    return v.substr(1, v.size() - 2);
  }
  return v;
}

// Has three outcomes: true with a parsed file; false with err 0 and an empty document when there
// is no file; false with err set when reading failed. The writer depends on the last two being
// distinct: it may create a missing file but must not replace an unreadable one.
bool LoadDocument(const std::string& path, Document& doc, int& err) {
  std::string bytes;
  err = quillet::win::Files().ReadFile(path, bytes);
  if (err == ENOENT) {
    err = 0;
    doc = Document{};
    return false;  // no file
  }
  if (err != 0) return false;
  doc = Parse(bytes);
  return true;
}

// The first matching key in the section wins. A key with an empty value is still found, so callers
// then use the empty text and not their default; `value` is left alone when nothing matches.
bool Lookup(const Document& doc, const char* section, const char* key, std::string& value) {
  const std::size_t h = FindSection(doc, section);
  if (h == std::string::npos) return false;
  const std::size_t end = SectionEnd(doc, h);
  for (std::size_t i = h + 1; i < end; ++i) {
    const Line& l = doc.lines[i];
    if (l.kind == Line::entry && EqualNoCase(l.name, key)) {
      value = std::string(Unquote(l.value));
      return true;
    }
  }
  return false;
}

// Copies a NUL-separated list (each item terminated, then one more NUL),
// cutting as the Windows call does.
DWORD CopyList(const std::vector<std::string>& items, LPSTR out, DWORD size) {
  // Two bytes are the least that can hold the closing pair of NULs, so smaller buffers are handled
  // apart.
  if (size < 2) {
    if (size == 1) out[0] = '\0';
    return 0;
  }
  DWORD n = 0;
  for (const std::string& item : items) {
    for (char c : item) {
      // Two places stay reserved for the closing NULs. With "ab" and "cd" in a buffer of 6, the
      // output is ab, NUL, c, NUL, NUL, and the return value is 4, that is size - 2, which tells
      // the caller the list was cut.
      if (n + 2 >= size) {
        out[n] = '\0';
        out[n + 1] = '\0';
        return size - 2;
      }
      out[n++] = c;
    }
    if (n + 2 >= size) {
      out[n] = '\0';
      out[n + 1] = '\0';
      return size - 2;
    }
    out[n++] = '\0';
  }
  out[n] = '\0';
  return n;
}

// Returns the length without the NUL: "abcdef" into a buffer of 4 gives "abc" and 3. The check for
// size 0 must come first, since size - 1 would wrap around.
DWORD CopyCut(std::string_view v, LPSTR out, DWORD size) {
  if (size == 0) return 0;
  const std::size_t n = std::min<std::size_t>(v.size(), size - 1);
  std::memcpy(out, v.data(), n);
  out[n] = '\0';
  return static_cast<DWORD>(n);
}

// A section or key that would change the file's structure when written.
bool ValidName(const char* s, bool isKey) {
  // Null passes because a null key is a request of its own in WritePrivateProfileString (remove
  // the section).
  if (!s) return true;
  const std::string_view t = TrimBlanks(s);
  if (t.empty()) return false;
  for (const char c : t) {
    if (c == '\n' || c == '\r') return false;
    if (!isKey && c == ']') return false;
    if (isKey && c == '=') return false;
  }
  // Written at the start of a line, such a key would be read back by Classify as a header or a
  // comment and never be found again.
  if (isKey && (t[0] == '[' || t[0] == ';')) return false;
  return true;
}

// A value never spans lines: a line break inside it would start a new
// entry or section.
std::string SingleLine(const char* v) {
  // Each break character becomes one blank, so "\r\n" turns into two.
  std::string s(v);
  for (char& c : s) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return s;
}

// Serialises read-modify-write cycles on the profile files of one directory
// across threads and processes (the settings program and a conduit may write
// at once); without it one writer's whole-file replace could drop the other's
// change. Holds an advisory lock on the directory itself, so no lock file is
// left beside the profiles. A directory that cannot be locked (it does not
// exist yet, or the file system refuses) is written without the lock.
class DirectoryLock {
 public:
  // The lock cannot sit on the profile itself: each write renames a new file over it, so a writer
  // waiting on the old file would hold a lock that the next writer does not see. The directory
  // stays the same across replaces.
  explicit DirectoryLock(const std::string& path) {
    const auto slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    // O_CLOEXEC matters because the lock belongs to the open file, not to the process: a program
    // started meanwhile would otherwise inherit the descriptor and keep the lock held.
    fd_ = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ >= 0) {
      // Blocks until the lock is free; a signal that interrupts the wait only starts it again.
      while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
    }
  }
  ~DirectoryLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
  }
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;

 private:
  int fd_ = -1;
};

// Takes a Windows error as it is, so errno values must go through ErrorFromErrno first.
BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

}  // namespace

namespace quillet::win {

// The file is read and parsed again on each call, so changes by other programs show at once. A
// missing file, a failed read and a missing key all give false, as do null arguments, which
// GetPrivateProfileInt passes on unchecked.
bool ReadProfileValue(const char* section, const char* key, const char* file, std::string& value) {
  if (!section || !key || !file) return false;
  Document doc;
  int err = 0;
  if (!LoadDocument(ResolveWindowsFile(file), doc, err)) return false;
  return Lookup(doc, section, key, value);
}

// The pointer leads into `entries` and lasts only while that list is unchanged.
const std::string* ProfileSection::Find(std::string_view key) const {
  for (const auto& [name, value] : entries)
    if (EqualNoCase(name, key)) return &value;
  return nullptr;
}

// Values keep their quotes here, whereas ParseProfileText takes them off.
std::vector<ProfileLine> ParseProfileLines(std::string_view text) {
  Document doc = Parse(std::string(text));
  std::vector<ProfileLine> lines;
  lines.reserve(doc.lines.size());
  for (Line& l : doc.lines) {
    const auto kind = l.kind == Line::section ? ProfileLine::section
                      : l.kind == Line::entry ? ProfileLine::entry
                                              : ProfileLine::other;
    lines.push_back({kind, std::move(l.text), std::move(l.name), std::move(l.value)});
  }
  return lines;
}

std::vector<ProfileSection> ParseProfileText(std::string_view text) {
  std::vector<ProfileSection> sections;
  for (ProfileLine& l : ParseProfileLines(text)) {
    if (l.kind == ProfileLine::section) {
      sections.push_back({std::move(l.name), {}});
    } else if (l.kind == ProfileLine::entry) {
      // Entries ahead of the first header go into a default-constructed section placed first.
      // Repeated headers are not merged: each starts a section of its own.
      if (sections.empty()) sections.emplace_back();
      sections.back().entries.emplace_back(std::move(l.name), std::string(Unquote(l.value)));
    }
  }
  return sections;
}

// Unlike LoadDocument, this treats a missing file as an error (ENOENT). `sections` is replaced
// only on success.
bool ReadProfileFile(const std::string& path, std::vector<ProfileSection>& sections, int& err) {
  std::string bytes;
  err = Files().ReadFile(path, bytes);
  if (err != 0) return false;
  sections = ParseProfileText(bytes);
  return true;
}

}  // namespace quillet::win

// A null section lists the section names, a null key lists the keys of the section, and otherwise
// one value is copied, or the default when the key is not found.
DWORD GetPrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR deflt, LPSTR out, DWORD size,
                              LPCSTR file) {
  if (!out || size == 0) return 0;
  out[0] = '\0';
  if (!file) return CopyCut(deflt ? deflt : "", out, size);
  Document doc;
  int err = 0;
  // The result is not checked: after a missing file or a failed read the document is empty, so the
  // lists come out empty and a value request gets the default.
  LoadDocument(quillet::win::ResolveWindowsFile(file), doc, err);

  if (!section) {
    std::vector<std::string> names;
    for (const Line& l : doc.lines) {
      if (l.kind == Line::section) names.emplace_back(l.name);
    }
    return CopyList(names, out, size);
  }
  if (!key) {
    std::vector<std::string> keys;
    const std::size_t h = FindSection(doc, section);
    if (h != std::string::npos) {
      const std::size_t end = SectionEnd(doc, h);
      for (std::size_t i = h + 1; i < end; ++i) {
        if (doc.lines[i].kind == Line::entry) keys.emplace_back(doc.lines[i].name);
      }
    }
    return CopyList(keys, out, size);
  }
  std::string value;
  if (Lookup(doc, section, key, value)) return CopyCut(value, out, size);
  return CopyCut(deflt ? deflt : "", out, size);
}

// The default serves only when the key is not found. A value that is there but has no leading
// digits gives 0, and "12abc" gives 12.
UINT GetPrivateProfileInt(LPCSTR section, LPCSTR key, INT deflt, LPCSTR file) {
  std::string value;
  if (!quillet::win::ReadProfileValue(section, key, file, value)) return static_cast<UINT>(deflt);
  std::size_t i = 0;
  while (i < value.size() && (value[i] == ' ' || value[i] == '\t')) ++i;
  bool negative = false;
  if (i < value.size() && (value[i] == '-' || value[i] == '+')) {
    negative = value[i] == '-';
    ++i;
  }
  long long n = 0;
  for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
    n = n * 10 + (value[i] - '0');
    // Holding n at INT_MAX + 1 = 2147483648 prevents overflow on long digit strings and still lets
    // -2147483648 through; without a minus sign the later check lowers it to 2147483647.
    if (n > static_cast<long long>(INT_MAX) + 1) n = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) n = -n;
  if (n > INT_MAX) n = INT_MAX;
  // A negative number comes back as its unsigned pattern: -1 is returned as 4294967295, and a cast
  // to int restores it.
  return static_cast<UINT>(static_cast<int>(n));
}

// Three requests share this call: a null key removes the section, a null value removes the key,
// and otherwise the entry is set. Each edits the parsed lines, and the whole file is then written
// back in one replace.
BOOL WritePrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file) {
  if (!file || !*file) return Fail(ERROR_INVALID_PARAMETER);
  if (!section) {
    // All null: a request to flush; nothing is cached here.
    return (!key && !value) ? TRUE : Fail(ERROR_INVALID_PARAMETER);
  }
  if (!ValidName(section, false) || !ValidName(key, true)) return Fail(ERROR_INVALID_PARAMETER);

  const std::string path = quillet::win::ResolveWindowsFile(file);
  // Must be taken before the file is loaded and held until the replace is done; a change made by
  // another writer between the two would be lost.
  const DirectoryLock lock(path);
  Document doc;
  int err = 0;
  const bool exists = LoadDocument(path, doc, err);
  if (err != 0) return Fail(quillet::win::ErrorFromErrno(err));  // unreadable: never overwrite it

  const std::size_t h = FindSection(doc, section);
  bool changed = false;
  if (!key) {
    if (h != std::string::npos) {
      const std::size_t end = SectionEnd(doc, h);
      doc.lines.erase(doc.lines.begin() + static_cast<std::ptrdiff_t>(h),
                      doc.lines.begin() + static_cast<std::ptrdiff_t>(end));
      changed = true;
    }
  } else if (!value) {
    if (h != std::string::npos) {
      std::size_t end = SectionEnd(doc, h);
      // Removes every entry with this key in the section, since deleting just the first would let
      // a duplicate further down take effect. After an erase the next line has moved to index i,
      // so i stays and `end` shrinks.
      for (std::size_t i = h + 1; i < end;) {
        if (doc.lines[i].kind == Line::entry && EqualNoCase(doc.lines[i].name, key)) {
          doc.lines.erase(doc.lines.begin() + static_cast<std::ptrdiff_t>(i));
          --end;
          changed = true;
        } else {
          ++i;
        }
      }
    }
  } else {
    const std::string v = SingleLine(value);
    const std::string k(TrimBlanks(key));
    changed = true;
    if (h == std::string::npos) {
      // Without this, a last line "a=1" lacking a line end would run into the new header as
      // "a=1[Name]".
      if (!doc.lines.empty() && doc.lines.back().end.empty()) doc.lines.back().end = doc.lineEnd;
      // The added lines keep the kind `other`; that does no harm, as the document is only
      // serialised from here on.
      doc.lines.push_back(Line{"[" + std::string(TrimBlanks(section)) + "]", doc.lineEnd});
      doc.lines.push_back(Line{k + "=" + v, doc.lineEnd});
    } else {
      const std::size_t end = SectionEnd(doc, h);
      std::size_t found = std::string::npos;
      // Starting at the header puts the first entry of an empty section right below it. Otherwise
      // a new key goes after the last entry, ahead of blank lines or comments that separate the
      // section from the next one.
      std::size_t lastEntry = h;
      for (std::size_t i = h + 1; i < end; ++i) {
        if (doc.lines[i].kind != Line::entry) continue;
        lastEntry = i;
        if (found == std::string::npos && EqualNoCase(doc.lines[i].name, key)) found = i;
      }
      if (found != std::string::npos) {
        Line& l = doc.lines[found];
        // Keep the key's spelling and the blanks around '='.
        const std::string_view raw = std::string_view(l.text).substr(l.valueStart);
        const std::size_t lead = raw.find_first_not_of(" \t");
        // With "Key =  old", valueStart is 5 and the raw value begins with two blanks, so setting
        // "new" gives "Key =  new". Blanks that followed the old value are dropped.
        l.text = l.text.substr(0, l.valueStart) +
                 std::string(raw.substr(0, lead == std::string_view::npos ? raw.size() : lead)) + v;
        if (l.end.empty() && found + 1 < doc.lines.size()) l.end = doc.lineEnd;
      } else {
        Line& prev = doc.lines[lastEntry];
        // The entry or header above may be the last line of the file without a line end; the new
        // entry would otherwise be joined to it.
        if (prev.end.empty()) prev.end = doc.lineEnd;
        doc.lines.insert(doc.lines.begin() + static_cast<std::ptrdiff_t>(lastEntry + 1),
                         Line{k + "=" + v, doc.lineEnd});
      }
    }
  }
  // Removing something that is not there succeeds without touching the file.
  if (!changed) return TRUE;
  if (!exists && doc.lines.empty()) return TRUE;
  if (!quillet::win::EnsureParentDirectory(path)) return Fail(ERROR_PATH_NOT_FOUND);
  // Every writer of this file holds the lock: what a replace cut before
  // its rename left is nobody's now.
  quillet::win::RemoveLeftoverTemporariesOf(path);
  err = quillet::win::ReplaceFileAtomically(path, Serialize(doc));
  if (err != 0) return Fail(quillet::win::ErrorFromErrno(err));
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

// --- AppProfile ---

AppProfile::AppProfile(std::string profileName) : name_(std::move(profileName)) {}

// Takes either kind of slash, so "C:\DIR\Tool.exe" gives "Tool.INI". Only the last extension goes,
// and a dot at the very start is kept as part of the name.
AppProfile AppProfile::ForProgram(std::string_view programPath) {
  std::string_view base = programPath;
  const auto slash = base.find_last_of("/\\");
  if (slash != std::string_view::npos) base = base.substr(slash + 1);
  const auto dot = base.rfind('.');
  if (dot != std::string_view::npos && dot > 0) base = base.substr(0, dot);
  return AppProfile(std::string(base) + ".INI");
}

// The value comes back at full length, as no caller's buffer limits it.
CString AppProfile::GetProfileString(LPCSTR section, LPCSTR entry, LPCSTR deflt) const {
  std::string value;
  if (quillet::win::ReadProfileValue(section, entry, name_.c_str(), value)) return CString(value);
  return CString(deflt);
}

UINT AppProfile::GetProfileInt(LPCSTR section, LPCSTR entry, int deflt) const {
  return GetPrivateProfileInt(section, entry, deflt, name_.c_str());
}

BOOL AppProfile::WriteProfileString(LPCSTR section, LPCSTR entry, LPCSTR value) {
  return WritePrivateProfileString(section, entry, value, name_.c_str());
}

// Stored as decimal text, which GetProfileInt parses back to the same number, negative ones
// included once cast to int.
BOOL AppProfile::WriteProfileInt(LPCSTR section, LPCSTR entry, int value) {
  CString text;
  text.Format("%d", value);
  return WritePrivateProfileString(section, entry, text, name_.c_str());
}
