// GwiseSyncState: what the calendar monitor's GroupWise steps keep while
// they run: the clock, the record indexes of the tables they walk, the
// scratch row the extraction lands an item in before the conflict check,
// and the removal marks the extraction set (with the status each record had
// before), so that a mark can be withdrawn when GroupWise could not confirm
// the record's item.
//
// Owned by the monitor (one synchronization); the indexes live only inside
// one GroupWise step, because the record passes between the steps change the
// tables.
#pragma once

#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "datelink/GwiseTable.h"
#include "datelink/RecordIndex.h"
#include "gwsync/IdJournal.h"
#include "platform/win/Time.h"

struct CGwiseSyncState {
  // Seconds since 1970; empty means the process clock (the wall clock, or
  // the time $QUILLET_NOW pins for a whole HotSync). Tests pin it.
  std::function<time_t()> clock;
  time_t Now() const { return clock ? clock() : quillet::win::Now(); }

  std::unique_ptr<CRecordIndex> localIndex;   // the desktop table
  std::unique_ptr<CRecordIndex> mirrorIndex;  // m_GroupWiseRealTable

  // Rows of the desktop table marked deleted by the removal pass and not
  // (yet) confirmed by a landed item, with their status before the mark.
  std::unordered_map<LONG, int> marked;
  // An item whose message id is unknown could not be read: no mark of this
  // extraction may stand.
  bool unconfirmedRead = false;
  // The items this extraction read whole, by message id, and whether it
  // left an item of the window unread (a read or a set-up that failed, or
  // an extraction that did not finish). An item not read may have changed
  // in GroupWise since the mirror saw it: the mirror keeps its old picture
  // of it, and the write-back neither writes over it nor deletes it; the
  // handheld's change waits for an extraction that reads it.
  std::unordered_set<std::string> readItems;
  bool readIncomplete = false;

  // The extraction landed items but could not write both the Date Book
  // file and the mirror: the write-back must not compare against the mirror.
  bool mirrorStale = false;
  // The write-back changed m_GroupWiseRealTable to show what it sent, or has
  // sent records (copies in sentTable, each with the id of the item it
  // stood for before, or empty) that the mirror is to show at its end.
  bool mirrorChanged = false;
  std::unique_ptr<CGwiseTable> sentTable;
  std::vector<CString> sentBefore;

  // The text of the last GroupWise command sent, for the failure traces.
  CString lastCommand;

  // Desktop rows holding a handheld change GroupWise has not had yet (its
  // write-back failed), with GroupWise's values: the mirror saved by the
  // extraction shows these, so that the write-back sends the change again.
  struct GroupWiseValues {
    CString begin, end, subject, note;
    bool isPrivate = false;
  };
  std::unordered_map<LONG, GroupWiseValues> unsent;
  // Mirror rows of items a replacement left behind whose deletion failed
  // again: they stay in the mirror, so the next extraction still knows them.
  std::vector<LONG> leftBehind;

  // Items the write-back was about to make whose ids no record is known to
  // hold yet (IdJournal.h): read with the id journal, settled by the next
  // extraction, and kept in the journal at every save until then.
  std::vector<gwsync::IdIntent> idIntents;
  // The file layer's error of the last intent that could not be written (0:
  // none): the record it was for was not sent, through no fault of GroupWise.
  DWORD intentFailure = 0;

  // One row, outside every table the steps walk, for the record under check.
  std::unique_ptr<CGwiseTable> scratchTable;
  // One row for the record an item would land as, to see whether the
  // handheld can hold it.
  std::unique_ptr<CGwiseTable> probeTable;
  // Desktop rows an item new to the desktop may be, by their start: records
  // without a GroupWise id and records whose item GroupWise no longer has
  // (built at the first new item of an extraction).
  std::multimap<time_t, LONG> twins;
  bool twinsBuilt = false;
  // The mirror file did not exist, or was damaged, when last loaded: the
  // step that loaded it has no picture of GroupWise.
  bool mirrorMissing = false;
  // The handheld overwriting the desktop (no GroupWise read): record ids of
  // the handheld's records made since its last HotSync with this desktop,
  // which no desktop can have sent. Any other record without a GroupWise id
  // may be in GroupWise already, sent by another desktop.
  std::set<DWORD> newSinceLastHere;
};
