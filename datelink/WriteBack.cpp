// Write-back: what the user added, changed or deleted on the handheld since
// GroupWise was read goes to GroupWise, after the handheld pass.
//
// The desktop table is compared with the mirror (the table as it stood
// after the extraction): additions, updates and replacements first, in
// table order, then deletions. A record takes part when its start lies
// between now - "DaysInPast" days and now + "DaysInFuture" days.
//
// No appointment is lost on account of a failed command: a record takes
// the id of a new GroupWise item only once that item has been sent, and a
// replaced item is deleted only after its successor was sent; when anything
// fails the record keeps the id it had, and the same change is found again
// at the next HotSync.
#include <cstdarg>
#include <cstdio>
#include <ctime>

#include "LANTRIX32/GWCommand.h"
#include "datelink/AppointmentCommands.h"
#include "datelink/GwiseCommands.h"
#include "datelink/GwiseConduitMonitor.h"
#include "datelink/GwiseSyncState.h"
#include "datelink/RecordIndex.h"
#include "framework/FrameworkCodes.h"
#include "gwsync/GroupWiseLog.h"
#include "gwsync/IdJournal.h"
#include "platform/palm/table/MaxDate.h"
#include "platform/win/Files.h"

namespace {

constexpr int kMaxNote = 750;  // characters of a note GroupWise is given

// What the extraction put around GroupWise's own texts (the description
// marker, the invitee and place tails of the note) is taken off again before
// an item's texts go back, so that they do not pile up in GroupWise.
CString OwnSubject(const CString& description) {
  for (const char* marker : {"[GP] ", "[G] ", "[P] "}) {
    const std::string m = marker;
    if (description.str().compare(0, m.size(), m) == 0) return CString(description.str().substr(m.size()));
  }
  return description;
}

// The tails may have come back from the handheld with desktop line ends.
CString OwnMessage(const CString& note) {
  const std::string& n = note.str();
  for (const char* header : {"People Invited:- ", "Location:- "}) {
    for (const char* end : {"\r\n", "\n"}) {
      const std::size_t cut = n.rfind(std::string(end) + header + end);
      if (cut != std::string::npos) return CString(n.substr(0, cut));
    }
  }
  return note;
}

// The record's commands for the item `id`. `known`: the record stands for an
// item GroupWise already has, whose own texts lose what the extraction added.
CString SubjectOf(const CString& id, CGwiseRecord& record, bool known) {
  CString description;
  record.GetDescription(description);
  return datelink::SubjectCommand(id, known ? OwnSubject(description) : description);
}

CString MessageOf(const CString& id, CGwiseRecord& record, bool known) {
  CString note;
  record.GetNote(note);
  if (known) note = OwnMessage(note);
  return datelink::MessageCommand(id, note.Left(kMaxNote));
}

CString PrivateOf(const CString& id, CGwiseRecord& record) {
  return datelink::PrivateCommand(id, record.IsPrivate());
}

CString DatesOf(const CString& id, CGwiseRecord& record) {
  time_t start = 0, end = 0;
  record.GetStartTime(start);
  record.GetEndTime(end);
  return datelink::DateCommand(id, start, end);
}

}  // namespace

LONG CGwiseConduitMonitor::PostProcessLocalTables() {
  TraceLog("PostProcessLocalTables()-IN", kTraceStep);
  CGwiseSyncState& state = GwState();
  LONG result = LoadMirrorTable();
  if (state.mirrorStale) {
    // The extraction of this HotSync changed the desktop table but could not
    // record it in the mirror: every difference would look like a handheld
    // change.
    TraceLog("Failed to open m_GroupWiseRealTable's File", kTraceStep);
    result = FWERR_LOCAL_TABLE;
  }
  auto* local = dynamic_cast<CGwiseTable*>(m_LocRealTable.get());
  if (!local) result = FWERR_LOCAL_TABLE;

  const time_t now = state.Now();
  const time_t lower = now - time_t(m_Settings.m_DaysInPast) * 86400;
  const time_t upper = now + time_t(m_Settings.m_DaysInFuture) * 86400;
  {
    CGWCommand command;
    m_GroupWiseTried = true;
    const bool created = SendCommand(command, state, "FilterCreate(Calendar!)");
    const LONG filter = created ? command.m_ResultValue : 0;
    if (filter == 0) {
      TraceLog("FAILED TO LOAD CIWIN20.DLL", kTraceStep);
      m_GroupWiseFailed = TRUE;  // nothing of the handheld's reached GroupWise
    } else {
      if (result == 0) {
        state.mirrorIndex = std::make_unique<CRecordIndex>(*m_GroupWiseRealTable);
        state.localIndex = std::make_unique<CRecordIndex>(*local);
        CGwiseRecord d(*local);
        for (LONG row = 0; local->GetRecordAt(row, d) == 0; ++row) {
          PumpMessages();
          time_t start = 0;
          d.GetStartTime(start);
          if (start < lower || start > upper) continue;
          bool ok = true, sent = false;
          LONG* failures = nullptr;
          StretchDailySpan(d);
          const LONG action = CompareRecords(d);
          CString before;  // the item the record stood for until now
          d.GetGroupWiseId(before);
          if ((action == GWISE_MODIFY || action == GWISE_DELETE_ADD) && !ReadForWriteBack(before)) {
            WaitForRead(d);
            continue;
          }
          switch (action) {
            case GWISE_ADD:
              before.Empty();
              // An item this extraction could not read may be this record
              // (sent by another desktop, or by a HotSync cut before the id
              // reached this one): it waits for an extraction that reads
              // every item and knows it by its content.
              if (state.readIncomplete) {
                WaitForRead(d);
                break;
              }
              // Without a picture of GroupWise (no extraction saved one), or
              // with no GroupWise read in this HotSync and a record this
              // desktop did not see made (another desktop may have sent it),
              // a record GroupWise may hold already waits for the next
              // extraction, which recognises it by its content.
              if (state.mirrorMissing || !NewToGroupWise(d)) {
                CString description;
                d.GetDescription(description);
                TraceLog("GroupWise not read yet: " + description.str() + " waits", kTraceStep);
                break;
              }
              failures = &m_GroupWiseFailures.added;
              if (CheckConflictResolution(GWISE_ADD, d) != RESOLUTION_DENY)
                sent = ok = AddToGroupWise(command, d);
              break;
            case GWISE_MODIFY:
              failures = &m_GroupWiseFailures.changed;
              CheckConflictResolution(GWISE_MODIFY, d);
              sent = ok = UpdateInGroupWise(command, d);
              break;
            case GWISE_DELETE_ADD:
              failures = &m_GroupWiseFailures.changed;
              if (CheckConflictResolution(GWISE_DELETE_ADD, d) != RESOLUTION_DENY)
                sent = ok = ReplaceInGroupWise(command, d);
              break;
            default:
              break;
          }
          if (!ok) {
            TraceLog("Failed inserting GroupWise data (" + state.lastCommand.str() + ")", kTraceStep);
            if (failures) ++*failures;
            if (state.intentFailure != ERROR_SUCCESS) {
              SetLastError(state.intentFailure);
              LogWriteProblem(kNotSentLine, IdJournalPath(), &d);
              state.intentFailure = ERROR_SUCCESS;
            } else {
              LogProblem(kWriteBackFailedLine, &d);
            }
          }
          if (sent) MirrorSent(d, before);
        }
      }
      TraceLog("Looking for deleted record on Pilot...", kTraceStep);
      if (result == 0) {
        state.localIndex = std::make_unique<CRecordIndex>(*local);
        CGwiseRecord m(*m_GroupWiseRealTable);
        for (LONG row = 0; m_GroupWiseRealTable->GetRecordAt(row, m) == 0; ++row) {
          PumpMessages();
          CString description, id;
          m.GetDescription(description);
          m.GetGroupWiseId(id);
          TraceLog("Go Find " + description.str(), kTraceStep);
          time_t start = 0;
          m.GetStartTime(start);
          if (start < lower || start > upper) continue;
          // A mirror record that never had an item, or whose item GroupWise
          // had already deleted, leaves nothing to delete.
          if (id.IsEmpty() || m.IsDeleted()) continue;
          if (CompareDeletedRecords(m) != GWISE_DELETE) continue;
          if (!ReadForWriteBack(id)) {
            WaitForRead(m);
            continue;
          }
          ++m_GroupWiseDeleted;
          TraceLog("Deleting " + description.str() + " From GroupWise", kTraceStep);
          if (m_Settings.m_AutoDelete != 0) {
            const CString text = datelink::DeleteCommand(id);
            if (!SendCommand(command, state, text)) {
              TraceLog("Failed Deleting GroupWise Record (" + text.str() + ")", kTraceStep);
              ++m_GroupWiseFailures.deleted;
              LogProblem(kDeleteFailedLine, &m);
            } else {
              m.SetStatus(fldStatusDELETE);  // the picture of GroupWise: gone there too
              state.mirrorChanged = true;
            }
            TraceLog(text.str(), kTraceStep);
          } else {
            ++m_DeletionsKept;
          }
        }
      }
      SendCommand(command, state, FormatCommand("FilterDelete(%ld)", long(filter)));
    }
    // What GroupWise now holds of the records sent: the next extraction
    // tells a handheld change GroupWise never had from one it had.
    ApplySentToMirror();
    if (state.mirrorChanged && result == 0 && m_GroupWiseRealTable->SaveTo(MirrorFilePath().c_str()) != 0)
      TraceLog("Failed to save " + MirrorFilePath(), kTraceStep);
    state.mirrorChanged = false;
    TraceLog("PostProcessLocalTables()-OUT", kTraceStep);
  }
  state.localIndex.reset();
  state.mirrorIndex.reset();
  // Every conflict of this HotSync has been found by now.
  DisplayConflicts();
  return result;
}

bool CGwiseConduitMonitor::ReadForWriteBack(const CString& id) const {
  const CGwiseSyncState* state = m_GwState.get();
  return !state || !state->readIncomplete || id.IsEmpty() || state->readItems.count(id.str()) != 0;
}

void CGwiseConduitMonitor::WaitForRead(CGwiseRecord& record) {
  // GroupWise may have changed the item since it was last read: the change
  // (or deletion) waits in the desktop file for an extraction that reads it,
  // which then keeps both sides' changes (or both versions).
  CString description;
  record.GetDescription(description);
  TraceLog("Not read from GroupWise in this HotSync: " + description.str() + " waits", kTraceStep);
  ++m_ChangesWaiting;
}

void CGwiseConduitMonitor::StretchDailySpan(CGwiseRecord& record) {
  // 00:00 to 23:59, every day up to a later day, no day left out: the
  // handheld's form of an appointment of whole days (one it made, or one
  // GroupWise gave). GroupWise holds it as such, from the first day's
  // start to the last day's end.
  const CRepeateDayInfo* rule = nullptr;
  if (record.IsUntimed() || record.GetRepeatInfo(rule) != 0 || rule->GetRepeatType() != REPEAT_DAILY ||
      rule->GetFrequency() != 1 || record.GetExceptionCount() != 0 || rule->GetEndDate() >= maxDate() - 86399)
    return;
  time_t start = 0, end = 0;
  record.GetStartTime(start);
  record.GetEndTime(end);
  std::tm s{}, e{};
  localtime_r(&start, &s);
  localtime_r(&end, &e);
  if (s.tm_hour != 0 || s.tm_min != 0 || e.tm_hour != 23 || e.tm_min != 59) return;
  if (LocalMidnight(end) != LocalMidnight(start)) return;  // already a span of days
  const time_t until = rule->GetEndDate();
  if (LocalMidnight(until) <= LocalMidnight(start)) return;
  std::tm last{};
  localtime_r(&until, &last);
  last.tm_hour = 23;
  last.tm_min = 59;
  last.tm_sec = 0;
  last.tm_isdst = -1;
  record.SetEndTime(std::mktime(&last));
  CGwiseSyncState& state = GwState();
  if (state.localIndex && &state.localIndex->Table() == record.GetTable())
    state.localIndex->Refresh(record.GetRow());
}

void CGwiseConduitMonitor::MirrorSent(CGwiseRecord& record, const CString& before) {
  // Kept aside until the write-back ends: its conflict checks compare with
  // GroupWise as the extraction read it.
  CGwiseSyncState& state = GwState();
  if (!state.sentTable) state.sentTable = std::make_unique<CGwiseTable>();
  CGwiseRecord copy(*state.sentTable);
  if (state.sentTable->AppendBlankAppointment(copy) != 0) return;
  copy.CopyFields(record);
  CString id;
  record.GetGroupWiseId(id);
  copy.SetGroupWiseId(id);
  state.sentBefore.push_back(before);
}

void CGwiseConduitMonitor::ApplySentToMirror() {
  CGwiseSyncState& state = GwState();
  if (state.sentTable) {
    CRecordIndex index(*m_GroupWiseRealTable);
    CGwiseRecord sent(*state.sentTable), m(*m_GroupWiseRealTable);
    for (LONG i = 0; i < static_cast<LONG>(state.sentBefore.size()); ++i) {
      if (state.sentTable->GetRecordAt(i, sent) != 0) break;
      const CString& before = state.sentBefore[static_cast<std::size_t>(i)];
      const LONG row = before.IsEmpty() ? -1 : index.FirstWithGroupWiseId(before.str());
      if (row < 0 || m_GroupWiseRealTable->GetRecordAt(row, m) != 0) {
        if (m_GroupWiseRealTable->AppendBlankAppointment(m) != 0) continue;
      }
      m.CopyFields(sent);
      CString id;
      sent.GetGroupWiseId(id);
      m.SetGroupWiseId(id);
      index.Refresh(m.GetRow());
      state.mirrorChanged = true;
    }
  }
  state.sentTable.reset();
  state.sentBefore.clear();
}

void CGwiseConduitMonitor::TakeGroupWiseId(CGwiseRecord& record, const CString& id, bool settled) {
  record.SetGroupWiseId(id);
  // Kept beside the desktop file until a save of the file holds it.
  DWORD recordId = 0;
  record.GetRecordId(recordId);
  CGwiseSyncState& state = GwState();
  if (settled && recordId != 0) {
    if (!gwsync::AppendIdJournal(IdJournalPath(), recordId, id.str()))
      TraceLog("Failed to write " + IdJournalPath(), kTraceStep);
    std::erase_if(state.idIntents, [&](const gwsync::IdIntent& i) {
      return i.recordId == recordId && i.groupWiseId == id.str();
    });
  }
  if (state.localIndex && &state.localIndex->Table() == record.GetTable()) state.localIndex->Refresh(record.GetRow());
}

bool CGwiseConduitMonitor::IntendItem(CGwiseRecord& record, const CString& id, const CString& replaces) {
  DWORD recordId = 0;
  record.GetRecordId(recordId);
  if (recordId == 0) return true;  // a record without an id is not found again by one
  const gwsync::IdIntent intent{recordId, id.str(), replaces.str()};
  SetLastError(ERROR_SUCCESS);
  if (!gwsync::AppendIdIntent(IdJournalPath(), intent)) {
    GwState().intentFailure = GetLastError();
    TraceLog("Failed to write " + IdJournalPath() + ": the item is not made", kTraceStep);
    return false;
  }
  GwState().idIntents.push_back(intent);
  return true;
}

bool CGwiseConduitMonitor::NewToGroupWise(CGwiseRecord& record) {
  if (SyncType() != SYNC_TYPE_HH_TO_PC) return true;
  DWORD id = 0;
  record.GetRecordId(id);
  return GwState().newSinceLastHere.count(id) != 0;
}

bool CGwiseConduitMonitor::AddToGroupWise(CGWCommand& command, CGwiseRecord& record) {
  CGwiseSyncState& state = GwState();
  ++m_GroupWiseAdded;
  CString description;
  record.GetDescription(description);
  TraceLog("Adding " + description.str() + " To GroupWise", kTraceStep);
  if (!SendCommand(command, state, "ViewOpen(Appointment!;No!)")) return false;
  if (!SendCommand(command, state, "ItemMessageIDFromView()")) return false;
  const CString newId = command.m_ResultText;
  if (!SendCommand(command, state, "ViewMinimize()")) return false;
  for (const CString& text : {SubjectOf(newId, record, false), PrivateOf(newId, record),
                              MessageOf(newId, record, false), DatesOf(newId, record)}) {
    if (!SendCommand(command, state, text)) return false;
    TraceLog(text.str(), kTraceStep);
  }
  // What this command makes is found again after any cut.
  if (!IntendItem(record, newId, CString()) || !SendCommand(command, state, "ItemSend()")) return false;
  // Only a sent item is one GroupWise keeps.
  TakeGroupWiseId(record, newId);
  return true;
}

bool CGwiseConduitMonitor::UpdateInGroupWise(CGWCommand& command, CGwiseRecord& record) {
  CGwiseSyncState& state = GwState();
  ++m_GroupWiseModified;
  CString current;
  record.GetGroupWiseId(current);
  for (const CString& text :
       {PrivateOf(current, record), SubjectOf(current, record, true), MessageOf(current, record, true)}) {
    if (!SendCommand(command, state, text)) return false;
    TraceLog(text.str(), kTraceStep);
  }
  return true;
}

bool CGwiseConduitMonitor::ReplaceInGroupWise(CGWCommand& command, CGwiseRecord& record) {
  CGwiseSyncState& state = GwState();
  ++m_GroupWiseModified;
  CString oldId;
  record.GetGroupWiseId(oldId);

  // The successor first: until it has been sent, the old item stays.
  if (!SendCommand(command, state, "ViewOpen(Appointment!;No!)")) return false;
  TraceLog("ViewOpen(Appointment!;No!)", kTraceStep);
  if (!SendCommand(command, state, "ItemMessageIDFromView()")) return false;
  TraceLog("ItemMessageIDFromView()", kTraceStep);
  const CString newId = command.m_ResultText;
  if (!SendCommand(command, state, "ViewMinimize()")) return false;
  for (const CString& text : {DatesOf(newId, record), PrivateOf(newId, record),
                              SubjectOf(newId, record, true), MessageOf(newId, record, true)}) {
    if (!SendCommand(command, state, text)) return false;
    TraceLog(text.str(), kTraceStep);
  }
  if (!IntendItem(record, newId, oldId) || !SendCommand(command, state, "ItemSend()")) return false;

  // The record stands for the successor from now on, whatever follows: it
  // holds the handheld's version. An old item that cannot be deleted now is
  // recognised by the next extraction (the mirror still ties it to this
  // record, and the intent stays open until it is gone) and deleted then.
  TakeGroupWiseId(record, newId, false);
  const CString deleteOld = datelink::DeleteCommand(oldId);
  if (!SendCommand(command, state, deleteOld)) return false;
  TraceLog(deleteOld.str(), kTraceStep);
  TakeGroupWiseId(record, newId);
  return true;
}
