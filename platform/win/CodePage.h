// CodePage: conversions between the Windows-1252 ("ANSI") code page that the
// conduits, desktop files and handheld use, UTF-16 (COM texts) and UTF-8
// (the GroupWise store, the tools' output).
//
// Windows-1252 -> Unicode is total: the five bytes 1252 leaves undefined
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the C1 code points of the same number,
// so every byte string survives a round trip. Unicode -> Windows-1252 turns
// every character the code page cannot hold into '?' (one '?' per code point;
// a lone surrogate or an invalid UTF-8 sequence is one '?' per bad unit/byte).
// Nothing here fails or throws.
#pragma once

#include "platform/win/WinDef.h"

#include <string>
#include <string_view>

namespace quillet::win {

QUILLET_EXPORT std::u16string Cp1252ToUtf16(std::string_view text);
QUILLET_EXPORT std::string Utf16ToCp1252(std::u16string_view text);
QUILLET_EXPORT std::string Cp1252ToUtf8(std::string_view text);
QUILLET_EXPORT std::string Utf8ToCp1252(std::string_view text);

// Unicode <-> Unicode; bad units become U+FFFD.
QUILLET_EXPORT std::string Utf16ToUtf8(std::u16string_view text);
QUILLET_EXPORT std::u16string Utf8ToUtf16(std::string_view text);

// The Unicode code point of a Windows-1252 byte, and back (-1 when the code
// point has no byte).
QUILLET_EXPORT char32_t Cp1252ToCodePoint(unsigned char byte);
QUILLET_EXPORT int CodePointToCp1252(char32_t codePoint);

}  // namespace quillet::win
