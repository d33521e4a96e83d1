// IdJournal: the GroupWise ids the write-back gave desktop records, kept
// beside the desktop file until the file itself holds them, and the items
// it was about to make.
//
// The write-back runs between two saves of the desktop file. An item it sent
// to GroupWise is known only by the id the desktop record took; if the second
// save fails or the process dies first, the next HotSync would take the
// record for one GroupWise does not have and send it again. So each id is
// appended here the moment the record takes it; loading the desktop file
// applies the journal, and a successful save of the file settles it.
//
// Between the command that makes an item (ItemSend) and the moment its id
// is in this file, a cut would still leave an item GroupWise holds and no
// record knows. So the intent is written first, before that command: the
// record, the new item's id (known from the open view before it is sent)
// and, for a replacement, the item it replaces. The next extraction asks
// GroupWise for each intent still open: an item that is there is the
// record's (and the item it replaced goes, as the write-back would have done
// next); one that is not was never made. A later id line for the same record
// and item closes an intent.
//
// Lines, each ended by a line feed, fields separated by a tab:
//   RECORDID TAB ID               the record took the item's id
//   ?RECORDID TAB ID [TAB OLDID]  the record is about to become item ID
//                                 (replacing OLDID)
// The file is a LineJournal (LineJournal.h): an intent is on the disk
// before the call returns, an id line by the next file the process writes
// (until then the intent before it covers the item), and a last line
// without its line feed is an
// append that was cut: its command never ran, so it is left out (and said
// so). Any other line that does not parse is damage: the journal is reported
// with the line, and left as it was.
#pragma once

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "gwsync/TraceLog.h"
#include "platform/win/WinDef.h"

namespace gwsync {

struct IdIntent {
  DWORD recordId = 0;
  std::string groupWiseId;  // the item about to be made
  std::string replaces;     // the item it replaces; empty for a new item
  bool operator==(const IdIntent&) const = default;
};

struct IdJournalEntry {
  DWORD recordId = 0;
  std::string groupWiseId;
  bool intent = false;
  std::string replaces;  // intents only
  bool operator==(const IdJournalEntry&) const = default;
};

struct ParsedIdJournal {
  std::vector<IdJournalEntry> entries;  // the whole lines, in order
  std::string damage;                   // empty, or the first line that does not parse and why
  bool cutShort = false;                // the last line has no line feed (left out)
};
ParsedIdJournal ParseIdJournal(const std::string& bytes);
// The line of an entry, line feed included; empty when it cannot be written
// (a record id of 0, an empty id, a tab or line break inside an id).
std::string IdJournalLine(const IdJournalEntry& entry);

// False when the line could not be written whole.
bool AppendIdJournal(const std::string& path, DWORD recordId, const std::string& groupWiseId);
bool AppendIdIntent(const std::string& path, const IdIntent& intent);

// What a journal file holds: the id each record took last, and the intents
// no id line closed, in order. `problem` (damage, or a file that cannot be
// read) says what is wrong, naming the file; `note` what was left out.
struct IdJournalState {
  std::unordered_map<DWORD, std::string> ids;
  std::vector<IdIntent> intents;
  std::string problem, note;
};
IdJournalState LoadIdJournal(const std::string& path);
// The same as a conduit loads it before its HotSync: what is wrong and what
// was left out are traced to `trace` as well; `why` is the problem without
// the file's name, as the HotSync log names the file apart.
struct ConduitIdJournal : IdJournalState {
  std::string why;
};
ConduitIdJournal LoadIdJournal(const std::string& path, const CTraceLog& trace);
// The ids only; none when there is no journal or it is damaged.
std::unordered_map<DWORD, std::string> ReadIdJournal(const std::string& path);

// After a save of the desktop file holds every id the journal gave: the
// journal keeps only `open` (rewritten through the file layer's replace),
// or goes when there is none. False when it could not be rewritten.
bool SettleIdJournal(const std::string& path, const std::vector<IdIntent>& open);
void DropIdJournal(const std::string& path);

}  // namespace gwsync
