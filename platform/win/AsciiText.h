// AsciiText: the two text helpers every reader of names and settings needs:
// trimming blanks and comparing names without regard to ASCII case. Profile
// files, directory entries, COM class registrations and automation names all
// compare this way; only the ASCII letters fold, every other byte (and so
// every UTF-8 or Windows-1252 letter) compares as it is.
//
// Header-only, so that rooms which do not link libquillet_win (COM, the
// GroupWise server) use the same code.
#pragma once

#include <cstddef>
#include <string_view>

namespace quillet::win {

// What counts as a blank around a name or value: space, tab, CR, VT, FF.
inline constexpr std::string_view kBlanks = " \t\r\v\f";

// `s` without its leading and trailing blanks (or the characters given).
inline std::string_view TrimBlanks(std::string_view s, std::string_view blanks = kBlanks) {
  const auto b = s.find_first_not_of(blanks);
  if (b == std::string_view::npos) return {};
  const auto e = s.find_last_not_of(blanks);
  return s.substr(b, e - b + 1);
}

inline constexpr char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// True when `a` and `b` differ at most in the case of ASCII letters.
inline bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

}  // namespace quillet::win
