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

QUILLET_EXPORT ArchiveResult SaveArchiveFile(const std::string& path,
                                             const std::function<void(CArchive&)>& write);
QUILLET_EXPORT ArchiveResult LoadArchiveFile(const std::string& path,
                                             const std::function<void(CArchive&)>& read);

// The same in memory: seal a body, check and open a sealed block, and run a
// reader over a raw (unsealed) body with errors caught.
QUILLET_EXPORT std::vector<BYTE> SealArchive(std::span<const BYTE> body);
QUILLET_EXPORT ArchiveResult UnsealArchive(std::span<const BYTE> sealed, std::vector<BYTE>& body);
QUILLET_EXPORT ArchiveResult LoadArchiveBytes(std::span<const BYTE> body,
                                              const std::function<void(CArchive&)>& read);

QUILLET_EXPORT std::uint32_t Crc32(std::span<const BYTE> bytes);

}  // namespace quillet::win
