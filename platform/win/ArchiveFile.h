// ArchiveFile: whole archives as files and byte blocks, and the boundary at
// which archive errors become result codes.
//
// A sealed archive is a 16-byte header followed by the archive body:
//   4 bytes  magic "QARC"
//   WORD     format version (1)
//   WORD     reserved, 0
//   DWORD    body length
//   DWORD    CRC-32 (IEEE) of the body
// all little-endian. A file with another magic is foreign (badFile), a newer
// version is refused (badVersion), a length or checksum that does not match
// the body is damaged (badChecksum).
//
// SaveArchiveFile runs `write` on a storing archive and replaces the file
// atomically (FileSystem.h) only when `write` completed: a failed save leaves
// the old file whole. LoadArchiveFile reads and checks the file, then runs
// `read` on a loading archive; any CArchiveException (or std::exception)
// thrown inside is caught here and returned as `damaged`, so nothing escapes.
// Paths go through MapWindowsPath (WinDir.h).
#pragma once

#include "platform/win/Archive.h"
#include "platform/win/FileSystem.h"
#include "platform/win/WinDef.h"

#include <functional>
#include <span>
#include <string>
#include <vector>

namespace quillet::win {

enum class ArchiveStatus {
  ok = 0,
  notFound,     // the file does not exist
  ioError,      // the file could not be read or written (errno in `error`)
  badFile,      // not an archive file (wrong magic or shorter than the header)
  badVersion,   // an archive of a format version this build does not read
  badChecksum,  // length or CRC do not match: the file is damaged
  damaged,      // the body was refused while reading (cause in `cause`)
};

struct QUILLET_EXPORT ArchiveResult {
  ArchiveStatus status = ArchiveStatus::ok;
  int error = 0;  // errno for ioError
  CArchiveException::Cause cause = CArchiveException::none;  // for damaged
  std::string message;  // for logs
  explicit operator bool() const { return status == ArchiveStatus::ok; }
};

// `sealed` (when given) sees the body and its checksum once they are
// complete, before the file is written.
QUILLET_EXPORT ArchiveResult
SaveArchiveFile(const std::string& path, const std::function<void(CArchive&)>& write,
                const std::function<void(std::span<const BYTE> body, std::uint32_t crc)>& sealed = {});
QUILLET_EXPORT ArchiveResult LoadArchiveFile(const std::string& path,
                                             const std::function<void(CArchive&)>& read);
// The first half of LoadArchiveFile: reads the file into `bytes` and checks
// it; `body` is then the body inside `bytes` (LoadArchiveBytes reads it),
// `crc` the checksum its header gives. With `checkCrc` false the body's
// checksum is not computed: the caller either knows the body by other means
// or checks it itself (Crc32) before using it.
QUILLET_EXPORT ArchiveResult ReadArchiveFile(const std::string& path, std::string& bytes,
                                             std::span<const BYTE>& body, std::uint32_t& crc,
                                             bool checkCrc = true);

// The same in memory: seal a body, check and open a sealed block, and run a
// reader over a raw (unsealed) body with errors caught.
QUILLET_EXPORT std::vector<BYTE> SealArchive(std::span<const BYTE> body);
QUILLET_EXPORT ArchiveResult UnsealArchive(std::span<const BYTE> sealed, std::vector<BYTE>& body);
QUILLET_EXPORT ArchiveResult LoadArchiveBytes(std::span<const BYTE> body,
                                              const std::function<void(CArchive&)>& read);

QUILLET_EXPORT std::uint32_t Crc32(std::span<const BYTE> bytes);

// The stamp (FileSystem.h) of the archive file at `path`; false when there
// is none to give.
QUILLET_EXPORT bool StampArchiveFile(const std::string& path, FileStamp& stamp);
// A save of bytes the file at `path` holds already, known by its stamp
// being `stamp` still: counted for the fault switches as a save is, and
// nothing written (ok). notFound when the file is no longer as stamped: the
// caller saves it whole.
QUILLET_EXPORT ArchiveResult KeepArchiveFile(const std::string& path, const FileStamp& stamp);

}  // namespace quillet::win
