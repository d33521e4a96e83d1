// Files: the Windows file calls the system's code makes (copy, delete, last
// error), over the process-wide FileSystem (FileSystem.h).
//
// Paths are Windows-style or POSIX; they go through MapWindowsPath (WinDir.h),
// so "C:\X.TXT" and "/tmp/x\\y.dat" both work. Each call sets the calling
// thread's last error: ERROR_SUCCESS, ERROR_FILE_NOT_FOUND when the file (or
// source) does not exist, ERROR_PATH_NOT_FOUND when a directory on the way is
// missing, ERROR_FILE_EXISTS when failIfExists refuses, ERROR_ACCESS_DENIED,
// ERROR_DISK_FULL, otherwise ERROR_GEN_FAILURE.
//
// CopyFile writes the target through the atomic replace, so an interrupted
// copy leaves the old target whole; it counts as a replace for the fault
// switches. Missing directories above the target are created.
#pragma once

#include "platform/win/WinDef.h"

inline constexpr DWORD ERROR_SUCCESS = 0;
inline constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
inline constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
inline constexpr DWORD ERROR_ACCESS_DENIED = 5;
inline constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr DWORD ERROR_WRITE_FAULT = 29;
inline constexpr DWORD ERROR_READ_FAULT = 30;
inline constexpr DWORD ERROR_GEN_FAILURE = 31;
inline constexpr DWORD ERROR_FILE_EXISTS = 80;
inline constexpr DWORD ERROR_INVALID_PARAMETER = 87;
inline constexpr DWORD ERROR_DISK_FULL = 112;
inline constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr DWORD ERROR_ALREADY_EXISTS = 183;

QUILLET_EXPORT BOOL CopyFile(LPCSTR from, LPCSTR to, BOOL failIfExists);
QUILLET_EXPORT BOOL DeleteFile(LPCSTR path);
QUILLET_EXPORT DWORD GetLastError();
QUILLET_EXPORT void SetLastError(DWORD error);

namespace quillet::win {

// True when both files exist and hold the same bytes.
QUILLET_EXPORT bool SameFileBytes(LPCSTR a, LPCSTR b);

// The Windows error for an errno value (0 -> ERROR_SUCCESS).
QUILLET_EXPORT DWORD ErrorFromErrno(int err);

}  // namespace quillet::win
