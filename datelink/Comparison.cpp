// The decisions both GroupWise directions share: how a desktop record stands
// against the mirror, whether a mirror record is still on the desktop, and
// what the user's conflict policy says about a change that overlaps another
// appointment. Every conflict found is kept, once per pair, in the monitor's
// list of conflict descriptions, shown to the user after the write-back in
// the notify mode.
//
// The table walks go through a CRecordIndex: the answer is the one a walk in
// table order would give, found without the walk.
#include <cstdio>
#include <ctime>

#include "LANTRIX32/ConflictDlg.h"
#include "datelink/GwiseCommands.h"
#include "datelink/GwiseConduitMonitor.h"
#include "datelink/GwiseSyncState.h"
#include "datelink/RecordIndex.h"
#include "gwsync/GroupWiseLog.h"
#include "platform/palm/sync/HotSyncLog.h"

namespace {

struct Appointment {
  std::string description;
  time_t start = 0;
  time_t end = 0;
};

Appointment Read(CGwiseRecord& r) {
  Appointment a;
  CString description;
  r.GetDescription(description);
  a.description = description.str();
  r.GetStartTime(a.start);
  r.GetEndTime(a.end);
  return a;
}

// One appointment of a conflict, on one HotSync log line.
std::string Brief(const Appointment& a) {
  return a.description + " (" + FormatLocalTime(a.start, "%d/%m/%Y %H:%M") + "-" +
         FormatLocalTime(a.end, "%H:%M") + ")";
}

// One appointment of a conflict description.
std::string Block(const Appointment& a) {
  return "Appointment: \t" + a.description + "\nOn:\t\t" + FormatLocalTime(a.start, "%d/%m/%Y ") + "\nStartTime:\t" +
         FormatLocalTime(a.start, "%H:%M:%S ") + "\nEndTime:\t\t" + FormatLocalTime(a.end, "%H:%M:%S ") + "\n";
}

}  // namespace

CRecordIndex& CGwiseConduitMonitor::IndexFor(CGwiseTable& table, std::unique_ptr<CRecordIndex>& own) {
  CGwiseSyncState& state = GwState();
  if (state.localIndex && &state.localIndex->Table() == &table) return *state.localIndex;
  if (state.mirrorIndex && &state.mirrorIndex->Table() == &table) return *state.mirrorIndex;
  own = std::make_unique<CRecordIndex>(table);
  return *own;
}

LONG CGwiseConduitMonitor::CompareRecords(CGwiseRecord& local) {
  TraceLog("CompareRecords() -IN", kTraceStep);
  CString description, note, id;
  local.GetDescription(description);
  local.GetNote(note);
  time_t start = 0, end = 0;
  local.GetStartTime(start);
  local.GetEndTime(end);
  local.GetGroupWiseId(id);
  DWORD recordId = 0;
  local.GetRecordId(recordId);

  const auto add = [&] {
    TraceLog("return GWISE_ADD", kTraceStep);
    TraceLog("CompareRecords() -OUT", kTraceStep);
    return GWISE_ADD;
  };
  if (!m_GroupWiseRealTable) return add();
  // The record's GroupWise id names its item; only a record without one is
  // looked for by its handheld record id.
  std::unique_ptr<CRecordIndex> own;
  CRecordIndex& index = IndexFor(*m_GroupWiseRealTable, own);
  const bool byRecordId = id.IsEmpty();
  const LONG row = byRecordId ? index.FirstWithRecordId(recordId) : index.FirstWithGroupWiseId(id.str());
  CGwiseRecord m(*m_GroupWiseRealTable);
  if (row < 0 || m_GroupWiseRealTable->GetRecordAt(row, m) != 0) {
    // A GroupWise id comes only from GroupWise: the record stands for an
    // item GroupWise has or had, which the mirror does not show (it was made
    // again, or the record's id was recovered after a cut). Sent as new it
    // would be a second item; the next extraction settles it.
    if (!byRecordId) {
      TraceLog("Not in m_GroupWiseRealTable: " + id.str(), kTraceStep);
      TraceLog("Return GWISE_EXISTS", kTraceStep);
      return GWISE_EXISTS;
    }
    return add();
  }
  TraceLog("Found Record ", kTraceStep);
  CString mirrorId;
  m.GetGroupWiseId(mirrorId);
  if (m.IsDeleted()) {
    // GroupWise deleted the item while the handheld changed the record (an
    // unchanged one would have left with it): the change becomes a new item.
    if (!id.IsEmpty()) {
      TraceLog("Deleted in GroupWise, changed on the handheld: " + id.str(), kTraceStep);
      local.SetGroupWiseId(CString());
      if (GwState().localIndex && &GwState().localIndex->Table() == local.GetTable())
        GwState().localIndex->Refresh(local.GetRow());
    }
    return add();
  }
  if (byRecordId) {
    // Neither side was ever in GroupWise (GroupWise was not reached, or the
    // policy kept it out): offered again. Another desktop record standing
    // for the mirror's item means this one is the copy the handheld kept
    // when both sides changed the record: it is an item of its own.
    if (mirrorId.IsEmpty()) return add();
    if (auto* desk = dynamic_cast<CGwiseTable*>(local.GetTable())) {
      std::unique_ptr<CRecordIndex> ownLocal;
      const LONG holder = IndexFor(*desk, ownLocal).FirstWithGroupWiseId(mirrorId.str());
      if (holder >= 0 && holder != local.GetRow()) return add();
    }
  }

  bool changed = false, timesChanged = false;
  CString other;
  m.GetDescription(other);
  if (other != description) {
    TraceLog("Subject has Changed", kTraceStep);
    changed = true;
  }
  m.GetNote(other);
  if (other != note) {
    TraceLog("Note has Changed", kTraceStep);
    changed = true;
  }
  if ((m.IsPrivate() != FALSE) != (local.IsPrivate() != FALSE)) {
    TraceLog("Private Flag has Changed", kTraceStep);
    changed = true;
  }
  time_t t = 0;
  m.GetStartTime(t);
  if (t != start) {
    TraceLog("StartTime has Changed", kTraceStep);
    changed = timesChanged = true;
  }
  t = 0;
  m.GetEndTime(t);
  if (t != end) {
    TraceLog("EndTime has Changed", kTraceStep);
    changed = timesChanged = true;
  }
  if (!changed) {
    TraceLog("Return GWISE_EXISTS", kTraceStep);
    return GWISE_EXISTS;
  }
  if (id.IsEmpty()) {
    local.SetGroupWiseId(mirrorId);
    TraceLog("Copy GroupWiseId to locRecord - " + mirrorId.str(), kTraceStep);
    if (GwState().localIndex && &GwState().localIndex->Table() == local.GetTable())
      GwState().localIndex->Refresh(local.GetRow());
  }
  if (timesChanged) {
    TraceLog("Return GWISE_DELETE_ADD", kTraceStep);
    return GWISE_DELETE_ADD;
  }
  TraceLog("Return GWISE_MODIFY", kTraceStep);
  return GWISE_MODIFY;
}

LONG CGwiseConduitMonitor::CompareDeletedRecords(CGwiseRecord& mirror) {
  TraceLog("CompareDeletedRecords() -IN", kTraceStep);
  CString description, id;
  mirror.GetDescription(description);
  mirror.GetGroupWiseId(id);
  DWORD recordId = 0;
  mirror.GetRecordId(recordId);
  TraceLog("Looking for " + description.str(), kTraceStep);

  bool found = false;
  auto* local = dynamic_cast<CGwiseTable*>(m_LocRealTable.get());
  if (local) {
    std::unique_ptr<CRecordIndex> own;
    CRecordIndex& index = IndexFor(*local, own);
    found = index.FirstWithGroupWiseId(id.str()) >= 0 || index.FirstWithRecordId(recordId) >= 0;
  }
  const LONG result = found ? GWISE_EXISTS : GWISE_DELETE;
  TraceLog(found ? "return GWISE_EXISTS" : "return GWISE_DELETE", kTraceStep);
  TraceLog("CompareDeletedRecords() -OUT", kTraceStep);
  return result;
}

LONG CGwiseConduitMonitor::CheckConflictResolution(LONG action, CGwiseRecord& record) {
  TraceLog("CheckConflictResolution() - IN", kTraceDecision);
  LONG result = RESOLUTION_ALLOW;
  CGwiseTable* table = nullptr;
  switch (action) {
    case GWISE_ADD:
      TraceLog("GWISE_ADD", kTraceDecision);
      table = m_GroupWiseRealTable.get();
      break;
    case GWISE_MODIFY:
      TraceLog("GWISE_MODIFY", kTraceDecision);
      break;
    case GWISE_DELETE_ADD:
      TraceLog("GWISE_DELETE_ADD", kTraceDecision);
      table = m_GroupWiseRealTable.get();
      break;
    case PILOT_ADD:
      TraceLog("PILOT_ADD", kTraceDecision);
      table = dynamic_cast<CGwiseTable*>(m_LocRealTable.get());
      break;
    case PILOT_MODIFY:
      TraceLog("PILOT_MODIFY", kTraceDecision);
      table = dynamic_cast<CGwiseTable*>(m_LocRealTable.get());
      break;
    default:
      break;
  }
  if (table) {
    CGwiseRecord other(*table);
    if (CheckForConflicts(record, other, *table) == 1) {
      const Appointment o = Read(other);
      const Appointment b = Read(record);
      AddConflictDescription(other, record);
      TraceLog("A Conflict exists between \n" + o.description + " on " +
                   FormatLocalTime(o.start, "%d/%m/%Y-%H:%M:%S ") + " - " +
                   FormatLocalTime(o.end, "%d/%m/%Y-%H:%M:%S ") + "\n\t\t\tand \n" + b.description + " on " +
                   FormatLocalTime(b.start, "%d/%m/%Y-%H:%M:%S ") + " - " +
                   FormatLocalTime(b.end, "%d/%m/%Y-%H:%M:%S "),
               kTraceAlways);
      const bool toGroupWise = action == GWISE_ADD || action == GWISE_DELETE_ADD;
      const char* line = nullptr;
      switch (m_Settings.m_Conflict) {
        case CONFLICT_ADD:
          line = action == GWISE_DELETE_ADD ? "Conflict set to CONFILCT_ADD Allowing..."
                                            : "Conflict set to CONFLICT_ADD - Allowing";
          break;
        case CONFLICT_IGNORE:
          result = RESOLUTION_DENY;
          line = action == GWISE_ADD          ? "Conflict set to CONFLICT_IGNORE - Not Allowing"
                 : action == GWISE_DELETE_ADD ? "Conflict set to CONFILCT_IGNORE NOT Allowing..."
                                              : "Conflict set to CONFLICT_IGNORE - NOT Allowing";
          break;
        case CONFLICT_NOTIFY:
          result = RESOLUTION_NOTIFY;
          line = action == GWISE_DELETE_ADD ? "Conflict set to CONFILCT_NOTIFY Allowing with Notify"
                                            : "Conflict set to CONFLICT_NOTIFY - Allowing with Notify";
          break;
        case CONFLICT_PILOT:
          if (toGroupWise) {
            line = action == GWISE_ADD ? "Conflict set to CONFLICT_PILOT - Allowing"
                                       : "Conflict set to CONFILCT_PILOT Allowing...";
          } else {
            result = RESOLUTION_DENY;
            line = "Conflict set to CONFLICT_PILOT - NOT Allowed";
          }
          break;
        case CONFLICT_GROUPWISE:
          if (toGroupWise) {
            result = RESOLUTION_DENY;
            line = action == GWISE_ADD ? "Conflict set to CONFLICT_GROUPWISE - NOT Allowed"
                                       : "Conflict set to CONFILCT_GROUPWISE NOT Allowing...";
          } else {
            line = "Conflict set to CONFLICT_GROUPWISE - Allowing";
          }
          break;
        default:
          break;
      }
      if (line) TraceLog(line, kTraceDecision);
      if (result == RESOLUTION_DENY && action != PILOT_MODIFY) {
        // Named each time, so that a record the policy keeps out is never
        // left out silently. (A denied PILOT_MODIFY keeps a record the
        // handheld already has, as it was.)
        ++m_Summary.keptOut;
        LogProblem("   - The conflict policy (" + ConflictModeName(m_Settings.m_Conflict) +
                       ") kept the following " +
                       (toGroupWise ? "record out of GroupWise:" : "GroupWise item off the handheld:"),
                   &record);
      }
    }
  }
  TraceLog("CheckConflictResolution() - OUT", kTraceDecision);
  return result;
}

LONG CGwiseConduitMonitor::CheckForConflicts(CGwiseRecord& l, CGwiseRecord& r, CGwiseTable& t) {
  TraceLog("CheckForConflicts() - IN", kTraceDecision);
  time_t lStart = 0, lEnd = 0;
  l.GetStartTime(lStart);
  l.GetEndTime(lEnd);
  CString description;
  l.GetDescription(description);
  DWORD lId = 0;
  l.GetRecordId(lId);
  if (lStart <= 0 || lEnd <= 0) return 0;

  // A change going to GroupWise is checked against the mirror, which holds
  // the record's own earlier form; that one is not another appointment.
  CRecordIndex::Own self;
  if (&t == m_GroupWiseRealTable.get()) {
    CString id;
    l.GetGroupWiseId(id);
    self.groupWiseId = id.str();
    self.recordId = lId;
  }
  std::unique_ptr<CRecordIndex> own;
  CRecordIndex& index = IndexFor(t, own);
  const CRecordIndex::Hit hit = index.FirstOverlap(lStart, lEnd, self, [&](LONG row) {
    PumpMessages();
    CString other;
    return t.GetRecordAt(row, r) == 0 && r.GetDescription(other) == 0 && other == description;
  });
  PumpMessages();
  if (hit.row < 0 || t.GetRecordAt(hit.row, r) != 0) {
    TraceLog("CheckForConflicts() - OUT", kTraceDecision);
    return 0;
  }
  time_t rStart = 0, rEnd = 0;
  r.GetStartTime(rStart);
  r.GetEndTime(rEnd);
  DWORD rId = 0;
  r.GetRecordId(rId);
  char line[256];
  std::snprintf(line, sizeof line, "lStartTime(%ld) rStartTime(%ld)\nlEndTime(%ld) rEndTime(%ld)locRecID(%d),rRecID(%d)",
                long(lStart), long(rStart), long(lEnd), long(rEnd), int(lId), int(rId));
  switch (hit.test) {
    case 1:
      TraceLog("CONFLICT ONE", kTraceDecision);
      TraceLog(line, kTraceDecision);
      return 1;
    case 2:
      TraceLog("CONFLICT TWO", kTraceDecision);
      TraceLog(line, kTraceDecision);
      return 1;
    case 3:
      TraceLog(line, kTraceDecision);
      TraceLog("CONFLICT THREE", kTraceDecision);
      return 1;
    default:
      TraceLog("CONFLICT FIVE (SAME RECORD - NO CONFLICT)", kTraceDecision);
      TraceLog(line, kTraceDecision);
      return 0;
  }
}

void CGwiseConduitMonitor::AddConflictDescription(CGwiseRecord& other, CGwiseRecord& record) {
  if (m_ConflictCount >= kMaxConflicts) return;
  // The texts grow with the descriptions; nothing is cut.
  const std::string o = Block(Read(other));
  const std::string b = Block(Read(record));
  const std::string entry = o + "\t and \n" + b;
  // The pair found from the other side is stored with the same separator;
  // the older form without blanks is recognised as well.
  const std::string reversed = b + "\t and \n" + o;
  const std::string reversedPlain = b + "\tand\n" + o;
  for (LONG i = 0; i < m_ConflictCount; ++i) {
    const std::string& stored = m_ConflictList[static_cast<std::size_t>(i)].str();
    if (stored == entry || stored == reversed || stored == reversedPlain) return;
  }
  m_ConflictList[static_cast<std::size_t>(m_ConflictCount)] = CString(entry);
  m_ConflictLines.push_back("     " + Brief(Read(other)) + " and " + Brief(Read(record)));
  ++m_ConflictCount;
  TraceLog(entry, kTraceStep);
}

void CGwiseConduitMonitor::DisplayConflicts() {
  if (m_Settings.m_Conflict != CONFLICT_NOTIFY || m_ConflictCount < 1) return;
  // The HotSync log keeps the list whether or not anyone sees the dialog.
  LogProblem("   - These appointments overlap (conflict policy Notify); both were kept:");
  for (const std::string& line : m_ConflictLines) AddLogLine(line, LOG_ACTIVITY_TEXT);
  CStringList conflicts;
  for (LONG i = 0; i < m_ConflictCount; ++i) conflicts.AddTail(m_ConflictList[static_cast<std::size_t>(i)]);
  DisplayConflictsDialog(nullptr, &conflicts);
}
