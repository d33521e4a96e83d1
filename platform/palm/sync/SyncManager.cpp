// The Sync Manager calls over the session's in-memory databases.
#include "platform/palm/sync/SyncManager.h"

#include "platform/palm/sync/BigEndian.h"
#include "platform/palm/sync/Journal.h"
#include "platform/palm/sync/RecordCheck.h"
#include "platform/palm/sync/SessionState.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

using quillet::palm::PdbFile;
using quillet::palm::PdbRecord;
using quillet::palm::detail::Current;
using quillet::palm::detail::OpenDatabase;
using quillet::palm::detail::Session;

namespace {

// recordSize is a DWORD but bufferSize only a WORD, so SyncWriteRec tests this limit first: a size
// of 65536 then answers SYNCERR_TOO_BIG and not the SYNCERR_BAD_ARG of the buffer test.
constexpr std::size_t kMaxRecordSize = 0xFFFF;

// Every call starts here: no session, a lost cable, or the fault switch
// tripping on this call answer at once.
LONG Enter(const char* call, Session*& s) {
  s = Current();
  if (!s) return SYNCERR_NO_SESSION;
  if (s->counters->commLost) return SYNCERR_COMM_LOST;
  if (!s->faultCall.empty() && (s->faultCall == "any" || s->faultCall == call)) {
    // fetch_add returns the count before this call, so adding 1 gives this call's own number. With
    // faultAt 3, two matching calls pass and the third sets commLost; from then on the test above
    // answers every call, whatever its name, and nothing more is counted.
    if (s->counters->faultCalls.fetch_add(1) + 1 >= s->faultAt) {
      s->counters->commLost = 1;
      return SYNCERR_COMM_LOST;
    }
  }
  return SYNCERR_NONE;
}

// Every change goes to the database's journal before it is made, so that
// the handheld keeps it even when this process does not get to write the
// file back; a change the journal could not take is not made. The change is
// made by the same code that replays the journal. Callers check first that
// it fits the database.
LONG Commit(Session& s, OpenDatabase& db, const quillet::palm::DbChange& change) {
  std::string error;
  // The base, which ties a journal to the exact file it applies to, goes in only with the first
  // change; once journalStarted is set, later changes are appended without it.
  if (!quillet::palm::AppendChange(db.path, change, db.journalStarted ? nullptr : &db.base, error)) {
    s.Problem(error);
    return SYNCERR_FILE_ERROR;
  }
  db.journalStarted = true;
  if (!quillet::palm::ApplyChange(db.file, change, error)) {
    s.Problem("database " + db.name + ": " + error);
    return SYNCERR_BAD_ARG;
  }
  db.modified = true;
  return SYNCERR_NONE;
}

// Answers null for a handle that is not open. The pointer leads into the session's own map, so it
// must not be used once the entry is erased.
OpenDatabase* Db(Session& s, BYTE handle) {
  auto it = s.databases.find(handle);
  return it == s.databases.end() ? nullptr : &it->second;
}

void CountRecord(Session& s) {
  // The callback gets the number of the record just moved, counted from 1, because fetch_add
  // returns the value before the addition.
  std::uint32_t n = s.counters->records.fetch_add(1) + 1;
  if (s.options.onRecord) s.options.onRecord(n);
}

bool IsOpen(const Session& s, const std::string& name) {
  for (const auto& [h, db] : s.databases)
    if (db.name == name) return true;
  return false;
}

// Hands out 1 to 255 in turn, passing over handles still open, so a closed handle is not reused
// until the counter comes round. After 255 the counter goes back to 1, since 0 is never a handle.
// 255 tries reach every possible value once; if all are open the call fails and leaves the
// caller's handle alone.
LONG NewHandle(Session& s, BYTE& handle) {
  for (int tries = 0; tries < 255; ++tries) {
    BYTE h = s.nextHandle++;
    if (s.nextHandle == 0) s.nextHandle = 1;
    if (h != 0 && !s.databases.count(h)) {
      handle = h;
      return SYNCERR_NONE;
    }
  }
  return SYNCERR_BAD_ARG;
}

// A name that fills its whole field has no terminating zero, so the scan stops at max bytes: 32
// letters in a 32-byte field give all 32 and read nothing beyond.
std::string BoundedName(const char* text, std::size_t max) {
  return std::string(text, strnlen(text, max));
}

// Every id in the database is at most db.topId, so counting up from it
// needs no search; only when the 24 bits run out are free ids looked for.
DWORD NewUniqueId(OpenDatabase& db) {
  PdbFile& f = db.file;
  DWORD id = 0;
  if (db.topId < 0xFFFFFF) {
    // topId rises before the record is stored, so a caller whose change then fails has to put the
    // old value back, as SyncWriteRec does.
    id = ++db.topId;
  } else {
    std::unordered_set<DWORD> used;
    for (const auto& r : f.records) used.insert(r.uniqueId);
    // The search starts after the last id given and wraps at 24 bits, skipping 0 because that
    // means a new record in SyncWriteRec. With the seed at 0xFFFFFF and ids 1 and 2 taken, it
    // passes 0, 1 and 2 and gives 3. It ends because SyncWriteRec allows at most 0xFFFF records,
    // far fewer than there are ids.
    id = f.uniqueIdSeed & 0xFFFFFF;
    do {
      id = (id + 1) & 0xFFFFFF;
    } while (id == 0 || used.count(id));
  }
  f.uniqueIdSeed = id;
  return id;
}

// The seed counts as well as the records, so an id given earlier to a record since removed is not
// given again: with seed 9 and records 1 and 2, the next new id is 10.
DWORD TopId(const PdbFile& f) {
  DWORD top = f.uniqueIdSeed & 0xFFFFFF;
  for (const auto& r : f.records) top = std::max(top, r.uniqueId);
  return top;
}

LONG FillRead(Session& s, const PdbRecord& r, WORD index, RawRecordInfo& rec) {
  // The descriptive fields are filled before the size test, so a caller answered SYNCERR_TOO_BIG
  // can read the needed size in recordSize. An empty record needs no buffer, and only a completed
  // read is counted.
  rec.recordId = r.uniqueId;
  rec.index = index;
  rec.attributes = r.attributes;
  rec.categoryId = r.category;
  rec.recordSize = DWORD(r.data.size());
  if (r.data.size() > rec.bufferSize) return SYNCERR_TOO_BIG;
  if (!r.data.empty()) {
    if (!rec.buffer) return SYNCERR_BAD_ARG;
    std::memcpy(rec.buffer, r.data.data(), r.data.size());
  }
  CountRecord(s);
  return SYNCERR_NONE;
}

bool Writable(const OpenDatabase& db) { return db.mode & SYNC_MODE_WRITE; }

}  // namespace

LONG SyncRegisterConduit(DWORD& handle) {
  Session* s;
  if (LONG e = Enter("SyncRegisterConduit", s)) return e;
  handle = s->nextConduitHandle++;
  return SYNCERR_NONE;
}

LONG SyncUnRegisterConduit(DWORD handle) {
  Session* s;
  if (LONG e = Enter("SyncUnRegisterConduit", s)) return e;
  // Nothing is stored for each conduit, so a handle is checked only against the range given out so
  // far and there is nothing to release.
  if (handle == 0 || handle >= s->nextConduitHandle) return SYNCERR_BAD_ARG;
  return SYNCERR_NONE;
}

LONG SyncReadSystemInfo(SystemInfo& info) {
  Session* s;
  if (LONG e = Enter("SyncReadSystemInfo", s)) return e;
  info.romVersion = s->info.romVersion;
  info.locale = 0;
  const std::string& pid = s->info.productId;
  // The id is cut to the shortest of its own length, the caller's buffer and 255, the most that
  // productIdLength can hold as a BYTE. No terminating zero is added, and a null buffer succeeds
  // with length 0.
  std::size_t n = std::min<std::size_t>({pid.size(), info.productIdSize, 255});
  if (n && !info.productId) n = 0;
  if (n) std::memcpy(info.productId, pid.data(), n);
  info.productIdLength = BYTE(n);
  return SYNCERR_NONE;
}

LONG SyncOpenDB(const char* name, int cardNo, BYTE& handle, BYTE mode) {
  Session* s;
  if (LONG e = Enter("SyncOpenDB", s)) return e;
  if (!name) return SYNCERR_BAD_ARG;
  const std::string dbName = BoundedName(name, 32);
  if (cardNo != 0) return SYNCERR_NOT_FOUND;
  // One name is open at most once in a session, so there is a single copy in memory and a single
  // writer of its journal.
  if (IsOpen(*s, dbName)) return SYNCERR_ALREADY_OPEN;
  auto path = s->handheld.FindDatabase(dbName);
  if (path.empty()) return SYNCERR_NOT_FOUND;
  OpenDatabase db;
  std::string error;
  quillet::palm::JournalState journal = quillet::palm::JournalState::kNone;
  if (!quillet::palm::LoadDatabase(path, db.file, db.base, journal, error)) {
    s->Problem(error);
    return SYNCERR_FILE_ERROR;
  }
  // A file cut short inside its last record can still parse, so the records themselves are checked
  // before a handle is given out.
  if (const std::string damage = quillet::palm::CheckAppRecords(db.file); !damage.empty()) {
    s->Problem(path.string() + ": damaged database file: " + damage + " (left as it was)");
    return SYNCERR_FILE_ERROR;
  }
  if (LONG e = NewHandle(*s, handle)) return e;
  db.name = dbName;
  db.path = path;
  db.mode = mode;
  // Taken after the load, so ids of records replayed from the journal are counted too.
  db.topId = TopId(db.file);
  // What an earlier run left in the journal goes into the file before this
  // session changes anything, so that each journal only ever holds one
  // session's changes against one file.
  if (journal == quillet::palm::JournalState::kApplied) {
    db.modified = true;
    if (!quillet::palm::detail::WriteBack(*s, db)) return SYNCERR_FILE_ERROR;
  } else if (journal != quillet::palm::JournalState::kNone) {
    // A journal with nothing to replay, such as one whose changes the file already holds, is
    // removed without rewriting the file.
    quillet::palm::DropJournal(path);
  }
  s->databases.emplace(handle, std::move(db));
  return SYNCERR_NONE;
}

LONG SyncCreateDB(DbCreateRecord& rec) {
  Session* s;
  if (LONG e = Enter("SyncCreateDB", s)) return e;
  const std::string dbName = BoundedName(rec.name, sizeof rec.name);
  if (dbName.empty() || rec.cardNo != 0) return SYNCERR_BAD_ARG;
  // The name must be free both among the open databases and in the handheld directory.
  if (IsOpen(*s, dbName) || !s->handheld.FindDatabase(dbName).empty()) return SYNCERR_EXISTS;
  OpenDatabase db;
  db.name = dbName;
  db.path = s->handheld.NewDatabasePath(dbName);
  db.mode = SYNC_MODE_READ | SYNC_MODE_WRITE | SYNC_MODE_EXCLUSIVE;
  db.modified = true;
  db.file.name = dbName;
  db.file.creator = rec.creator;
  db.file.type = rec.type;
  db.file.creationDate = db.file.modificationDate = quillet::palm::PalmTimeFromUnix(s->Now());
  BYTE handle = 0;
  if (LONG e = NewHandle(*s, handle)) return e;
  // The file exists from now on, so the journal has something to apply to.
  if (!quillet::palm::detail::WriteBack(*s, db)) return SYNCERR_FILE_ERROR;
  // The caller's handle is set only after the file has been written, so a failed create leaves rec
  // as it was.
  rec.handle = handle;
  s->databases.emplace(handle, std::move(db));
  return SYNCERR_NONE;
}

LONG SyncCloseDB(BYTE handle) {
  Session* s;
  if (LONG e = Enter("SyncCloseDB", s)) return e;
  OpenDatabase* db = Db(*s, handle);
  if (!db) return SYNCERR_BAD_ARG;
  // The write comes before the erase, which destroys the object db points to. The handle is gone
  // afterwards even when the write fails and the call answers SYNCERR_FILE_ERROR.
  bool ok = quillet::palm::detail::WriteBack(*s, *db);
  s->databases.erase(handle);
  return ok ? SYNCERR_NONE : SYNCERR_FILE_ERROR;
}

LONG SyncResetSyncFlags(BYTE handle) {
  Session* s;
  if (LONG e = Enter("SyncResetSyncFlags", s)) return e;
  OpenDatabase* db = Db(*s, handle);
  if (!db) return SYNCERR_BAD_ARG;
  if (!Writable(*db)) return SYNCERR_BAD_ARG;
  const std::int64_t now = s->Now();
  quillet::palm::DbChange change;
  change.kind = quillet::palm::DbChange::kResetFlags;
  change.date = quillet::palm::PalmTimeFromUnix(now);
  if (LONG e = Commit(*s, *db, change)) return e;
  // The handheld's sync details change only once the flags are reset, and use the same moment as
  // the change in the database.
  s->info.lastSyncPc = s->options.pcId;
  s->info.lastSyncTime = now;
  s->infoChanged = true;
  return SYNCERR_NONE;
}

LONG SyncWriteRec(RawRecordInfo& rec) {
  Session* s;
  if (LONG e = Enter("SyncWriteRec", s)) return e;
  OpenDatabase* db = Db(*s, rec.handle);
  if (!db || !Writable(*db)) return SYNCERR_BAD_ARG;
  if (rec.recordSize > kMaxRecordSize) return SYNCERR_TOO_BIG;
  // This makes the copy into change.data below stay inside the caller's buffer. A null buffer is
  // accepted only with size 0, which writes an empty record.
  if (rec.recordSize > rec.bufferSize || (rec.recordSize && !rec.buffer)) return SYNCERR_BAD_ARG;
  if (rec.categoryId < 0 || rec.categoryId > 15) return SYNCERR_BAD_ARG;
  auto& records = db->file.records;
  quillet::palm::DbChange change;
  change.kind = quillet::palm::DbChange::kWrite;
  // Kept so that a failed commit can give the new id back, leaving the next new record to use it.
  const DWORD topBefore = db->topId;
  if (rec.recordId == 0) {
    // The limit covers new records only; replacing one still works in a full database. With 0xFFFF
    // records the last index is 0xFFFE, so indexes and the count both fit a WORD.
    if (records.size() >= 0xFFFF) return SYNCERR_TOO_BIG;
    change.id = NewUniqueId(*db);
    change.added = true;
  } else {
    auto it = std::find_if(records.begin(), records.end(),
                           [&](const PdbRecord& r) { return r.uniqueId == (rec.recordId & 0xFFFFFF); });
    if (it == records.end()) return SYNCERR_NOT_FOUND;
    change.id = it->uniqueId;
  }
  // Only the five known marks are kept, and the archive mark only beside the deleted one.
  // Attributes 0x4F become 0x48 here and 0x40 after the next line.
  change.attributes = rec.attributes & (RECATTR_DELETED | RECATTR_DIRTY | RECATTR_BUSY | RECATTR_SECRET | RECATTR_ARCHIVE);
  if (!(change.attributes & RECATTR_DELETED)) change.attributes &= BYTE(~RECATTR_ARCHIVE);
  change.category = BYTE(rec.categoryId);
  change.data.assign(rec.buffer, rec.buffer + rec.recordSize);
  if (LONG e = Commit(*s, *db, change)) {
    db->topId = topBefore;
    return e;
  }
  // Set only on success: a new record's id, or the stored 24-bit id of the one replaced.
  rec.recordId = change.id;
  CountRecord(*s);
  return SYNCERR_NONE;
}

LONG SyncDeleteRec(RawRecordInfo& rec) {
  Session* s;
  if (LONG e = Enter("SyncDeleteRec", s)) return e;
  OpenDatabase* db = Db(*s, rec.handle);
  if (!db || !Writable(*db)) return SYNCERR_BAD_ARG;
  auto& records = db->file.records;
  for (std::size_t i = 0; i < records.size(); ++i)
    if (records[i].uniqueId == (rec.recordId & 0xFFFFFF)) {
      quillet::palm::DbChange change;
      change.kind = quillet::palm::DbChange::kDelete;
      // The id is copied before the commit, because afterwards records[i] is no longer this
      // record.
      change.id = records[i].uniqueId;
      if (LONG e = Commit(*s, *db, change)) return e;
      // The modified-record cursor stays on the record after it.
      if (db->modifiedCursor > i) --db->modifiedCursor;
      return SYNCERR_NONE;
    }
  return SYNCERR_NOT_FOUND;
}

LONG SyncReadRecordByIndex(RawRecordInfo& rec) {
  Session* s;
  if (LONG e = Enter("SyncReadRecordByIndex", s)) return e;
  OpenDatabase* db = Db(*s, rec.handle);
  if (!db) return SYNCERR_BAD_ARG;
  if (rec.index >= db->file.records.size()) return SYNCERR_NOT_FOUND;
  return FillRead(*s, db->file.records[rec.index], rec.index, rec);
}

LONG SyncReadRecordById(RawRecordInfo& rec) {
  Session* s;
  if (LONG e = Enter("SyncReadRecordById", s)) return e;
  OpenDatabase* db = Db(*s, rec.handle);
  if (!db) return SYNCERR_BAD_ARG;
  const auto& records = db->file.records;
  for (std::size_t i = 0; i < records.size(); ++i)
    if (records[i].uniqueId == (rec.recordId & 0xFFFFFF)) return FillRead(*s, records[i], WORD(i), rec);
  return SYNCERR_NOT_FOUND;
}

LONG SyncReadNextModifiedRec(RawRecordInfo& rec) {
  Session* s;
  if (LONG e = Enter("SyncReadNextModifiedRec", s)) return e;
  OpenDatabase* db = Db(*s, rec.handle);
  if (!db) return SYNCERR_BAD_ARG;
  auto& records = db->file.records;
  // The cursor lasts between calls, so each one resumes where the last stopped. With attributes 0,
  // 0x40 and 0x80, the first call reads index 1, the second index 2 and the third answers
  // SYNCERR_NOT_FOUND.
  while (db->modifiedCursor < records.size()) {
    std::size_t i = db->modifiedCursor;
    const PdbRecord& r = records[i];
    if (r.attributes & (RECATTR_DIRTY | RECATTR_DELETED)) {
      LONG e = FillRead(*s, r, WORD(i), rec);
      // A buffer too small leaves the cursor, so the caller may retry.
      if (e != SYNCERR_TOO_BIG) ++db->modifiedCursor;
      return e;
    }
    ++db->modifiedCursor;
  }
  return SYNCERR_NOT_FOUND;
}

LONG SyncReadDBAppInfoBlock(BYTE handle, AppInfoDescriptor& info) {
  Session* s;
  if (LONG e = Enter("SyncReadDBAppInfoBlock", s)) return e;
  OpenDatabase* db = Db(*s, handle);
  if (!db) return SYNCERR_BAD_ARG;
  const auto& block = db->file.appInfo;
  // Cleared first, so a failed read reports no bytes. The size test then also keeps the block
  // within a WORD, since bufferSize is one.
  info.bytesRead = 0;
  if (block.size() > info.bufferSize) return SYNCERR_TOO_BIG;
  if (!block.empty()) {
    if (!info.buffer) return SYNCERR_BAD_ARG;
    std::memcpy(info.buffer, block.data(), block.size());
  }
  info.bytesRead = WORD(block.size());
  return SYNCERR_NONE;
}

LONG SyncWriteDBAppInfoBlock(BYTE handle, AppInfoDescriptor& info) {
  Session* s;
  if (LONG e = Enter("SyncWriteDBAppInfoBlock", s)) return e;
  OpenDatabase* db = Db(*s, handle);
  if (!db || !Writable(*db)) return SYNCERR_BAD_ARG;
  if (info.bytesRead && !info.buffer) return SYNCERR_BAD_ARG;
  quillet::palm::DbChange change;
  change.kind = quillet::palm::DbChange::kAppInfo;
  // On a write bytesRead is the size to store; 0 replaces the block with an empty one.
  change.data.assign(info.buffer, info.buffer + info.bytesRead);
  return Commit(*s, *db, change);
}

LONG SyncPurgeDeletedRecs(BYTE handle) {
  Session* s;
  if (LONG e = Enter("SyncPurgeDeletedRecs", s)) return e;
  OpenDatabase* db = Db(*s, handle);
  if (!db || !Writable(*db)) return SYNCERR_BAD_ARG;
  auto& records = db->file.records;
  std::size_t before = 0;  // purged records in front of the modified-record cursor
  // Counted before the commit, while the deleted records are still there. With records 0 and 4
  // deleted and the cursor at 3, before is 1 and the cursor moves to 2, still on the same record.
  for (std::size_t i = 0; i < records.size() && i < db->modifiedCursor; ++i)
    if (records[i].attributes & RECATTR_DELETED) ++before;
  const auto deleted = [](const PdbRecord& r) { return (r.attributes & RECATTR_DELETED) != 0; };
  if (std::any_of(records.begin(), records.end(), deleted)) {
    quillet::palm::DbChange change;
    change.kind = quillet::palm::DbChange::kPurgeDeleted;
    if (LONG e = Commit(*s, *db, change)) return e;
    db->modifiedCursor -= before;
  }
  return SYNCERR_NONE;
}

LONG SyncPurgeAllRecs(BYTE handle) {
  Session* s;
  if (LONG e = Enter("SyncPurgeAllRecs", s)) return e;
  OpenDatabase* db = Db(*s, handle);
  if (!db || !Writable(*db)) return SYNCERR_BAD_ARG;
  quillet::palm::DbChange change;
  change.kind = quillet::palm::DbChange::kPurgeAll;
  if (LONG e = Commit(*s, *db, change)) return e;
  // Records added later start again at index 0; a cursor left at 5 would pass over the first five
  // of them.
  db->modifiedCursor = 0;
  return SYNCERR_NONE;
}

LONG SyncGetDBRecordCount(BYTE handle, WORD& count) {
  Session* s;
  if (LONG e = Enter("SyncGetDBRecordCount", s)) return e;
  OpenDatabase* db = Db(*s, handle);
  if (!db) return SYNCERR_BAD_ARG;
  count = WORD(db->file.records.size());
  return SYNCERR_NONE;
}

LONG SyncReadPositionXMap(PositionMapDescriptor& map) {
  Session* s;
  if (LONG e = Enter("SyncReadPositionXMap", s)) return e;
  OpenDatabase* db = Db(*s, map.handle);
  if (!db) return SYNCERR_BAD_ARG;
  // The division drops a partial entry: 10 records, maxEntries 8 and a 30-byte buffer give 7 ids.
  // The map starts at the first record, and a shortened one is still a success, with entriesRead
  // telling how many were written.
  std::size_t n = std::min<std::size_t>({db->file.records.size(), map.maxEntries, map.bufferSize / 4u});
  if (n && !map.buffer) return SYNCERR_BAD_ARG;
  for (std::size_t i = 0; i < n; ++i) quillet::palm::PutBE32(map.buffer + 4 * i, db->file.records[i].uniqueId);
  map.entriesRead = WORD(n);
  return SYNCERR_NONE;
}

LONG SyncChangeCategory(BYTE handle, BYTE from, BYTE to) {
  Session* s;
  if (LONG e = Enter("SyncChangeCategory", s)) return e;
  OpenDatabase* db = Db(*s, handle);
  if (!db || !Writable(*db) || from > 15 || to > 15) return SYNCERR_BAD_ARG;
  // Nothing to move, nothing to write.
  if (std::none_of(db->file.records.begin(), db->file.records.end(), [&](const PdbRecord& r) { return r.category == from; }))
    return SYNCERR_NONE;
  quillet::palm::DbChange change;
  change.kind = quillet::palm::DbChange::kChangeCategory;
  change.from = from;
  change.to = to;
  return Commit(*s, *db, change);
}
