// WinDef: the fixed-width names the system's code is written with, and the
// export macro of our shared libraries.
//
// Widths follow the stored formats, not the host: LONG, DWORD and HRESULT are
// 32 bits, WORD 16, BYTE 8, whatever `long` is on this machine. Handles are
// opaque pointers. Nothing here allocates or fails.
#pragma once

#include <cstddef>
#include <cstdint>

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using SHORT = std::int16_t;
using USHORT = std::uint16_t;
using INT = int;
using UINT = unsigned int;
using BOOL = int;
using HRESULT = std::int32_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using CHAR = char;
using LPSTR = char*;
using LPCSTR = const char*;
using LPVOID = void*;

struct HWND__;
using HWND = HWND__*;
struct HINSTANCE__;
using HINSTANCE = HINSTANCE__*;
using HMODULE = HINSTANCE;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// Marks what a shared library exports; everything else stays hidden
// (the libraries are built with -fvisibility=hidden).
#define QUILLET_EXPORT __attribute__((visibility("default")))
