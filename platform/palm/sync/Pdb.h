// Pdb: the handheld's database file, read and written whole.
//
// A record database file is a 78-byte header, one 8-byte entry per record
// (data offset, attribute byte, 3-byte unique id), two filler bytes, the
// optional application-information and sort-information blocks, then the
// records' data back to back. Numbers are big-endian; dates count seconds
// since 1 January 1904 (unsigned 32-bit).
//
// ParsePdb never reads outside the bytes it is given: a damaged file
// (truncated header, a header without name or without type and creator as a
// zero-filled file has, offsets past the end or running backwards,
// overlapping blocks, a record count the file cannot hold, duplicate unique
// ids) is refused with a message that says what is wrong. SerializePdb writes the
// common layout, so a file we wrote parses and serializes back to the same
// bytes. WritePdbFile replaces the file atomically (temporary file, flush,
// rename): a failed write leaves the old file whole.
#pragma once

#include "platform/win/WinDef.h"

#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace quillet::palm {

// Flags of a record, as the Sync Manager hands them out (RECATTR_* in
// SyncManager.h). The file packs them with the category into one byte:
// the category takes the low nibble, except for a deleted record, whose
// bit 0x08 is the archive mark and whose category keeps the low three bits.
struct PdbRecord {
  BYTE attributes = 0;  // RECATTR_DELETED | DIRTY | BUSY | SECRET | ARCHIVE
  BYTE category = 0;    // 0..15
  DWORD uniqueId = 0;   // 24 bits
  std::vector<BYTE> data;
};

struct PdbFile {
  std::string name;  // at most 31 bytes on disk
  WORD attributes = 0;
  WORD version = 0;
  DWORD creationDate = 0;      // Palm epoch
  DWORD modificationDate = 0;  // Palm epoch
  DWORD backupDate = 0;        // Palm epoch
  DWORD modificationNumber = 0;
  DWORD type = 0;
  DWORD creator = 0;
  DWORD uniqueIdSeed = 0;
  std::vector<BYTE> appInfo;   // empty: no block
  std::vector<BYTE> sortInfo;  // empty: no block
  std::vector<PdbRecord> records;
};

constexpr std::size_t kPdbHeaderSize = 78;
constexpr std::size_t kPdbEntrySize = 8;
constexpr WORD kPdbResourceDb = 0x0001;  // header attribute: resource database

// Seconds between 1904-01-01 and 1970-01-01.
constexpr std::int64_t kPalmEpochOffset = 2082844800;
QUILLET_EXPORT DWORD PalmTimeFromUnix(std::int64_t unixSeconds);
QUILLET_EXPORT std::int64_t UnixTimeFromPalm(DWORD palmSeconds);

// Parses `bytes`; on failure returns false and says why in `error`.
QUILLET_EXPORT bool ParsePdb(std::span<const BYTE> bytes, PdbFile& out, std::string& error);
QUILLET_EXPORT std::vector<BYTE> SerializePdb(const PdbFile& db);

// Whole-file helpers; the error names the file.
QUILLET_EXPORT bool ReadPdbFile(const std::filesystem::path& path, PdbFile& out, std::string& error);
QUILLET_EXPORT bool WritePdbFile(const std::filesystem::path& path, const PdbFile& db, std::string& error);

// Reads the whole file into `bytes`; false with a message when it cannot.
QUILLET_EXPORT bool ReadWholeFile(const std::filesystem::path& path, std::vector<BYTE>& bytes, std::string& error);
// Writes `bytes` to a temporary file beside `path`, flushes it and renames it
// over `path` (the platform's atomic replace, with its fault switches); on
// failure `path` is untouched.
QUILLET_EXPORT bool ReplaceFileAtomically(const std::filesystem::path& path, std::span<const BYTE> bytes,
                           std::string& error);

}  // namespace quillet::palm
