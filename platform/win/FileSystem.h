// FileSystem: the file operations the platform layer performs, behind an
// interface so tests can fake or break them.
//
// Every call returns 0 on success or an errno value (ENOENT for "no such
// file", EEXIST, EACCES, EIO, ENOSPC, ...); nothing throws. Paths are POSIX
// paths (already mapped, see WinDir.h).
//
// AppendFile adds bytes at the end of a file, creating it (mode 0644) when
// missing: all of them or, when the write fails, none (the piece written is
// cut off again). It serves journals, which only grow until they are
// removed. The bytes outlast the process at once; they are on the disk (data
// synced, and the directory too for a new file) once SyncAppended returns 0,
// which ReplaceFileAtomically does before it replaces anything. So a journal
// entry outlasts a power cut before any file that relies on it is written,
// and an entry that must be on the disk before something outside the process
// acts on it (a command to another program) is followed by SyncAppends.
//
// ReplaceFile is the one way a user's file is rewritten: the bytes go to a
// temporary file beside the target, which is flushed (fsync), renamed over
// the target and followed by an fsync of the directory, so a crash or a full
// disk leaves either the old or the new file, whole. The new file keeps the
// old one's permission bits; a target without any write permission bit (a
// read-only file) is refused with EACCES, as is one the caller may not write.
// A symbolic link is followed: its target is replaced, the link stays.
//
// Files() is the process-wide instance (default: PosixFileSystem()); tests
// swap it with SetFileSystem and restore it afterwards.
//
// Fault switches for tests, read from the environment on the first replace
// or append (and again after ResetFileFaults):
//   QUILLET_FILE_FAULT=replace:N  the Nth ReplaceFileAtomically call and every
//                                 later one fail with EIO, target untouched.
//   QUILLET_FILE_CRASH=replace:N  the Nth call kills the process (SIGKILL to
//                                 itself) after the temporary file is written
//                                 and before the rename.
//   QUILLET_FILE_FAULT=append:N   the Nth AppendToFile call and every later one
//                                 fail with ENOSPC (a full disk), file untouched.
//   QUILLET_FILE_CRASH=append:N   the Nth call kills the process before it
//                                 writes anything.
#pragma once

#include "platform/win/WinDef.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quillet::win {

// What tells one state of a file from another without reading it: device,
// inode, size and the change times (in nanoseconds).
struct FileStamp {
  unsigned long long device = 0, inode = 0, size = 0;
  long long modified = 0, changed = 0;
  bool operator==(const FileStamp&) const = default;
};

class QUILLET_EXPORT FileSystem {
 public:
  virtual ~FileSystem();

  // Whole-file read.
  virtual int ReadFile(const std::string& path, std::string& bytes) = 0;
  // Atomic replace as described above; beforeRename (may be empty) runs after
  // the temporary file is complete and flushed, just before the rename.
  virtual int ReplaceFile(const std::string& path, std::string_view bytes,
                          const std::function<void()>& beforeRename) = 0;
  // Appends all of bytes or nothing, as described above.
  virtual int AppendFile(const std::string& path, std::string_view bytes) = 0;
  // Puts every file appended to since the last call on the disk; the first
  // error, if any (a file removed since is not one). A layer without a disk
  // has nothing to do.
  virtual int SyncAppended() { return 0; }
  // Removes a file (not a directory).
  virtual int RemoveFile(const std::string& path) = 0;
  // Names in a directory (without "." and ".."), in no particular order.
  virtual int ListDirectory(const std::string& dir, std::vector<std::string>& names) = 0;
  // Creates dir and its missing parents.
  virtual int MakeDirectories(const std::string& dir) = 0;
  // 0 when path exists (any kind); isDirectory tells which.
  virtual int Exists(const std::string& path, bool& isDirectory) = 0;
  // Whether the file holds exactly `bytes` (0, or the error reading it).
  // The default reads the whole file; the POSIX one compares piece by piece
  // after the size.
  virtual int HoldsBytes(const std::string& path, std::string_view bytes, bool& same);
  // Whether two files hold the same bytes (0, or the first error reading
  // one), read as HoldsBytes reads.
  virtual int SameBytes(const std::string& a, const std::string& b, bool& same);
  // The file's stamp: 0, or an errno value. The default has none to give
  // (ENOSYS): whoever would trust a stamp reads or writes the file instead.
  virtual int Stat(const std::string& path, FileStamp& stamp);
};

// The default implementation over POSIX calls.
QUILLET_EXPORT FileSystem& PosixFileSystem();

// The process-wide instance; SetFileSystem(nullptr) restores the default.
// Returns the previous instance.
QUILLET_EXPORT FileSystem& Files();
QUILLET_EXPORT FileSystem* SetFileSystem(FileSystem* fs);

// Files().ReplaceFile with the fault switches applied, after SyncAppends
// (an append that cannot be put on the disk fails the replace); a writable
// file that already holds exactly `bytes` is left untouched (it still
// counts as a replace for the switches). Returns 0 or errno.
QUILLET_EXPORT int ReplaceFileAtomically(const std::string& path, std::string_view bytes);

// A replace that would write the bytes the file already holds, known
// without having them: counted, failed or crashed by the fault switches as
// ReplaceFileAtomically is, and otherwise nothing is written. 0 or errno.
QUILLET_EXPORT int ReplaceFileUnchanged(const std::string& path);

// Files().AppendFile with the fault switches applied (journals append
// through it). Returns 0 or errno (and sets the last error of a failure, as
// SyncAppends and ReplaceFileAtomically do).
QUILLET_EXPORT int AppendToFile(const std::string& path, std::string_view bytes);
// Files().SyncAppended(): every append so far on the disk. Returns 0 or errno.
QUILLET_EXPORT int SyncAppends();

// Re-reads the fault switches and restarts their count.
QUILLET_EXPORT void ResetFileFaults();

// Removes what replaces cut before their rename left in `dir`: files named
// like a replace's temporary file (NAME.tmpXXXXXX, six letters or digits)
// that were last changed at least `minAgeSeconds` ago (0: any). The caller
// must be the only writer of the folder's files, or give an age no replace
// in progress can reach. Returns how many were removed.
QUILLET_EXPORT int RemoveLeftoverTemporaries(const std::string& dir, long minAgeSeconds = 0);

// Removes what replaces of the one file `path` cut before their rename left
// beside it (PATH.tmpXXXXXX, at any age). The caller must keep every other
// writer of that file out while it runs. Returns how many were removed.
QUILLET_EXPORT int RemoveLeftoverTemporariesOf(const std::string& path);

}  // namespace quillet::win
