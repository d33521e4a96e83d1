// JsonText: a text as a JSON string, for the tools' --json listings.
// Header-only, so that every program that prints JSON uses this one form
// without linking more.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace quillet::win {

// `utf8` between double quotes, with the quote, the backslash and every
// control character escaped (\n, \r, \t by name, the others as \u00XX).
// Bytes from 0x80 up pass as they are: the text is UTF-8 already.
inline std::string JsonString(std::string_view utf8) {
  std::string out = "\"";
  for (const unsigned char c : utf8) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

}  // namespace quillet::win
