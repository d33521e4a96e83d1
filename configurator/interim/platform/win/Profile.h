// Interim private-profile calls for the settings program, used only while
// the Windows platform library is not part of the build (see
// configurator/CMakeLists.txt). Same signatures and behaviour as the
// platform's calls: a bare file name lives in the Windows directory
// ($QUILLET_WINDIR, else ${XDG_CONFIG_HOME:-~/.config}/quillet); file,
// section and key names match without regard to case.
#pragma once

#include "platform/win/WinDef.h"

DWORD GetPrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR deflt, LPSTR out, DWORD size,
                              LPCSTR file);
UINT GetPrivateProfileInt(LPCSTR section, LPCSTR key, INT deflt, LPCSTR file);
BOOL WritePrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file);
