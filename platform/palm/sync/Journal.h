// Journal: the changes a HotSync makes to one handheld database, kept beside
// its file as they are made.
//
// A handheld keeps every record the desktop writes the moment it is written;
// the Sync Manager holds a database in memory and writes the file back only
// when the database is closed or the HotSync ends. So that a conduit that
// crashes, a cable pulled mid-HotSync or a write-back that fails loses
// nothing the handheld was told, each change is first appended to
// `<file>.journal` before it is made (and on the disk before any file that
// may rely on it is written); every later load of the
// database (the Sync Manager's, palmdb's) applies the journal, and a
// successful write-back of the whole file removes it.
//
// A journal opens with a header naming the file it was written against (the
// size and a hash of its bytes). Every write-back changes the file's bytes
// (its modification number grows), so a journal whose file was written back
// after it (a process cut between the rename of the new file and the
// removal of the journal) no longer names the file on disk: it is already
// held by the file and is dropped, never applied twice. A journal cut short
// in its header holds no change and is dropped too.
//
// Entries are length-prefixed and checksummed. An incomplete last entry (the
// append that failed or was cut, whose change was never made) is ignored; a
// complete entry that does not check out, or a header that is not one,
// means a damaged journal, which is reported, and both files are left as
// they are.
#pragma once

#include "platform/palm/sync/Pdb.h"

#include <cstdint>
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

// The bytes of a database file a journal was written against.
struct JournalBase {
  std::uint64_t size = 0;
  std::uint64_t hash = 0;
  bool operator==(const JournalBase&) const = default;
};
QUILLET_EXPORT JournalBase BaseOf(std::span<const BYTE> fileBytes);

// Appends one change to the journal of `pdb`: it outlasts the process when
// this returns true, and is on the disk before the process next replaces a
// file (the platform's file layer), so no desktop file written after it can
// claim what a power cut took; false, with a reason, when it could not be
// written whole (the change must then not be made). `start`, for the first change since the file was
// last written, begins a new journal against those bytes, replacing any
// journal there.
QUILLET_EXPORT bool AppendChange(const std::filesystem::path& pdb, const DbChange& change,
                                 const JournalBase* start, std::string& error);

// Applies the entries of a journal (the bytes after its header) to a
// database in memory: every complete entry in order, an unfinished last one
// ignored. False, with a reason naming the byte where it stopped, for a
// damaged entry or one that does not fit the database; `db` is then left as
// it was.
QUILLET_EXPORT bool ApplyJournal(std::span<const BYTE> entries, PdbFile& db, std::string& error);

// What a load found beside the database file.
enum class JournalState {
  kNone,     // no journal
  kApplied,  // applied: the file on disk is behind what was loaded
  kHeld,     // written against other bytes (the file was written back since): ignored
  kEmpty,    // cut before it held a change: ignored
};

// Reads the database file and applies its journal when the journal belongs
// to it. `base` is the file as it is on disk.
QUILLET_EXPORT bool LoadDatabase(const std::filesystem::path& pdb, PdbFile& out, JournalBase& base,
                                 JournalState& journal, std::string& error);
// The same; `journaled` tells whether a journal was applied.
QUILLET_EXPORT bool LoadDatabase(const std::filesystem::path& pdb, PdbFile& out, bool& journaled, std::string& error);

// Removes the journal once the database file holds everything in it.
QUILLET_EXPORT void DropJournal(const std::filesystem::path& pdb);

}  // namespace quillet::palm
