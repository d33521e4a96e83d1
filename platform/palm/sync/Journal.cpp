/*
 * Records database changes in a journal beside the .pdb file, so that they can be replayed onto
 * that file when it is next loaded. AppendChange encodes a change and appends it, putting a header
 * with the size and hash of the .pdb bytes in front when a journal starts. LoadDatabase compares
 * that header with the file it read and, when they match, has ApplyJournal decode the entries in
 * order and hand them to ApplyChange. An unfinished entry at the end is ignored, while damage
 * before it refuses the load.
 */
#include "platform/palm/sync/Journal.h"

#include "platform/palm/sync/SyncManager.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "platform/win/FileSystem.h"

namespace quillet::palm {
namespace fs = std::filesystem;

namespace {

// Header: "QJNL", the base file's size (4) and its 64-bit hash (8). Entry:
// payload length (4), checksum of the payload (4), payload; numbers
// little-endian. Payload: the kind (1), then its fields.
constexpr char kMagic[4] = {'Q', 'J', 'N', 'L'};
constexpr std::size_t kHeaderSize = 16;
constexpr std::size_t kEntryHead = 8;
// The fields before a record's data take 12 bytes, so a 65536-byte record makes a payload of
// 65548, well under this limit of 131072.
constexpr DWORD kMaxPayload = 0x20000;  // a record is at most 64 KiB

// With no bytes the result is the non-zero start value, so an entry head of eight zeros does not
// pass for a valid empty entry.
DWORD Checksum(const BYTE* p, std::size_t n) {
  DWORD h = 2166136261u;  // FNV-1a
  for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 16777619u;
  return h;
}

// Shifting makes the file independent of the machine's byte order: 0x01020304 is stored as 04 03
// 02 01.
void Put32(std::vector<BYTE>& out, DWORD v) {
  for (int i = 0; i < 4; ++i) out.push_back(BYTE(v >> (8 * i)));
}

std::vector<BYTE> Header(const JournalBase& base) {
  std::vector<BYTE> out(kMagic, kMagic + 4);
  // Just the low 32 bits of the size are stored; LoadDatabase masks the real size in the same way
  // before comparing.
  Put32(out, DWORD(base.size));
  Put32(out, DWORD(base.hash));
  Put32(out, DWORD(base.hash >> 32));
  return out;
}

// A cursor that checks bounds. A read past the end returns zero or an empty vector and clears ok,
// which is never set again, so a caller can read all its fields and test ok once at the end.
struct Reader {
  const BYTE* p;
  std::size_t n, at = 0;
  bool ok = true;
  BYTE U8() {
    if (at + 1 > n) return ok = false, 0;
    return p[at++];
  }
  DWORD U32() {
    if (at + 4 > n) return ok = false, 0;
    DWORD v = 0;
    for (int i = 0; i < 4; ++i) v |= DWORD(p[at + i]) << (8 * i);
    at += 4;
    return v;
  }
  std::vector<BYTE> Bytes() {
    const DWORD len = U32();
    // at never exceeds n, so the subtraction cannot wrap. The length is checked before the vector
    // is made, so a damaged length causes no huge allocation.
    if (!ok || len > n - at) return ok = false, std::vector<BYTE>{};
    std::vector<BYTE> v(p + at, p + at + len);
    at += len;
    return v;
  }
};

// The order and width of the fields must match Decode. The length and checksum cover the finished
// payload, so they are computed last. A deletion has a 5-byte payload (kind and id) and makes a
// 13-byte entry.
std::vector<BYTE> Encode(const DbChange& c) {
  std::vector<BYTE> payload;
  payload.push_back(c.kind);
  switch (c.kind) {
    case DbChange::kWrite:
      Put32(payload, c.id);
      payload.push_back(c.added ? 1 : 0);
      payload.push_back(c.attributes);
      payload.push_back(c.category);
      Put32(payload, DWORD(c.data.size()));
      payload.insert(payload.end(), c.data.begin(), c.data.end());
      break;
    case DbChange::kDelete: Put32(payload, c.id); break;
    case DbChange::kAppInfo:
      Put32(payload, DWORD(c.data.size()));
      payload.insert(payload.end(), c.data.begin(), c.data.end());
      break;
    case DbChange::kResetFlags: Put32(payload, c.date); break;
    case DbChange::kChangeCategory:
      payload.push_back(c.from);
      payload.push_back(c.to);
      break;
    case DbChange::kPurgeDeleted:
    case DbChange::kPurgeAll: break;
  }
  std::vector<BYTE> entry;
  Put32(entry, DWORD(payload.size()));
  Put32(entry, Checksum(payload.data(), payload.size()));
  entry.insert(entry.end(), payload.begin(), payload.end());
  return entry;
}

bool Decode(const BYTE* p, std::size_t n, DbChange& c) {
  Reader r{p, n};
  const BYTE kind = r.U8();
  // Checked before the cast to Kind. A kind numbered above kChangeCategory would be refused here
  // until this bound is moved.
  if (kind < DbChange::kWrite || kind > DbChange::kChangeCategory) return false;
  c = DbChange{};
  c.kind = DbChange::Kind(kind);
  switch (c.kind) {
    case DbChange::kWrite:
      c.id = r.U32();
      c.added = r.U8() != 0;
      c.attributes = r.U8();
      c.category = r.U8();
      c.data = r.Bytes();
      break;
    case DbChange::kDelete: c.id = r.U32(); break;
    case DbChange::kAppInfo: c.data = r.Bytes(); break;
    case DbChange::kResetFlags: c.date = r.U32(); break;
    case DbChange::kChangeCategory:
      c.from = r.U8();
      c.to = r.U8();
      break;
    case DbChange::kPurgeDeleted:
    case DbChange::kPurgeAll: break;
  }
  // The payload must be used up exactly: a deletion of 6 bytes is refused just like one of 4.
  return r.ok && r.at == n;
}

std::string Hex(DWORD id) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%06x", unsigned(id));
  return text;
}

}  // namespace

// Each case makes its checks before it touches the database, so a refused change leaves db as it
// was.
bool ApplyChange(PdbFile& db, const DbChange& c, std::string& error) {
  auto& records = db.records;
  auto find = [&](DWORD id) {
    return std::find_if(records.begin(), records.end(), [&](const PdbRecord& r) { return r.uniqueId == id; });
  };
  switch (c.kind) {
    case DbChange::kWrite: {
      if (c.category > 15 || c.id == 0 || c.id > 0xFFFFFF) {
        error = "a record write with id " + Hex(c.id) + " and category " + std::to_string(c.category);
        return false;
      }
      auto it = find(c.id);
      // True in both wrong cases: a new record whose id exists, and an overwrite whose id does
      // not.
      if (c.added == (it != records.end())) {
        error = c.added ? "a new record with the id " + Hex(c.id) + " already taken"
                        : "a write over record " + Hex(c.id) + ", which is not there";
        return false;
      }
      // insert may move the records, so the iterator is taken anew from its result.
      if (c.added) it = records.insert(records.end(), PdbRecord{});
      it->uniqueId = c.id;
      it->attributes = c.attributes;
      it->category = c.category;
      it->data = c.data;
      return true;
    }
    case DbChange::kDelete: {
      auto it = find(c.id);
      if (it == records.end()) {
        error = "a deletion of record " + Hex(c.id) + ", which is not there";
        return false;
      }
      records.erase(it);
      return true;
    }
    case DbChange::kPurgeDeleted:
      records.erase(std::remove_if(records.begin(), records.end(),
                                   [](const PdbRecord& r) { return r.attributes & RECATTR_DELETED; }),
                    records.end());
      return true;
    case DbChange::kPurgeAll: records.clear(); return true;
    case DbChange::kAppInfo: db.appInfo = c.data; return true;
    case DbChange::kResetFlags:
      // Clears just the dirty bit; records marked deleted stay until a purge removes them.
      for (auto& r : records) r.attributes &= BYTE(~RECATTR_DIRTY);
      db.backupDate = c.date;
      return true;
    case DbChange::kChangeCategory:
      if (c.from > 15 || c.to > 15) {
        error = "a category change from " + std::to_string(c.from) + " to " + std::to_string(c.to);
        return false;
      }
      for (auto& r : records)
        if (r.category == c.from) r.category = c.to;
      return true;
  }
  error = "an unknown change";
  return false;
}

// The suffix is added to the whole name and does not replace the extension: Memo.pdb gives
// Memo.pdb.journal.
fs::path JournalPath(const fs::path& pdb) {
  fs::path p = pdb;
  p += ".journal";
  return p;
}

// The identity comes from the content alone, so a copied file with a new time stamp still matches
// its journal.
JournalBase BaseOf(std::span<const BYTE> bytes) {
  std::uint64_t h = 14695981039346656037ull;  // FNV-1a, 64 bits
  for (BYTE b : bytes) h = (h ^ b) * 1099511628211ull;
  return {bytes.size(), h};
}

// A non-null start begins a new journal, with the header and first entry going out in one append.
// With null, a journal with its header must already be there, since just the entry is added.
bool AppendChange(const fs::path& pdb, const DbChange& change, const JournalBase* start, std::string& error) {
  const fs::path path = JournalPath(pdb);
  std::vector<BYTE> bytes;
  if (start) {
    // A journal left from before the file was last written is held by it.
    const int gone = win::Files().RemoveFile(path.string());
    // No old journal is fine. Any other failure has to stop here, or the new header would be
    // appended behind the old entries and read as a damaged entry.
    if (gone != 0 && gone != ENOENT) {
      error = "cannot remove " + path.string() + ": " + std::strerror(gone);
      return false;
    }
    bytes = Header(*start);
  }
  const std::vector<BYTE> entry = Encode(change);
  bytes.insert(bytes.end(), entry.begin(), entry.end());
  const int err = win::AppendToFile(
      path.string(), std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  if (err == 0) return true;
  error = "cannot write " + path.string() + ": " + std::strerror(err);
  return false;
}

bool ApplyJournal(std::span<const BYTE> bytes, PdbFile& db, std::string& error) {
  // Changes go to a copy that replaces db at the end, so an error midway does not leave the
  // database half changed.
  PdbFile result = db;
  std::size_t at = 0;
  while (bytes.size() - at >= kEntryHead) {
    // An append a power cut left as zeros was never acted on.
    if (std::all_of(bytes.begin() + std::ptrdiff_t(at), bytes.end(), [](BYTE b) { return b == 0; })) break;
    Reader head{bytes.data() + at, kEntryHead};
    const DWORD length = head.U32(), sum = head.U32();
    // Must come before the test for an unfinished append. Otherwise a damaged, huge length in the
    // middle of the journal would look like a cut-off last entry, and the entries after it would
    // be dropped silently.
    if (length > kMaxPayload) {
      error = "damaged at byte " + std::to_string(at) + " (an entry of " + std::to_string(length) + " bytes)";
      return false;
    }
    // With 20 bytes left, 12 remain after the head, so a payload length of 13 ends the replay here
    // without an error.
    if (bytes.size() - at - kEntryHead < length) break;  // the last append did not finish
    const BYTE* payload = bytes.data() + at + kEntryHead;
    DbChange change;
    std::string why;
    // The checksum is tested first, so Decode sees just payloads that match what was written.
    if (Checksum(payload, length) != sum || !Decode(payload, length, change)) {
      error = "damaged at byte " + std::to_string(at);
      return false;
    }
    if (!ApplyChange(result, change, why)) {
      error = "does not fit the database at byte " + std::to_string(at) + ": " + why;
      return false;
    }
    at += kEntryHead + length;
  }
  db = std::move(result);
  return true;
}

// out is filled on success only, and journal tells which case applied: no journal, one without
// usable entries, one already held by the file, or one replayed.
bool LoadDatabase(const fs::path& pdb, PdbFile& out, JournalBase& base, JournalState& journal,
                  std::string& error) {
  journal = JournalState::kNone;
  std::vector<BYTE> file;
  if (!ReadWholeFile(pdb, file, error)) return false;
  std::string why;
  PdbFile db;
  if (!ParsePdb(file, db, why)) {
    error = pdb.string() + ": damaged database file: " + why + " (left as it was)";
    return false;
  }
  // Taken from the bytes as read, before any replay, because the journal header describes the file
  // on disk and not the database in memory.
  base = BaseOf(file);
  const fs::path path = JournalPath(pdb);
  std::error_code ec;
  if (!fs::exists(path, ec)) {
    out = std::move(db);
    return true;
  }
  std::vector<BYTE> bytes;
  if (!ReadWholeFile(path, bytes, error)) return false;
  // A journal cut short in its header, or whose first append a power cut
  // left as zeros, holds no change that was acted on: every change is made
  // only once its entry is on the disk whole.
  const auto zero = [](BYTE b) { return b == 0; };
  if (bytes.size() < kHeaderSize || std::all_of(bytes.begin(), bytes.begin() + kHeaderSize, zero)) {
    journal = JournalState::kEmpty;
    out = std::move(db);
    return true;
  }
  if (!std::equal(kMagic, kMagic + 4, bytes.begin())) {
    error = path.string() + ": damaged journal (no journal header); it and " + pdb.filename().string() +
            " were left as they are";
    return false;
  }
  Reader head{bytes.data() + 4, kHeaderSize - 4};
  JournalBase written;
  written.size = head.U32();
  written.hash = head.U32();
  written.hash |= std::uint64_t(head.U32()) << 32;
  // A mismatch is no error: WriteBack replaces the .pdb file first and removes the journal second,
  // so a stop between the two leaves a journal for the old bytes. Replaying it would apply its
  // changes twice.
  if (written.size != (base.size & 0xFFFFFFFFu) || written.hash != base.hash) {
    journal = JournalState::kHeld;
    out = std::move(db);
    return true;
  }
  if (!ApplyJournal(std::span<const BYTE>(bytes).subspan(kHeaderSize), db, error)) {
    error = path.string() + ": " + error + "; it and " + pdb.filename().string() + " were left as they are";
    return false;
  }
  journal = JournalState::kApplied;
  out = std::move(db);
  return true;
}

bool LoadDatabase(const fs::path& pdb, PdbFile& out, bool& journaled, std::string& error) {
  JournalBase base;
  JournalState state = JournalState::kNone;
  const bool ok = LoadDatabase(pdb, out, base, state, error);
  // An empty or already held journal reports false, as none of its entries were replayed.
  journaled = ok && state == JournalState::kApplied;
  return ok;
}

// The result is not checked: a journal left behind after a write no longer matches the new bytes,
// and LoadDatabase passes over it.
void DropJournal(const fs::path& pdb) { win::Files().RemoveFile(JournalPath(pdb).string()); }

}  // namespace quillet::palm
