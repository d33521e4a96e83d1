// WinDir: where the "Windows directory" and Windows drive paths live on this
// system.
//
// The Windows directory is $QUILLET_WINDIR, else
// ${XDG_CONFIG_HOME:-$HOME/.config}/quillet. A drive path such as
// C:\dir\FILE.TXT maps to $QUILLET_DRIVE_C/dir/FILE.TXT (default
// ${XDG_STATE_HOME:-$HOME/.local/state}/quillet); other drive letters map to
// $QUILLET_DRIVE_<L>, else a drive_<l> folder beside drive C's default.
// In every path handed to these calls a backslash is a separator, because the
// system's code builds paths as "<dir>\<name>".
//
// Nothing here creates a directory on read; writers call
// EnsureParentDirectory before creating a file. The environment is read on
// every call, so tests may repoint it between calls.
#pragma once

#include "platform/win/WinDef.h"

#include <string>
#include <string_view>

// Copies the Windows directory (no trailing separator) into buf and returns
// its length. When size is too small, returns the size needed including the
// terminator and leaves buf an empty string (if size > 0).
QUILLET_EXPORT UINT GetWindowsDirectory(LPSTR buf, UINT size);

namespace quillet::win {

// The Windows directory as a string (same value as GetWindowsDirectory).
QUILLET_EXPORT std::string WindowsDirectory();

// The folder that stands for drive `letter` (A-Z, either case).
QUILLET_EXPORT std::string DriveDirectory(char letter);

// "C:\dir\FILE.TXT" -> "<drive C>/dir/FILE.TXT"; "C:" alone -> "<drive C>";
// any other path has its backslashes turned into slashes and is otherwise
// unchanged.
QUILLET_EXPORT std::string MapWindowsPath(std::string_view path);

// The existing file that `path` names when each component is matched without
// regard to ASCII case (an exact match wins; among several case-only variants
// the first in name order). Components that do not exist are kept as
// written, so a new file takes the name as asked. `path` is already mapped.
QUILLET_EXPORT std::string ResolvePathNoCase(std::string_view path);

// How profile and other Windows-style calls find a file: a bare name (no
// separator) lives in the Windows directory; anything else goes through
// MapWindowsPath; then ResolvePathNoCase.
QUILLET_EXPORT std::string ResolveWindowsFile(std::string_view file);

// Creates every missing directory above `path` (mode 0777 & ~umask).
// Returns false when one cannot be created.
QUILLET_EXPORT bool EnsureParentDirectory(const std::string& path);

}  // namespace quillet::win
