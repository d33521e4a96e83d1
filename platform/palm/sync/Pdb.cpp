/*
 * Turns a handheld database file into a PdbFile in memory and back. Reading goes from ReadPdbFile
 * through ReadWholeFile to ParsePdb, which checks the layout before it copies blocks out and hands
 * over a result only when the whole file passes. Writing goes from WritePdbFile through
 * SerializePdb, which works out the block offsets afresh from the current sizes, to the platform's
 * atomic replace. Nothing is kept between calls; a failed read, parse or write returns false with
 * a reason in `error`.
 */
#include "platform/palm/sync/Pdb.h"

#include "platform/palm/sync/BigEndian.h"
#include "platform/palm/sync/SyncManager.h"
#include "platform/win/FileSystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_set>

namespace quillet::palm {
namespace fs = std::filesystem;

// Clamps instead of wrapping: a time before 1904 gives 0, one past the unsigned 32-bit range gives
// 0xFFFFFFFF. Unix time 0 becomes 2082844800.
DWORD PalmTimeFromUnix(std::int64_t unixSeconds) {
  std::int64_t p = unixSeconds + kPalmEpochOffset;
  if (p < 0) return 0;
  if (p > 0xFFFFFFFFLL) return 0xFFFFFFFFu;
  return DWORD(p);
}

// Widens before subtracting, so dates before 1970 come out negative: 0 gives -2082844800.
std::int64_t UnixTimeFromPalm(DWORD palmSeconds) {
  return std::int64_t(palmSeconds) - kPalmEpochOffset;
}

namespace {

// The archive mark shares bit 0x08 with the category's top bit, so a deleted record loses that bit
// of its category: 11 is stored as 3. On a record that is not deleted the archive mark is dropped,
// as it would read back as part of the category.
BYTE PackAttributes(const PdbRecord& r) {
  BYTE flags = r.attributes & (RECATTR_DELETED | RECATTR_DIRTY | RECATTR_BUSY | RECATTR_SECRET);
  if (r.attributes & RECATTR_DELETED) {
    BYTE low = r.category & 0x07;
    if (r.attributes & RECATTR_ARCHIVE) low |= RECATTR_ARCHIVE;
    return flags | low;
  }
  return flags | (r.category & 0x0F);
}

// The deleted bit decides what 0x08 means: a low nibble of 0x0B is category 3 plus the archive
// mark on a deleted record, and category 11 on any other.
void UnpackAttributes(BYTE raw, PdbRecord& r) {
  r.attributes = raw & 0xF0;
  if (raw & RECATTR_DELETED) {
    if (raw & RECATTR_ARCHIVE) r.attributes |= RECATTR_ARCHIVE;
    r.category = raw & 0x07;
  } else {
    r.category = raw & 0x0F;
  }
}

std::string Hex(std::size_t v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%zx", v);
  return buf;
}

}  // namespace

bool ParsePdb(std::span<const BYTE> bytes, PdbFile& out, std::string& error) {
  const std::size_t size = bytes.size();
  const BYTE* p = bytes.data();
  if (size < kPdbHeaderSize) {
    error = "truncated header (" + std::to_string(size) + " bytes, a database header needs " +
            std::to_string(kPdbHeaderSize) + ")";
    return false;
  }
  PdbFile db;
  // The scan stops at the 32-byte name field; reaching 32 means no terminator was found.
  std::size_t nameLen = 0;
  while (nameLen < 32 && p[nameLen] != 0) ++nameLen;
  if (nameLen == 32) {
    error = "database name is not terminated";
    return false;
  }
  db.name.assign(reinterpret_cast<const char*>(p), nameLen);
  db.attributes = GetBE16(p + 32);
  db.version = GetBE16(p + 34);
  db.creationDate = GetBE32(p + 36);
  db.modificationDate = GetBE32(p + 40);
  db.backupDate = GetBE32(p + 44);
  db.modificationNumber = GetBE32(p + 48);
  const DWORD appInfoOffset = GetBE32(p + 52);
  const DWORD sortInfoOffset = GetBE32(p + 56);
  db.type = GetBE32(p + 60);
  db.creator = GetBE32(p + 64);
  db.uniqueIdSeed = GetBE32(p + 68);
  const DWORD nextList = GetBE32(p + 72);
  const WORD count = GetBE16(p + 76);

  if (db.attributes & kPdbResourceDb) {
    error = "a resource database, not a record database";
    return false;
  }
  if (nextList != 0) {
    error = "chained record lists are not supported";
    return false;
  }
  // Must be checked before the entry loop, which reads 8 bytes per record without a bounds test of
  // its own. Two records end the entries at 78 + 16 = 94.
  const std::size_t entriesEnd = kPdbHeaderSize + std::size_t(count) * kPdbEntrySize;
  if (entriesEnd > size) {
    error = "record count " + std::to_string(count) + " does not fit in a file of " +
            std::to_string(size) + " bytes";
    return false;
  }

  // Block starts in file order: app info, sort info, then every record. Each
  // block ends where the next begins; the last ends at the end of the file.
  std::vector<std::size_t> starts;
  // Records an accepted offset in `starts`. One equal to the previous start or to the file size
  // passes and makes an empty block. Because the starts never decrease and stay within the file,
  // the ranges copied below are valid.
  auto checkOffset = [&](std::size_t off, const std::string& what) {
    if (off < entriesEnd) {
      error = what + " offset " + Hex(off) + " points into the header";
      return false;
    }
    if (off > size) {
      error = what + " offset " + Hex(off) + " lies past the end of the file (" +
              std::to_string(size) + " bytes)";
      return false;
    }
    if (!starts.empty() && off < starts.back()) {
      error = what + " offset " + Hex(off) + " runs backwards (overlaps the block before it)";
      return false;
    }
    starts.push_back(off);
    return true;
  };
  if (appInfoOffset && !checkOffset(appInfoOffset, "application-information block")) return false;
  if (sortInfoOffset && !checkOffset(sortInfoOffset, "sort-information block")) return false;
  std::unordered_set<DWORD> ids;
  db.records.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    const BYTE* e = p + kPdbHeaderSize + i * kPdbEntrySize;
    if (!checkOffset(GetBE32(e), "record " + std::to_string(i))) return false;
    UnpackAttributes(e[4], db.records[i]);
    db.records[i].uniqueId = GetBE24(e + 5);
    if (!ids.insert(db.records[i].uniqueId).second) {
      error = "record " + std::to_string(i) + " repeats unique id " +
              std::to_string(db.records[i].uniqueId);
      return false;
    }
  }
  // Starts of 96, 106 and 130 in a 150-byte file give blocks of 10, 24 and 20 bytes. `k` must
  // advance in the order the offsets were checked; an absent block pushed no start and so takes no
  // index.
  auto blockEnd = [&](std::size_t k) { return k + 1 < starts.size() ? starts[k + 1] : size; };
  std::size_t k = 0;
  if (appInfoOffset) {
    db.appInfo.assign(p + starts[k], p + blockEnd(k));
    ++k;
  }
  if (sortInfoOffset) {
    db.sortInfo.assign(p + starts[k], p + blockEnd(k));
    ++k;
  }
  for (auto& r : db.records) {
    r.data.assign(p + starts[k], p + blockEnd(k));
    ++k;
  }
  // A zero-filled or overwritten header: a record database always has a
  // name and a type or creator.
  if (nameLen == 0) {
    error = "the header holds no database name (the file is zero-filled or overwritten)";
    return false;
  }
  if (db.type == 0 && db.creator == 0) {
    error = "the header holds no type or creator (the file is zero-filled or overwritten)";
    return false;
  }
  // Reached only after every check, so a refused file leaves `out` as it was.
  out = std::move(db);
  return true;
}

std::vector<BYTE> SerializePdb(const PdbFile& db) {
  std::vector<BYTE> out(kPdbHeaderSize, 0);
  // Copies at most 31 bytes, leaving the zero that ParsePdb needs to end the name.
  std::memcpy(out.data(), db.name.data(), std::min<std::size_t>(db.name.size(), 31));
  // Valid only until `out` grows, so the header is filled in before the first entry is appended.
  BYTE* h = out.data();
  PutBE16(h + 32, db.attributes & ~kPdbResourceDb);
  PutBE16(h + 34, db.version);
  PutBE32(h + 36, db.creationDate);
  PutBE32(h + 40, db.modificationDate);
  PutBE32(h + 44, db.backupDate);
  PutBE32(h + 48, db.modificationNumber);
  const std::size_t count = std::min<std::size_t>(db.records.size(), 0xFFFF);
  // Offsets are laid down in the order the blocks are appended below. With two records, 10 bytes
  // of application information and no sort information, that block starts at 78 + 16 + 2 = 96, the
  // sort offset is 0 and the first record's data starts at 106.
  std::size_t offset = kPdbHeaderSize + count * kPdbEntrySize + 2;
  PutBE32(h + 52, db.appInfo.empty() ? 0 : DWORD(offset));
  offset += db.appInfo.size();
  PutBE32(h + 56, db.sortInfo.empty() ? 0 : DWORD(offset));
  offset += db.sortInfo.size();
  PutBE32(h + 60, db.type);
  PutBE32(h + 64, db.creator);
  PutBE32(h + 68, db.uniqueIdSeed);
  PutBE32(h + 72, 0);
  PutBE16(h + 76, WORD(count));
  for (std::size_t i = 0; i < count; ++i) {
    const PdbRecord& r = db.records[i];
    AppendBE32(out, DWORD(offset));
    out.push_back(PackAttributes(r));
    AppendBE24(out, r.uniqueId & 0xFFFFFF);
    offset += r.data.size();
  }
  out.push_back(0);
  out.push_back(0);
  out.insert(out.end(), db.appInfo.begin(), db.appInfo.end());
  out.insert(out.end(), db.sortInfo.begin(), db.sortInfo.end());
  for (std::size_t i = 0; i < count; ++i)
    out.insert(out.end(), db.records[i].data.begin(), db.records[i].data.end());
  return out;
}

bool ReadWholeFile(const fs::path& path, std::vector<BYTE>& bytes, std::string& error) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = path.string() + ": " + std::strerror(errno);
    return false;
  }
  bytes.clear();
  BYTE buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      // A signal that interrupts the read is no failure; the same read is tried again.
      if (errno == EINTR) continue;
      // The message is built before the close, which could change errno.
      error = path.string() + ": " + std::strerror(errno);
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    bytes.insert(bytes.end(), buf, buf + n);
  }
  ::close(fd);
  return true;
}

bool ReplaceFileAtomically(const fs::path& path, std::span<const BYTE> bytes, std::string& error) {
  int err = win::ReplaceFileAtomically(
      path.string(), std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  if (err != 0) {
    error = path.string() + ": " + std::strerror(err);
    return false;
  }
  return true;
}

bool ReadPdbFile(const fs::path& path, PdbFile& out, std::string& error) {
  std::vector<BYTE> bytes;
  if (!ReadWholeFile(path, bytes, error)) return false;
  std::string why;
  if (!ParsePdb(bytes, out, why)) {
    error = path.string() + ": damaged database file: " + why;
    return false;
  }
  return true;
}

bool WritePdbFile(const fs::path& path, const PdbFile& db, std::string& error) {
  // The header's count has 16 bits and SerializePdb stops at 65535 records, so a larger database
  // is refused here before the file on disk is touched.
  if (db.records.size() > 0xFFFF) {
    error = path.string() + ": more than 65535 records";
    return false;
  }
  std::vector<BYTE> bytes = SerializePdb(db);
  return ReplaceFileAtomically(path, bytes, error);
}

}  // namespace quillet::palm
