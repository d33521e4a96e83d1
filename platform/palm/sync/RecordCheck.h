// RecordCheck: tells a whole record of the handheld's own Date Book and To Do
// applications from one that was cut short or overwritten.
//
// A database file has no length or checksum of its own records: a file cut
// short by a few bytes still parses, and its last record simply ends early.
// The handheld's applications lay their records out so that their end is
// known (the blocks the flags announce, then zero-terminated texts), so a
// record of theirs that ends inside that layout is damaged. The Sync Manager
// refuses such a database rather than hand a conduit a record it cannot
// read. Databases of other applications are not checked.
//
//   Date Book (creator 'date'): 8 fixed bytes with the flags at offset 6;
//     alarm (2) when flag 0x40, repeat block (8) when 0x20, exceptions
//     (count, 2 bytes each) when 0x08, then the description when 0x04 and
//     the note when 0x10, each zero-terminated.
//   To Do (creator 'todo'): due date word, priority byte, then the
//     description and the note, each zero-terminated.
#pragma once

#include "platform/palm/sync/Pdb.h"

#include <span>
#include <string>

namespace quillet::palm {

// Empty when every record of `db` that is not marked deleted is whole (or
// `db` is not one of the two applications' databases); else which record is
// damaged and how.
QUILLET_EXPORT std::string CheckAppRecords(const PdbFile& db);

}  // namespace quillet::palm
