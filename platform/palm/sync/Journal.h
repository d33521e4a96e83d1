// Journal: the changes a HotSync makes to one handheld database, kept beside
// its file as they are made.
//
// A handheld keeps every record the desktop writes the moment it is written;
// the Sync Manager holds a database in memory and writes the file back only
// when the database is closed or the HotSync ends. So that a conduit that
// crashes, a cable pulled mid-HotSync or a write-back that fails loses
// nothing the handheld was told, each change is first appended to
// `<file>.journal`; every later load of the database (the Sync Manager's,
// palmdb's) applies the journal to the file, and a successful write-back of
// the whole file removes it.
//
// Entries are length-prefixed and checksummed. An incomplete last entry (the
// append that failed, whose call answered an error) is ignored; a complete
// entry that does not check out means a damaged journal, which is reported,
// and both files are left as they are.
//
// The appends are not flushed to the disk one by one: they outlast the
// process, not a power cut (the write-back is the durable point).
#pragma once

#include "platform/palm/sync/Pdb.h"

#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace quillet::palm {

// One change to a database as the Sync Manager made it.
struct DbChange {
  enum Kind : BYTE {
    kWrite = 1,       // a record written: added (a new id) or over the record with `id`
    kDelete,          // the record with `id` removed
    kPurgeDeleted,    // records marked deleted removed
    kPurgeAll,        // every record removed
    kAppInfo,         // the application-information block replaced by `data`
    kResetFlags,      // every dirty mark cleared, backup date = `date`
    kChangeCategory,  // records of category `from` moved to `to`
  };
  Kind kind = kWrite;
  DWORD id = 0;
  bool added = false;
  BYTE attributes = 0, category = 0;
  BYTE from = 0, to = 0;
  DWORD date = 0;
  std::vector<BYTE> data;
};

// Applies a change to a database in memory. False, with a reason, when the
// change does not fit the database (a write over a record that is not there,
// an added id that is taken).
QUILLET_EXPORT bool ApplyChange(PdbFile& db, const DbChange& change, std::string& error);

QUILLET_EXPORT std::filesystem::path JournalPath(const std::filesystem::path& pdb);

// Appends one change to the journal of `pdb`; false, with a reason, when it
// could not be written whole (the change must then not be made).
QUILLET_EXPORT bool AppendChange(const std::filesystem::path& pdb, const DbChange& change, std::string& error);

// Applies a journal's bytes to a database in memory: every complete entry in
// order, an unfinished last one ignored. False, with a reason naming the byte
// where it stopped, for a damaged entry or one that does not fit the
// database; `db` is then left as it was.
QUILLET_EXPORT bool ApplyJournal(std::span<const BYTE> bytes, PdbFile& db, std::string& error);

// Reads the database file and applies its journal. `journaled` tells whether
// there was one to apply (the file on disk is then behind what it holds).
QUILLET_EXPORT bool LoadDatabase(const std::filesystem::path& pdb, PdbFile& out, bool& journaled, std::string& error);

// Removes the journal once the database file holds everything in it.
QUILLET_EXPORT void DropJournal(const std::filesystem::path& pdb);

}  // namespace quillet::palm
