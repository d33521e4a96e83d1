// SyncManager: the conduit's only way to the handheld's databases.
//
// A HotSync host (platform/hotsync) opens a session on a handheld directory
// before it calls a conduit (see HotSyncSession.h); every call here works on
// that session's databases, held in memory and written back atomically to
// their .pdb files when a database is closed and when the session ends. Calls
// made with no session answer SYNCERR_NO_SESSION.
//
// Every call returns 0 for success or an error code. A code other than -1
// with bit 0x2000 set is a communication error: the cable is gone, and every
// later call answers the same code (the test switch QUILLET_HH_FAULT=CALL:N
// makes the Nth call named CALL, or of any name with `any`, the first such).
//
// The descriptors are byte-packed as the conduits' code lays them out. They
// were drawn for 4-byte pointers; here a pointer field is pointer-sized, which
// shifts the fields after it (sizes are asserted below). The caller owns every
// buffer a descriptor points to; the Sync Manager never keeps a pointer.
#pragma once

#include "platform/win/WinDef.h"

// ---- result codes -------------------------------------------------------
constexpr LONG SYNCERR_NONE = 0;
constexpr LONG SYNCERR_BAD_ARG = 0x4002;      // bad handle, null buffer, bad index
constexpr LONG SYNCERR_NOT_FOUND = 0x4003;    // no such database or record; past the last
constexpr LONG SYNCERR_ALREADY_OPEN = 0x4005; // database already open in this session
constexpr LONG SYNCERR_EXISTS = 0x4006;       // create: a database of that name exists
constexpr LONG SYNCERR_FILE_ERROR = 0x4007;   // damaged .pdb, or it could not be written
constexpr LONG SYNCERR_TOO_BIG = 0x4008;      // record larger than the caller's buffer or 64 KiB
constexpr LONG SYNCERR_NO_SESSION = 0x4009;   // no HotSync session is open
constexpr LONG SYNCERR_COMM_LOST = 0x2001;    // communication error (bit 0x2000)

// ---- record attributes (RawRecordInfo::attributes) ------------------------
constexpr BYTE RECATTR_DELETED = 0x80;
constexpr BYTE RECATTR_DIRTY = 0x40;
constexpr BYTE RECATTR_BUSY = 0x20;
constexpr BYTE RECATTR_SECRET = 0x10;   // private
constexpr BYTE RECATTR_ARCHIVE = 0x08;  // meaningful with RECATTR_DELETED

// Open modes; the conduits open with 0xE0 (read, write, exclusive).
constexpr BYTE SYNC_MODE_READ = 0x80;
constexpr BYTE SYNC_MODE_WRITE = 0x40;
constexpr BYTE SYNC_MODE_EXCLUSIVE = 0x20;

#pragma pack(push, 1)

// One handheld record in transit. Before a read or write the caller zeroes
// it, sets `handle`, and points `buffer` at a block of `bufferSize` bytes.
// Reads fill recordId, index (read by index: in), attributes, categoryId,
// recordSize and the data; writes take them from the caller.
struct RawRecordInfo {
  BYTE handle;          // 0
  DWORD recordId;       // 1  (24 significant bits; 0 on write = new record)
  WORD index;           // 5  record index for reads by index
  BYTE attributes;      // 7  RECATTR_*
  SHORT categoryId;     // 8  0..15
  LONG reserved1;       // 10
  DWORD recordSize;     // 14 bytes of data
  WORD bufferSize;      // 18 size of the caller's buffer
  BYTE* buffer;         // 20
  DWORD reserved2;      // 28
};
static_assert(sizeof(RawRecordInfo) == 32, "raw record descriptor: 28 bytes with 4-byte pointers");

// Database creation record (no pointers, so the original 52 bytes).
struct DbCreateRecord {
  BYTE handle;          // 0  filled on success
  DWORD creator;        // 1  four characters, first in the top byte
  DWORD flags;          // 5  0
  BYTE cardNo;          // 9
  char name[32];        // 10 zero-terminated
  DWORD type;           // 42 four characters, first in the top byte
  BYTE zero[6];         // 46
};
static_assert(sizeof(DbCreateRecord) == 52);

// Position map: the handheld's record order as 32-bit record ids, each
// written big-endian (the handheld's byte order) into the caller's buffer.
struct PositionMapDescriptor {
  BYTE handle;          // 0
  WORD zero;            // 1
  WORD maxEntries;      // 3
  WORD entriesRead;     // 5 filled
  WORD bufferSize;      // 7 4 bytes per entry
  BYTE* buffer;         // 9
};
static_assert(sizeof(PositionMapDescriptor) == 17, "13 bytes with 4-byte pointers");

// Application-information block descriptor.
struct AppInfoDescriptor {
  char dbName[32];      // 0
  WORD bufferSize;      // 32
  WORD bytesRead;       // 34 filled by a read; the size to write on a write
  BYTE* buffer;         // 36
  DWORD zero;           // 44
};
static_assert(sizeof(AppInfoDescriptor) == 48, "44 bytes with 4-byte pointers");

// System information of the handheld.
struct SystemInfo {
  DWORD romVersion;     // 0  major version in the top byte (0x03503000: 3.5)
  DWORD locale;         // 4
  BYTE reserved1;       // 8
  BYTE productIdLength; // 9  filled: bytes copied to productId
  WORD productIdSize;   // 10 size of the caller's product-id buffer
  BYTE* productId;      // 12 caller's buffer (the monitor's 255 bytes)
  WORD reserved2;       // 20
};
static_assert(sizeof(SystemInfo) == 22, "18 bytes with 4-byte pointers");

#pragma pack(pop)

// ---- calls --------------------------------------------------------------
QUILLET_EXPORT LONG SyncRegisterConduit(DWORD& handle);
QUILLET_EXPORT LONG SyncUnRegisterConduit(DWORD handle);
QUILLET_EXPORT LONG SyncReadSystemInfo(SystemInfo& info);

// Opens `name` on card `cardNo`; SYNCERR_NOT_FOUND when the handheld has no
// such database, SYNCERR_FILE_ERROR when its file is damaged (left as it was).
QUILLET_EXPORT LONG SyncOpenDB(const char* name, int cardNo, BYTE& handle, BYTE mode);
// Creates an empty database and opens it; the handle goes into rec.handle.
QUILLET_EXPORT LONG SyncCreateDB(DbCreateRecord& rec);
// Closes the database and writes it back to its file atomically.
QUILLET_EXPORT LONG SyncCloseDB(BYTE handle);
// Clears every dirty mark, records this desktop's PC id and the sync time.
QUILLET_EXPORT LONG SyncResetSyncFlags(BYTE handle);

// recordId 0 creates a record and writes its new id (never 0) back into rec;
// otherwise replaces the record with that id (SYNCERR_NOT_FOUND when none).
// The written record is clean (not dirty) unless attributes say RECATTR_DIRTY.
QUILLET_EXPORT LONG SyncWriteRec(RawRecordInfo& rec);
// Removes the record rec.recordId at once.
QUILLET_EXPORT LONG SyncDeleteRec(RawRecordInfo& rec);
// Reads the record at rec.index; SYNCERR_NOT_FOUND past the last.
QUILLET_EXPORT LONG SyncReadRecordByIndex(RawRecordInfo& rec);
// Reads the record with rec.recordId (its index goes into rec.index);
// SYNCERR_NOT_FOUND when the database holds none (a record marked deleted
// and not yet purged is read, with its marks).
QUILLET_EXPORT LONG SyncReadRecordById(RawRecordInfo& rec);
// Reads the next record marked dirty or deleted, in index order, from a
// cursor that the open resets; SYNCERR_NOT_FOUND when none is left.
QUILLET_EXPORT LONG SyncReadNextModifiedRec(RawRecordInfo& rec);

QUILLET_EXPORT LONG SyncReadDBAppInfoBlock(BYTE handle, AppInfoDescriptor& info);
QUILLET_EXPORT LONG SyncWriteDBAppInfoBlock(BYTE handle, AppInfoDescriptor& info);

// Removes every record marked deleted (archived ones included).
QUILLET_EXPORT LONG SyncPurgeDeletedRecs(BYTE handle);
// Removes every record.
QUILLET_EXPORT LONG SyncPurgeAllRecs(BYTE handle);
QUILLET_EXPORT LONG SyncGetDBRecordCount(BYTE handle, WORD& count);
QUILLET_EXPORT LONG SyncReadPositionXMap(PositionMapDescriptor& map);
// Moves every record of category `from` to category `to`.
QUILLET_EXPORT LONG SyncChangeCategory(BYTE handle, BYTE from, BYTE to);
