// Profile: private profile (INI) files, as the system's code reads and writes
// its settings.
//
// File: `file` is resolved by ResolveWindowsFile (WinDir.h): a bare name is in
// the Windows directory, the file is found without regard to case, and a new
// file takes the name as asked. Sections and keys are matched without regard
// to ASCII case; the first match in the file wins. Values are trimmed of
// surrounding blanks and one pair of matching surrounding quotes.
//
// Reading never fails hard: a missing, unreadable, damaged or binary file
// reads as empty, so every key gives its default. Lines are split at LF;
// a trailing CR is dropped; NUL bytes are treated as ordinary characters.
//
// Writing rewrites the whole file through ReplaceFileAtomically (Files.h):
// the other lines (comments, order, other sections, blank lines) and the
// file's line ends (CRLF or LF, taken from its first line; LF for a new file)
// stay as they were; a new key goes after the last entry of its section, a
// new section at the end. A file that cannot be written (no write permission,
// read-only, directory not creatable, replace failure) makes the call return
// FALSE with GetLastError set, and the file is left exactly as it was.
//
// Writing with value == nullptr deletes the key; key == nullptr deletes the
// whole section. Deleting from a missing file succeeds without creating it.
// A written value never spans lines (CR and LF become blanks), and a section
// or key that would change the file's structure (empty, a line break, ']' in
// a section, '=' in a key) is refused with ERROR_INVALID_PARAMETER, so no
// text can plant entries of its own. Writers of one directory take turns
// (an advisory lock on the directory), so two programs writing at once both
// keep their change. A UTF-8 byte-order mark before the first line is seen
// past and kept.
#pragma once

#include "platform/win/String.h"
#include "platform/win/WinDef.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Copies the value (or `deflt`, nullptr meaning "") into out, cut to size-1
// characters and terminated; returns the number of characters copied.
// section == nullptr lists the section names, key == nullptr the keys of the
// section, each terminated, the list ended by an extra NUL; a cut list ends
// with two NULs and returns size-2.
QUILLET_EXPORT DWORD GetPrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR deflt, LPSTR out,
                                             DWORD size, LPCSTR file);

// The leading decimal integer of the value (blanks skipped, optional sign,
// stops at the first non-digit: "12abc" -> 12, "abc" -> 0, saturating at the
// int range); `deflt` when the key is missing. Negative values come back as
// their UINT bit pattern, so (int)GetPrivateProfileInt(...) == -1 for "-1".
QUILLET_EXPORT UINT GetPrivateProfileInt(LPCSTR section, LPCSTR key, INT deflt, LPCSTR file);

QUILLET_EXPORT BOOL WritePrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR value,
                                              LPCSTR file);

namespace quillet::win {

// The same reader without a buffer: true and the value when the key exists.
QUILLET_EXPORT bool ReadProfileValue(const char* section, const char* key, const char* file,
                                     std::string& value);

// One section of a profile file as the calls above read it: its name and its
// entries in file order, names and values trimmed and values unquoted.
// Sections that share a name stay apart, in file order; entries before the
// first header belong to a section with an empty name.
struct ProfileSection {
  std::string name;
  std::vector<std::pair<std::string, std::string>> entries;

  // The value of the first entry named `key` (without regard to ASCII case), or null.
  QUILLET_EXPORT const std::string* Find(std::string_view key) const;
};

// Every section of a profile text, for readers of INI-like files other than
// the settings (the COM class registration).
QUILLET_EXPORT std::vector<ProfileSection> ParseProfileText(std::string_view text);

// One line of a profile text as the reader classifies it, for readers that
// write the file back themselves and keep its other lines (the handheld's and
// the host's key files). Lines are split at LF, a trailing CR dropped; the
// number of a line is its index plus one.
struct ProfileLine {
  enum Kind { other, section, entry } kind = other;  // other: blank, comment or no '='
  std::string text;                                  // the line as it stands, without its line end
  std::string name;                                  // the section's name or the entry's key, trimmed
  std::string value;                                 // an entry's value, trimmed, quotes kept
};
QUILLET_EXPORT std::vector<ProfileLine> ParseProfileLines(std::string_view text);

// The sections of the file at `path` (taken as it is, not looked up in the
// Windows directory), read through Files(). False with the errno value in
// `err` when it cannot be read (ENOENT: there is no such file).
QUILLET_EXPORT bool ReadProfileFile(const std::string& path, std::vector<ProfileSection>& sections, int& err);

}  // namespace quillet::win

// The application profile of a class-library application: one profile file
// (by default the program's base name with ".INI", in the Windows directory)
// that the application's settings calls read and write.
class QUILLET_EXPORT AppProfile {
 public:
  explicit AppProfile(std::string profileName);
  // "<base name of programPath>.INI", e.g. "/usr/bin/Quillet" -> "Quillet.INI".
  static AppProfile ForProgram(std::string_view programPath);

  const std::string& ProfileName() const { return name_; }

  CString GetProfileString(LPCSTR section, LPCSTR entry, LPCSTR deflt = nullptr) const;
  UINT GetProfileInt(LPCSTR section, LPCSTR entry, int deflt) const;
  BOOL WriteProfileString(LPCSTR section, LPCSTR entry, LPCSTR value);
  BOOL WriteProfileInt(LPCSTR section, LPCSTR entry, int value);

 private:
  std::string name_;
};
