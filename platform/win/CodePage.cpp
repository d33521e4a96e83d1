// Windows-1252, UTF-16 and UTF-8.
#include "platform/win/CodePage.h"

namespace quillet::win {
namespace {

// 0x80-0x9F; the undefined bytes keep their own number (C1 controls).
constexpr char16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Picks one to four bytes by the size of the code point: 0x20AC becomes E2 82 AC. Callers must
// swap kBad for a real character first, since the last branch would encode it as if it were one.
void PutUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Lies above 0x10FFFF, the last code point, so it can't be mistaken for a decoded character.
constexpr char32_t kBad = 0xFFFFFFFF;

// Decodes one code point at text[i], advancing i; kBad (one byte consumed)
// for an invalid, overlong or surrogate sequence.
char32_t NextUtf8(std::string_view text, std::size_t& i) {
  // The caller must make sure that i is inside the text. Each path below advances i by at least
  // one, which is what ends the callers' loops.
  const auto b0 = static_cast<unsigned char>(text[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int len = 0;
  char32_t cp = 0;
  // The smallest code point that needs this many bytes. C0 80 decodes to 0, which is below 0x80,
  // and is refused as overlong.
  char32_t min = 0;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2; cp = b0 & 0x1F; min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3; cp = b0 & 0x0F; min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4; cp = b0 & 0x07; min = 0x10000;
  } else {
    ++i;
    return kBad;
  }
  // A sequence cut off by the end of the text is refused before its missing bytes are touched.
  if (i + static_cast<std::size_t>(len) > text.size()) {
    ++i;
    return kBad;
  }
  for (int k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
    if ((b & 0xC0) != 0x80) {
      // Only the lead byte is skipped, so a good character after it survives: E2 41 42 gives one
      // bad byte, then A and B.
      ++i;
      return kBad;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  // A refused surrogate such as ED A0 80 counts as three bad bytes, because A0 and 80 are then
  // tried as lead bytes and fail too.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return kBad;
  }
  i += static_cast<std::size_t>(len);
  return cp;
}

// Decodes one code point of UTF-16, advancing i; kBad for a lone surrogate.
char32_t NextUtf16(std::u16string_view text, std::size_t& i) {
  const char16_t u = text[i++];
  if (u < 0xD800 || u > 0xDFFF) return u;
  // The second unit is consumed only if it completes the pair; otherwise the next call decodes it
  // by itself. D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
  if (u <= 0xDBFF && i < text.size() && text[i] >= 0xDC00 && text[i] <= 0xDFFF) {
    const char16_t lo = text[i++];
    return 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (lo - 0xDC00);
  }
  return kBad;
}

void PutUtf16(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out += static_cast<char16_t>(cp);
  } else {
    // Leaves 20 bits, ten for each surrogate: 0x1F600 becomes 0xF600, which splits into D83D and
    // DE00.
    cp -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (cp >> 10));
    out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
  }
}

}  // namespace

char32_t Cp1252ToCodePoint(unsigned char byte) {
  if (byte >= 0x80 && byte <= 0x9F) return kHigh[byte - 0x80];
  return byte;
}

// Code points 0x80 to 0x9F must be looked up like the rest: 0x81 is in the table and maps to
// itself, while 0x80 is not and gives -1. The euro sign 0x20AC gives 0x80.
int CodePointToCp1252(char32_t cp) {
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<int>(cp);
  for (int i = 0; i < 32; ++i) {
    if (kHigh[i] == cp) return 0x80 + i;
  }
  return -1;
}

std::u16string Cp1252ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  // The cast to unsigned char keeps bytes from 0x80 up from turning negative where char is signed.
  // Each byte gives exactly one UTF-16 unit.
  for (const char c : text) out += static_cast<char16_t>(Cp1252ToCodePoint(static_cast<unsigned char>(c)));
  return out;
}

std::string Utf16ToCp1252(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const char32_t cp = NextUtf16(text, i);
    const int b = cp == kBad ? -1 : CodePointToCp1252(cp);
    // A valid surrogate pair was decoded as one code point, so it costs one question mark, not
    // two.
    out += b < 0 ? '?' : static_cast<char>(b);
  }
  return out;
}

std::string Cp1252ToUtf8(std::string_view text) {
  std::string out;
  // Only a lower bound, since a byte from 0x80 up takes two or three bytes in UTF-8.
  out.reserve(text.size());
  for (const char c : text) PutUtf8(out, Cp1252ToCodePoint(static_cast<unsigned char>(c)));
  return out;
}

std::string Utf8ToCp1252(std::string_view text) {
  std::string out;
  // Enough for any input: each output byte uses up at least one input byte.
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const char32_t cp = NextUtf8(text, i);
    const int b = cp == kBad ? -1 : CodePointToCp1252(cp);
    out += b < 0 ? '?' : static_cast<char>(b);
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const char32_t cp = NextUtf16(text, i);
    // The replacement must happen before encoding, as PutUtf8 does no range check.
    PutUtf8(out, cp == kBad ? 0xFFFD : cp);
  }
  return out;
}

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  for (std::size_t i = 0; i < text.size();) {
    const char32_t cp = NextUtf8(text, i);
    PutUtf16(out, cp == kBad ? 0xFFFD : cp);
  }
  return out;
}

}  // namespace quillet::win
