// ComTypes: the value types of COM automation as the system's code uses them:
// result codes, class and interface ids, BSTR texts and VARIANT values.
//
// BSTR is a UTF-16 text with its length in front, allocated by SysAlloc*
// and freed by SysFreeString; a null BSTR is the empty text. A VARIANT owns
// the BSTR it holds; VariantClear frees it and leaves VT_EMPTY. Only the
// types the command server speaks are carried: VT_EMPTY, VT_I2, VT_I4,
// VT_BOOL and VT_BSTR.
#pragma once

#include "platform/win/WinDef.h"

#include <string>
#include <string_view>

using OLECHAR = char16_t;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;
using BSTR = OLECHAR*;
using VARTYPE = std::uint16_t;
using VARIANT_BOOL = std::int16_t;
using DISPID = LONG;
using LCID = DWORD;

// Result codes. Failures have the top bit set.
constexpr HRESULT MakeHResult(std::uint32_t code) { return static_cast<HRESULT>(code); }
#define SUCCEEDED(hr) (static_cast<HRESULT>(hr) >= 0)
#define FAILED(hr) (static_cast<HRESULT>(hr) < 0)

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = MakeHResult(0x80004001u);
inline constexpr HRESULT E_NOINTERFACE = MakeHResult(0x80004002u);
inline constexpr HRESULT E_POINTER = MakeHResult(0x80004003u);
inline constexpr HRESULT E_FAIL = MakeHResult(0x80004005u);
inline constexpr HRESULT E_OUTOFMEMORY = MakeHResult(0x8007000Eu);
inline constexpr HRESULT E_INVALIDARG = MakeHResult(0x80070057u);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = MakeHResult(0x80040110u);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = MakeHResult(0x80040154u);
inline constexpr HRESULT REGDB_E_READREGDB = MakeHResult(0x80040150u);
inline constexpr HRESULT CO_E_NOTINITIALIZED = MakeHResult(0x800401F0u);
inline constexpr HRESULT CO_E_CLASSSTRING = MakeHResult(0x800401F3u);
inline constexpr HRESULT CO_E_SERVER_EXEC_FAILURE = MakeHResult(0x80080005u);
inline constexpr HRESULT RPC_E_INVALID_DATAPACKET = MakeHResult(0x80010009u);
inline constexpr HRESULT RPC_E_SERVERFAULT = MakeHResult(0x80010105u);
inline constexpr HRESULT RPC_E_DISCONNECTED = MakeHResult(0x80010108u);
inline constexpr HRESULT RPC_E_TIMEOUT = MakeHResult(0x8001011Fu);
inline constexpr HRESULT DISP_E_MEMBERNOTFOUND = MakeHResult(0x80020003u);
inline constexpr HRESULT DISP_E_TYPEMISMATCH = MakeHResult(0x80020005u);
inline constexpr HRESULT DISP_E_UNKNOWNNAME = MakeHResult(0x80020006u);
inline constexpr HRESULT DISP_E_EXCEPTION = MakeHResult(0x80020009u);
inline constexpr HRESULT DISP_E_BADPARAMCOUNT = MakeHResult(0x8002000Eu);
inline constexpr HRESULT DISP_E_BADCALLEE = MakeHResult(0x80020010u);

// Class and interface ids.
struct GUID {
  DWORD Data1;
  WORD Data2;
  WORD Data3;
  BYTE Data4[8];
};
using CLSID = GUID;
using IID = GUID;
using REFCLSID = const GUID&;
using REFIID = const GUID&;

inline bool IsEqualGUID(const GUID& a, const GUID& b) {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
  for (int i = 0; i < 8; ++i)
    if (a.Data4[i] != b.Data4[i]) return false;
  return true;
}
inline bool operator==(const GUID& a, const GUID& b) { return IsEqualGUID(a, b); }

inline constexpr GUID GUID_NULL{0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
inline constexpr IID IID_NULL = GUID_NULL;
inline constexpr IID IID_IUnknown{0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IDispatch{0x00020400, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// Parses "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (braces optional); false on
// anything else.
QUILLET_EXPORT bool ParseGuid(std::string_view text, GUID* out);
QUILLET_EXPORT std::string FormatGuid(const GUID& g);

// BSTR allocation. SysAllocString(nullptr) and SysAllocStringLen(nullptr, 0)
// give null; a failed allocation gives null.
extern "C" {
QUILLET_EXPORT BSTR SysAllocString(const OLECHAR* text);
QUILLET_EXPORT BSTR SysAllocStringLen(const OLECHAR* text, UINT length);
QUILLET_EXPORT void SysFreeString(BSTR text);
QUILLET_EXPORT UINT SysStringLen(BSTR text);
}

// VARIANT: a tagged value. Only the members below are carried.
enum : VARTYPE {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_BSTR = 8,
  VT_BOOL = 11,
};
inline constexpr VARIANT_BOOL VARIANT_TRUE = -1;
inline constexpr VARIANT_BOOL VARIANT_FALSE = 0;

struct VARIANT {
  VARTYPE vt;
  WORD wReserved1, wReserved2, wReserved3;
  union {
    LONG lVal;
    SHORT iVal;
    VARIANT_BOOL boolVal;
    BSTR bstrVal;
  };
};
using VARIANTARG = VARIANT;

extern "C" {
QUILLET_EXPORT void VariantInit(VARIANT* v);
// Frees what v owns and leaves it VT_EMPTY. E_INVALIDARG for a type this
// edition does not carry (the value is left as it was).
QUILLET_EXPORT HRESULT VariantClear(VARIANT* v);
// Deep copy; dst is cleared first.
QUILLET_EXPORT HRESULT VariantCopy(VARIANT* dst, const VARIANT* src);
}

inline std::u16string_view BstrView(BSTR b) {
  return b ? std::u16string_view(b, SysStringLen(b)) : std::u16string_view();
}

namespace quillet::com {
// UTF-8 <-> UTF-16 for the servers that keep their texts in UTF-8.
// Malformed input is replaced by U+FFFD, never dropped silently.
QUILLET_EXPORT std::u16string Utf8ToUtf16(std::string_view utf8);
QUILLET_EXPORT std::string Utf16ToUtf8(std::u16string_view utf16);
// A new BSTR holding the text (null only when allocation fails).
QUILLET_EXPORT BSTR SysAllocStringUtf8(std::string_view utf8);
}  // namespace quillet::com
