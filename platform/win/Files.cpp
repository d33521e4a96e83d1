// CopyFile, DeleteFile and the thread's last error.
#include "platform/win/Files.h"

#include "platform/win/FileSystem.h"
#include "platform/win/WinDir.h"

#include <cerrno>
#include <string>

namespace {
// Kept per thread, so a failure in one thread does not change what GetLastError reports in
// another.
thread_local DWORD t_lastError = ERROR_SUCCESS;

// Takes an errno value, not a Windows error: the translation happens here, so that callers can
// return the result directly.
BOOL Fail(int err) {
  t_lastError = quillet::win::ErrorFromErrno(err);
  return FALSE;
}

// ENOENT for a path whose directory is missing is "path not found".
int RefineNotFound(const std::string& path, int err) {
  if (err != ENOENT) return err;
  // A bare name or a file directly under "/" has no parent worth checking, so ENOENT stands. For
  // "/a/b/x.dat" the directory "/a/b" is looked up, and when it is missing or not a directory the
  // error becomes ENOTDIR, which ErrorFromErrno turns into ERROR_PATH_NOT_FOUND.
  const auto slash = path.rfind('/');
  if (slash == std::string::npos || slash == 0) return err;
  bool isDir = false;
  if (quillet::win::Files().Exists(path.substr(0, slash), isDir) != 0 || !isDir) return ENOTDIR;
  return err;
}
}  // namespace

namespace quillet::win {

// Errno values without a case of their own, EIO among them, end up as ERROR_GEN_FAILURE.
DWORD ErrorFromErrno(int err) {
  switch (err) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EEXIST: return ERROR_FILE_EXISTS;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return ERROR_ACCESS_DENIED;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    default: return ERROR_GEN_FAILURE;
  }
}

}  // namespace quillet::win

DWORD GetLastError() { return t_lastError; }
void SetLastError(DWORD error) { t_lastError = error; }

BOOL CopyFile(LPCSTR from, LPCSTR to, BOOL failIfExists) {
  using namespace quillet::win;
  if (!from || !to || !*from || !*to) return Fail(EINVAL);
  const std::string src = ResolvePathNoCase(MapWindowsPath(from));
  const std::string dst = ResolvePathNoCase(MapWindowsPath(to));
  std::string bytes;
  // The source is read whole before the target is looked at, so a missing or unreadable source
  // creates no directories and leaves the target alone.
  if (const int err = Files().ReadFile(src, bytes); err != 0) return Fail(RefineNotFound(src, err));
  bool isDir = false;
  if (Files().Exists(dst, isDir) == 0) {
    if (isDir) return Fail(EISDIR);
    if (failIfExists) return Fail(EEXIST);
  }
  if (!EnsureParentDirectory(dst)) return Fail(ENOTDIR);
  if (const int err = ReplaceFileAtomically(dst, bytes); err != 0) return Fail(err);
  t_lastError = ERROR_SUCCESS;
  return TRUE;
}

bool quillet::win::SameFileBytes(LPCSTR a, LPCSTR b) {
  using namespace quillet::win;
  if (!a || !b || !*a || !*b) return false;
  bool same = false;
  // A read error counts as "not the same"; the caller cannot tell it from differing contents.
  return Files().SameBytes(ResolvePathNoCase(MapWindowsPath(a)), ResolvePathNoCase(MapWindowsPath(b)),
                           same) == 0 &&
         same;
}

BOOL DeleteFile(LPCSTR path) {
  using namespace quillet::win;
  if (!path || !*path) return Fail(EINVAL);
  const std::string p = ResolvePathNoCase(MapWindowsPath(path));
  if (const int err = Files().RemoveFile(p); err != 0) return Fail(RefineNotFound(p, err));
  t_lastError = ERROR_SUCCESS;
  return TRUE;
}
