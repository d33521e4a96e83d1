/*
 * Converts class ids to and from text, manages length-prefixed BSTR strings and the VARIANT values
 * that own them, and translates between UTF-8 and UTF-16. A BSTR pointer points just past a 4-byte
 * length, and allocation, freeing and length lookup all depend on that layout. Every BSTR made
 * here comes from SysAllocStringLen, which the other allocators and VariantCopy call. A VARIANT
 * must be initialised before it is cleared or used as a copy target, because clearing acts on its
 * type tag and may free the string it holds.
 */
#include "platform/win/com/ComTypes.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

bool ParseGuid(std::string_view t, GUID* out) {
  // Braces are removed only as a pair around exactly 36 characters; a single brace leaves the
  // wrong length and fails below.
  if (t.size() == 38 && t.front() == '{' && t.back() == '}') t = t.substr(1, 36);
  if (t.size() != 36 || t[8] != '-' || t[13] != '-' || t[18] != '-' || t[23] != '-') return false;
  // Reads len hex digits starting at pos and fails on the first other character, so a misplaced
  // dash is rejected too.
  auto hex = [&](size_t pos, size_t len, std::uint64_t* v) {
    *v = 0;
    for (size_t i = pos; i < pos + len; ++i) {
      char c = t[i];
      int d = (c >= '0' && c <= '9')   ? c - '0'
              : (c >= 'a' && c <= 'f') ? c - 'a' + 10
              : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                       : -1;
      if (d < 0) return false;
      *v = (*v << 4) | static_cast<std::uint64_t>(d);
    }
    return true;
  };
  std::uint64_t a, b, c, d, e;
  if (!hex(0, 8, &a) || !hex(9, 4, &b) || !hex(14, 4, &c) || !hex(19, 4, &d) || !hex(24, 12, &e))
    return false;
  // Built in a local so that *out stays untouched unless the whole text parses.
  GUID g{};
  g.Data1 = static_cast<DWORD>(a);
  g.Data2 = static_cast<WORD>(b);
  g.Data3 = static_cast<WORD>(c);
  g.Data4[0] = static_cast<BYTE>(d >> 8);
  g.Data4[1] = static_cast<BYTE>(d);
  // The last group is stored highest byte first: for 000000000046, i = 5 shifts by 0 and puts 0x46
  // in Data4[7].
  for (int i = 0; i < 6; ++i) g.Data4[2 + i] = static_cast<BYTE>(e >> (8 * (5 - i)));
  *out = g;
  return true;
}

std::string FormatGuid(const GUID& g) {
  // The text takes 38 characters and a terminator, so 40 bytes suffice.
  char buf[40];
  std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1],
                g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return buf;
}

// A BSTR is preceded by its length in bytes (32 bits) and followed by a
// terminating zero unit, so it can be read as a C string as well.
BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
  if (!text && length == 0) return nullptr;
  // Keeps the byte count, with prefix and terminator, below 2^31, so it fits the 32-bit prefix
  // without wrapping.
  if (length > (0x7FFFFFFFu - 8) / sizeof(OLECHAR)) return nullptr;
  auto* raw = static_cast<unsigned char*>(std::malloc(4 + (length + 1) * sizeof(OLECHAR)));
  if (!raw) return nullptr;
  std::uint32_t bytes = length * sizeof(OLECHAR);
  std::memcpy(raw, &bytes, 4);
  auto* units = reinterpret_cast<OLECHAR*>(raw + 4);
  // A null text with a non-zero length gives a zero-filled string of that length for the caller to
  // fill in.
  if (text)
    std::memcpy(units, text, length * sizeof(OLECHAR));
  else
    std::memset(units, 0, length * sizeof(OLECHAR));
  units[length] = 0;
  return units;
}

// Stops at the first zero unit; text with embedded zeros must go through SysAllocStringLen with
// its length.
BSTR SysAllocString(const OLECHAR* text) {
  if (!text) return nullptr;
  UINT n = 0;
  while (text[n]) ++n;
  return SysAllocStringLen(text, n);
}

void SysFreeString(BSTR text) {
  // Steps back over the length prefix to the address malloc returned; a pointer not made by
  // SysAllocStringLen must not be passed.
  if (text) std::free(reinterpret_cast<unsigned char*>(text) - 4);
}

UINT SysStringLen(BSTR text) {
  if (!text) return 0;
  std::uint32_t bytes;
  std::memcpy(&bytes, reinterpret_cast<unsigned char*>(text) - 4, 4);
  // The prefix counts bytes, so 6 means 3 units. Embedded zeros are included and the terminator is
  // not.
  return bytes / sizeof(OLECHAR);
}

void VariantInit(VARIANT* v) {
  std::memset(v, 0, sizeof *v);
  v->vt = VT_EMPTY;
}

HRESULT VariantClear(VARIANT* v) {
  if (!v) return E_INVALIDARG;
  switch (v->vt) {
    case VT_EMPTY:
    case VT_NULL:
    case VT_I2:
    case VT_I4:
    case VT_BOOL:
      break;
    case VT_BSTR:
      SysFreeString(v->bstrVal);
      break;
    default:
      return E_INVALIDARG;
  }
  // Resetting after the free means that clearing the same value twice does not free its string
  // twice.
  VariantInit(v);
  return S_OK;
}

HRESULT VariantCopy(VARIANT* dst, const VARIANT* src) {
  if (!dst || !src) return E_INVALIDARG;
  // Without this test, clearing dst would free the very string about to be copied.
  if (dst == src) return S_OK;
  HRESULT hr = VariantClear(dst);
  if (FAILED(hr)) return hr;
  *dst = *src;
  // The assignment above copied only the pointer. A string of its own for dst keeps the two values
  // from freeing the same block.
  if (src->vt == VT_BSTR && src->bstrVal) {
    dst->bstrVal = SysAllocStringLen(src->bstrVal, SysStringLen(src->bstrVal));
    if (!dst->bstrVal) {
      // Drops the null string left by the failed allocation, so dst ends as VT_EMPTY.
      VariantInit(dst);
      return E_OUTOFMEMORY;
    }
  }
  return S_OK;
}

namespace quillet::com {

std::u16string Utf8ToUtf16(std::string_view s) {
  std::u16string out;
  // Enough for any input: each byte yields at most one unit, and a 4-byte sequence yields two.
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    std::uint32_t cp;
    size_t len;
    if (c < 0x80) {
      cp = c;
      len = 1;
    } else if ((c & 0xE0) == 0xC0) {
      cp = c & 0x1F;
      len = 2;
    } else if ((c & 0xF0) == 0xE0) {
      cp = c & 0x0F;
      len = 3;
    } else if ((c & 0xF8) == 0xF0) {
      cp = c & 0x07;
      len = 4;
    } else {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    bool ok = i + len <= s.size();
    for (size_t k = 1; ok && k < len; ++k) {
      unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80)
        ok = false;
      else
        cp = (cp << 6) | (cc & 0x3F);
    }
    // Smallest code point allowed for each sequence length, indexed by len. C0 80 decodes to 0,
    // below 0x80, and is refused as overlong.
    static constexpr std::uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (!ok || cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out.push_back(0xFFFD);
      // Only the lead byte is skipped, so decoding resumes at the next byte and a valid character
      // after a truncated sequence is kept.
      ++i;
      continue;
    }
    i += len;
    // Beyond 16 bits a surrogate pair is needed: U+1F600 leaves 0xF600, which splits into D83D and
    // DE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    std::uint32_t cp = s[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      // Reverses the split: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The extra
      // increment then skips the low half.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      // A surrogate without its partner has no UTF-8 form and becomes U+FFFD, written as three
      // bytes.
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

BSTR SysAllocStringUtf8(std::string_view utf8) {
  std::u16string u = Utf8ToUtf16(utf8);
  // The data pointer of an empty u16string is not null, so empty input gives an allocated string
  // of length 0.
  return SysAllocStringLen(u.data(), static_cast<UINT>(u.size()));
}

}  // namespace quillet::com
