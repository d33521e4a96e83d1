// Extraction: the GroupWise tasks of the to-do window into the desktop
// To Do table, before the handheld pass.
//
// Mark and sweep: DeleteUnwantedRecords marks the window's records that
// stand for a GroupWise task, and landing a task GroupWise still has clears
// the mark again; what stays marked leaves the handheld in the record pass.
// A mark stands only for a task GroupWise no longer holds:
//   - records without an identifier (the handheld's own, not yet in
//     GroupWise) are never marked;
//   - a task that could not be read keeps its record (every record, when
//     the failed read did not even give the task's id, or when the proposed
//     tasks could not be listed);
//   - before anything is saved, each record still marked is looked up in
//     GroupWise by its identifier, and one GroupWise still answers for
//     (a task the date filter could not return, say because it begins
//     outside the window) keeps its record;
//   - a record the handheld changed since GroupWise was last read (it
//     differs from the mirror: the change was made while GroupWise could not
//     be reached) stays as well, modified on one side and deleted on the
//     other: it loses the identifier of the deleted task and goes to
//     GroupWise as a new one.
// A handheld change that never reached GroupWise (GroupWise was not running
// at the write-back) is not undone by the next extraction: a field the
// desktop changed while GroupWise still holds the value the last extraction
// saw is kept, and the mirror shows GroupWise's value for it, so that the
// write-back sends the change. A field changed on both sides takes
// GroupWise's value.
// A failed filter set-up saves nothing: the desktop table is read back from
// its file, as it was before the step. Nor does a mirror file that exists
// but cannot be read: it is left as it is, and the step answers 4101.
#include <cstdarg>
#include <cstdio>
#include <optional>

#include "LANTRIX32/GWCommand.h"
#include "framework/FrameworkCodes.h"
#include "gwsync/IdJournal.h"
#include "platform/palm/sync/HotSyncLog.h"
#include "platform/palm/table/MaxDate.h"
#include "platform/win/Time.h"
#include "platform/win/UI.h"
#include "tasklink/GwiseConduitMonitor.h"
#include "tasklink/TaskCommands.h"
#include "tasklink/ToDoConverter.h"

namespace {

constexpr size_t kToTraced = 200;  // characters of the To! text traced

std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  CString text;
  text.FormatV(fmt, args);
  va_end(args);
  return text.str();
}

bool EndsWith(const std::string& text, const std::string& tail) {
  return tail.size() <= text.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

bool CGwiseConduitMonitor::SendCommand(CGWCommand& command, const std::string& text) {
  m_LastCommand = text;
  command.ExecuteCommand(text.c_str());
  return command.m_ResultValue != GW_COMMAND_FAILED;
}

LONG CGwiseConduitMonitor::PreProcessLocalTables() {
  if (!GroupWiseSelected()) return 0;
  TraceLog("PreProcessLocalTables()-IN", kTraceStep);
  const std::string path = LocalFilePath();
  LONG result = LoadMirrorTable("Failed to open/read m_GroupWiseRealTable's File");
  // The mirror is only a picture of the last GroupWise read: a damaged one
  // is kept aside and this read makes it again.
  if (result != 0 && SetAsideDamagedMirror()) result = 0;

  auto* local = dynamic_cast<CToDoTable*>(m_LocRealTable.get());
  if (local == nullptr) {
    TraceLog("PreProcessLocalTables()-OUT", kTraceStep);
    return FWERR_LOCAL_TABLE;
  }

  m_Marked.clear();
  m_UnreadTasks.clear();
  m_UnknownTaskUnread = false;
  m_MirrorStale = false;
  m_MirrorSaved = false;
  m_RowById.clear();
  m_MirrorRowById.clear();
  m_UnsentChanges.clear();
  m_ReadTasks.clear();
  m_ReadIncomplete = false;
  if (result == 0) {
    CTaskRecord record(m_GroupWiseRealTable);
    for (LONG row = 0; m_GroupWiseRealTable.GetRecordAt(row, record) == 0; ++row) {
      CString id;
      GetIDInNote(record, id);
      if (!id.IsEmpty()) m_MirrorRowById.emplace(id.str(), row);
    }
  }
  {
    CTaskRecord record(*local);
    for (LONG row = 0; local->GetRecordAt(row, record) == 0; ++row) {
      CString id;
      GetIDInNote(record, id);
      if (!id.IsEmpty()) m_RowById.emplace(id.str(), row);
    }
  }

  bool saved = false;
  m_GroupWiseTried = true;
  {
    CGWCommand command;
    const bool answered = SendCommand(command, "FilterCreate(Calendar!)");
    const LONG filter = answered ? command.m_ResultValue : 0;
    if (filter == 0) {
      MessageBox(nullptr, "Unable to read records...", "GWERROR", MB_OK);
      m_GroupWiseFailed = TRUE;
      m_FailedCommand = m_LastCommand;
    } else {
      ResolveIdIntents(command);
      DeleteUnwantedRecords();
      LONG list = 0;
      ExtractAcceptedItems(command, filter, list);
      if (list != 0) SendCommand(command, Format("ItemListDelete(%ld)", static_cast<long>(list)));
      SendCommand(command, Format("FilterDelete(%ld)", static_cast<long>(filter)));
    }

    if (m_GroupWiseFailed) {
      TraceLog("Failed extracting GroupWise data (" + m_FailedCommand + ")", kTraceStep);
    } else {
      ExtractProposedItems();
      if (!m_GroupWiseFailed && result != 0) {
        // A damaged mirror is left as it is for the user to see; saving only
        // the desktop file would leave the two out of step.
        TraceLog("Nothing saved: m_GroupWiseRealTable's File is damaged", kTraceStep);
      } else if (!m_GroupWiseFailed) {
        const LONG removed = ConfirmMarkedRecords(command);
        TraceLog("SaveLocalTables()", kTraceStep);
        // The mirror is the picture of what the desktop file holds from
        // GroupWise: it is written only after the desktop file was, and a
        // mirror that could not be written keeps the write-back from
        // comparing against an older one.
        if (local->SaveTo(path.c_str()) == 0) {
          saved = true;
          gwsync::SettleIdJournal(IdJournalPath(), m_IdIntents);  // the file holds the ids now
          m_PilotDeleted += removed;  // records leaving for tasks GroupWise dropped
          m_MirrorSaved = SaveMirrorTable(*local) == 0;
          if (!m_MirrorSaved) {
            m_MirrorStale = true;
            TraceLog("Failed to save m_GroupWiseRealTable's File", kTraceStep);
          }
        } else {
          TraceLog("Failed to save " + path, kTraceStep);
        }
      }
    }
  }

  // Nothing read lands unless it was saved; a task left unread keeps the
  // write-back off it.
  if (!saved) m_ReadTasks.clear();
  m_ReadIncomplete = !saved || m_UnknownTaskUnread || !m_UnreadTasks.empty();

  // The handheld pass works on the desktop table as the file holds it. When
  // the handheld overwrites the desktop the file was never loaded: the table
  // is emptied again unless the extraction was saved.
  if (saved || SyncType() != SYNC_TYPE_HH_TO_PC) {
    const LONG reload = local->OpenFrom(path.c_str(), 0);
    if (reload != 0 && reload != TBLERR_NO_SUCH_FILE) {
      TraceLog(Format("Failed to open %s error returned (%lx)", path.c_str(),
                      static_cast<unsigned long>(static_cast<ULONG>(reload))),
               kTraceStep);
      result = FWERR_LOCAL_TABLE;
    } else {
      ApplyIdJournal();
    }
  } else {
    local->PurgeAllRecords();
  }
  m_RowById.clear();
  m_MirrorRowById.clear();
  m_UnsentChanges.clear();
  m_Marked.clear();
  TraceLog("PreProcessLocalTables()-OUT", kTraceStep);
  return result;
}

bool CGwiseConduitMonitor::SetUpFilter(CGWCommand& command, LONG filter, bool accepted, LONG& list,
                                       LONG& count) {
  const long f = filter;
  const time_t now = CTime::GetCurrentTime().GetTime();
  tasklink::LocalDate lower, upper;
  tasklink::FilterDates(now, m_Settings.m_DaysInPast, m_Settings.m_DaysInFuture, lower, upper);
  const std::string date = Format(
      "FilterSetDateAbsolute(\"%ld\";BeginDateTime!;Between!;\"%ld\";\"%ld\";\"%ld\";\"%ld\";\"%ld\";\"%ld\")", f,
      long{lower.day}, long{lower.month}, long{lower.year}, long{upper.day}, long{upper.month}, long{upper.year});

  bool ok = SendCommand(command, Format("FilterSetItemType(\"%ld\";Task!;Yes!)", f)) &&
            SendCommand(command, Format("FilterSetSource(\"%ld\";Inbox!;Yes!)", f)) &&
            SendCommand(command, Format("FilterSetSource(\"%ld\";Personal!;Yes!)", f)) &&
            SendCommand(command, Format("FilterSetSource(\"%ld\";Outbox!;No!)", f)) &&
            SendCommand(command, Format("FilterSetAttribute(\"%ld\";Accepted!;%s)", f, accepted ? "Yes!" : "No!")) &&
            SendCommand(command, date);
  if (ok) {
    TraceLog(date, kTraceStep);
    ok = SendCommand(command, Format("ItemListCreate(;\"%ld\")", f));
  }
  if (ok) {
    list = command.m_ResultValue;
    ok = SendCommand(command, Format("ItemListGetCount(\"%ld\")", static_cast<long>(list)));
  }
  if (!ok) {
    m_GroupWiseFailed = TRUE;
    m_FailedCommand = m_LastCommand;
    return false;
  }
  count = command.m_ResultValue;
  TraceLog(Format(accepted ? "Extracted %ld GroupWise Messages" : "%ld Proposed GroupWise Messages",
                  static_cast<long>(count)),
           kTraceStep);
  return true;
}

void CGwiseConduitMonitor::ExtractAcceptedItems(CGWCommand& command, LONG filter, LONG& list) {
  LONG count = 0;
  if (!SetUpFilter(command, filter, true, list, count)) return;
  for (LONG i = 0; i < count; ++i) {
    CGwiseTask task;
    if (!ReadTask(command, list, i, true, task)) {
      TraceLog("Failed extracting GroupWise data (" + m_LastCommand + ")", kTraceStep);
      KeepUnreadTask(task.m_MessageId);
      continue;
    }
    AddModifyPilotRecord(task);
  }
}

void CGwiseConduitMonitor::ExtractProposedItems() {
  CGWCommand command;
  const bool answered = SendCommand(command, "FilterCreate(Calendar!)");
  const LONG filter = answered ? command.m_ResultValue : 0;
  if (filter == 0) {
    // The proposed tasks could not be listed: none of their records may go.
    m_UnknownTaskUnread = true;
  } else {
    LONG list = 0;
    LONG count = 0;
    if (SetUpFilter(command, filter, false, list, count)) {
      for (LONG i = 0; i < count; ++i) {
        CGwiseTask task;
        if (!ReadTask(command, list, i, false, task)) {
          TraceLog("Failed inserting GroupWise data (" + m_LastCommand + ")", kTraceStep);
          KeepUnreadTask(task.m_MessageId);
          continue;
        }
        AddModifyPilotRecord(task);
      }
    }
    if (list != 0) SendCommand(command, Format("ItemListDelete(%ld)", static_cast<long>(list)));
    SendCommand(command, Format("FilterDelete(%ld)", static_cast<long>(filter)));
  }
  if (m_GroupWiseFailed) TraceLog("Failed extracting GroupWise data (" + m_FailedCommand + ")", kTraceStep);
}

bool CGwiseConduitMonitor::ReadTask(CGWCommand& command, LONG list, LONG index, bool accepted,
                                    CGwiseTask& task) {
  if (!SendCommand(command, Format("ItemListGetItem(\"%ld\";\"%ld\")", static_cast<long>(list),
                                   static_cast<long>(index))))
    return false;
  task.m_MessageId = command.m_ResultText.str();
  if (task.m_MessageId.empty()) return true;  // nothing to land it by: ignored
  const std::string msg = tasklink::Quoted(task.m_MessageId);

  if (accepted) TraceLog("GetDate..", kTraceStep);
  if (!SendCommand(command, "ItemGetDate(\"" + msg + "\";DueDate!;MapiDate!)")) return false;
  if (accepted) TraceLog(command.m_ResultText.str(), kTraceStep);
  task.m_DueDate = command.m_ResultText.str();

  if (!SendCommand(command, "ItemGetText(\"" + msg + "\";Message!)")) return false;
  task.m_Message = command.m_ResultText.str();

  const auto flag = [&](const char* name, LONG& out) {
    if (!SendCommand(command, "ItemGetAttribute(\"" + msg + "\";" + name + ")")) return false;
    out = command.m_ResultValue != 0 ? 1 : 0;
    if (accepted && out) TraceLog("ItemGetAttribute retruned TRUE", kTraceStep);
    return true;
  };
  if (!flag("Completed!", task.m_Completed) || !flag("Private!", task.m_Private)) return false;

  const auto people = [&]() {
    if (!SendCommand(command, "ItemGetText(\"" + msg + "\";To!)")) return false;
    const std::string to = command.m_ResultText.str();
    task.SetPeople(to, m_Settings.m_GWiseID);
    TraceLog("TO: (" + to.substr(0, kToTraced) + ") INI: (" + m_Settings.m_GWiseID + ")", kTraceStep);
    return true;
  };
  const auto subject = [&]() {
    if (!SendCommand(command, "ItemGetText(\"" + msg + "\";Subject!)")) return false;
    const char* marker = accepted ? (task.m_Group ? "[G] " : "") : (task.m_Group ? "[GP] " : "[P] ");
    task.m_Subject = marker + command.m_ResultText.str();
    return true;
  };
  const auto priority = [&]() {
    if (!SendCommand(command, "ItemGetText(\"" + msg + "\";TaskPriority!)")) return false;
    const std::string text = command.m_ResultText.str();
    if (tasklink::IsUsablePriority(text)) {
      task.m_Priority = text;
      return true;
    }
    // The handheld knows priorities 1 to 5 only: GroupWise's task is given 1.
    const bool repaired = SendCommand(command, tasklink::PriorityRepairCommand(task.m_MessageId));
    task.m_Priority = "1";
    return accepted || repaired;
  };

  if (accepted) {
    if (!people() || !subject() || !priority()) return false;
  } else {
    if (!priority() || !people() || !subject()) return false;
  }
  task.m_Accepted = accepted ? 1 : 0;
  return true;
}

void CGwiseConduitMonitor::KeepUnreadTask(const std::string& messageId) {
  if (messageId.empty())
    m_UnknownTaskUnread = true;
  else
    m_UnreadTasks.insert(messageId);
}

LONG CGwiseConduitMonitor::ConfirmMarkedRecords(CGWCommand& command) {
  auto* local = dynamic_cast<CToDoTable*>(m_LocRealTable.get());
  if (local == nullptr) return 0;
  CTaskRecord record(*local);
  LONG standing = 0;
  for (const auto& [row, loaded] : m_Marked) {
    if (local->GetRecordAt(row, record) != 0 || !record.IsDeleted()) continue;  // landed again
    bool keep = m_UnknownTaskUnread;
    if (!keep) {
      CString id;
      GetIDInNote(record, id);
      keep = m_UnreadTasks.count(id.str()) != 0 ||
             SendCommand(command, "ItemGetDate(\"" + tasklink::Quoted(id.str()) + "\";DueDate!;MapiDate!)");
    }
    CString description;
    record.GetDescription(description);
    if (keep) {
      record.SetStatus(loaded);
      TraceLog("KEEP THIS RECORD " + description.str(), kTraceStep);
    } else if (ChangedSinceLastRead(record)) {
      // GroupWise deleted the task while the handheld changed it, and the
      // change never reached GroupWise (it was not reachable then): the
      // changed version stays and goes to GroupWise as a new task.
      record.SetStatus(loaded);
      LogModifiedAndDeleted(record);
      CString text;
      GetNoteInNote(record, text);
      if (record.SetNote(text) == 0 && loaded == fldStatusNONE) record.SetStatus(fldStatusUPDATE);
      TraceLog("KEEP CHANGED RECORD " + description.str(), kTraceStep);
    } else {
      ++standing;
    }
  }
  return standing;
}

bool CGwiseConduitMonitor::ChangedSinceLastRead(CTaskRecord& record) {
  CString id;
  GetIDInNote(record, id);
  const auto seen = m_MirrorRowById.find(id.str());
  if (seen == m_MirrorRowById.end()) return false;
  CTaskRecord before(m_GroupWiseRealTable);
  return m_GroupWiseRealTable.GetRecordAt(seen->second, before) == 0 && !record.IsRecordEqual(before);
}

LONG CGwiseConduitMonitor::DeleteUnwantedRecords() {
  TraceLog("DeleteUnwantedRecords() IN", kTraceStep);
  time_t lPast = 0, lFuture = 0;
  tasklink::RemovalWindow(CTime::GetCurrentTime().GetTime(), m_Settings.m_DaysInPast, m_Settings.m_DaysInFuture,
                          lPast, lFuture);
  auto* local = dynamic_cast<CToDoTable*>(m_LocRealTable.get());
  if (local != nullptr) {
    CTaskRecord record(*local);
    for (LONG row = 0; local->GetRecordAt(row, record) == 0; ++row) {
      CString description;
      record.GetDescription(description);
      time_t due = maxDate();
      record.GetDueDate(due);
      TraceLog(description.str() + Format("lPast = %ld lTime = %ld lFuture = %ld", static_cast<long>(lPast),
                                          static_cast<long>(due), static_cast<long>(lFuture)),
               kTraceStep);
      if (due < lPast || due > lFuture) continue;
      CString id;
      GetIDInNote(record, id);
      if (id.IsEmpty()) continue;  // never in GroupWise: the write-back's to send
      int status = 0;
      record.GetStatus(status);
      m_Marked.emplace(row, status);
      record.SetStatus(fldStatusDELETE);
      TraceLog("DELETE THIS RECORD", kTraceStep);
    }
  }
  TraceLog("DeleteUnwantedRecords() OUT", kTraceStep);
  return 0;
}

LONG CGwiseConduitMonitor::AddModifyPilotRecord(const CGwiseTask& task) {
  TraceLog("AddModifyPilotRecord() - IN", kTraceStep);
  if (task.m_MessageId.empty()) return 1;
  m_ReadTasks.insert(task.m_MessageId);
  auto* local = dynamic_cast<CToDoTable*>(m_LocRealTable.get());
  if (local == nullptr) return FWERR_LOCAL_TABLE;
  CTaskRecord record(*local);

  const auto known = m_RowById.find(task.m_MessageId);
  if (known == m_RowById.end() || local->GetRecordAt(known->second, record) != 0)
    return LandNewItem(task, *local, record);
  return UpdateLandedRecord(task, record, known->second);
}

LONG CGwiseConduitMonitor::LandNewItem(const CGwiseTask& task, CToDoTable& local, CTaskRecord& record) {
  if (local.AppendBlankRecord(record) != 0) return FWERR_LOCAL_TABLE;
  m_RowById.emplace(task.m_MessageId, record.GetRow());
  TraceLog("ADDING PILOT RECORD", kTraceDecision);
  ++m_PilotAdded;
  StoreIDinNote(record, task.m_MessageId);
  StoreNoteInNote(record, task.m_Message);
  record.SetArchiveBit(FALSE);
  record.SetCompleted(task.m_Completed != 0);
  record.SetPrivate(task.m_Private != 0);
  record.SetDueDateText(task.m_DueDate);
  record.SetDescription(task.m_Subject);
  record.SetPriorityText(task.m_Priority);
  record.SetStatus(fldStatusADD);
  TraceLog("AddModifyPilotRecord() - OUT", kTraceStep);
  return 1;
}

// What the field rules of one update share: the record, the task, the task
// as the last extraction saw it (when the mirror has it), the status the
// record was loaded with, GroupWise's note without its invitee tail, and
// whether a handheld change was kept.
struct CLandedUpdate {
  CTaskRecord& record;
  const CGwiseTask& task;
  std::optional<CTaskRecord> before;
  int status = fldStatusNONE;
  std::string message;
  bool unsent = false;

  // A field GroupWise left as it was since the last extraction but the
  // desktop changed is a handheld change the write-back has not sent yet:
  // it is kept.
  bool Keep(bool desktopChanged, bool groupWiseUnchanged) {
    const bool kept = before && desktopChanged && groupWiseUnchanged;
    unsent = unsent || kept;
    return kept;
  }
};

LONG CGwiseConduitMonitor::UpdateLandedRecord(const CGwiseTask& task, CTaskRecord& record, LONG row) {
  CString id;
  GetIDInNote(record, id);
  TraceLog("Record Exists in GRoupWise table" + id.str(), kTraceStep);
  // The mark goes; the record keeps the status it was loaded with, so that
  // a change the desktop still owes the handheld (a new identifier, say)
  // is not forgotten.
  CLandedUpdate u{record, task};
  if (const auto marked = m_Marked.find(row); marked != m_Marked.end())
    u.status = marked->second;
  else
    record.GetStatus(u.status);
  if (u.status == fldStatusDELETE) u.status = fldStatusNONE;
  record.SetStatus(u.status);

  // The task as the last extraction saw it, when the mirror has it: a field
  // GroupWise left as it was there but the desktop changed since is a
  // handheld change the write-back has not sent yet (GroupWise was not
  // reachable then). It is kept, not overwritten; a field changed on both
  // sides takes GroupWise's value.
  if (const auto seen = m_MirrorRowById.find(task.m_MessageId); seen != m_MirrorRowById.end()) {
    u.before.emplace(m_GroupWiseRealTable);
    if (m_GroupWiseRealTable.GetRecordAt(seen->second, *u.before) != 0) u.before.reset();
  }
  u.message = task.m_Message;
  if (task.m_Group == 0 && EndsWith(u.message, task.m_People))
    u.message.erase(u.message.size() - task.m_People.size());

  MergeDue(u);
  MergeSubject(u);
  MergeMessage(u);
  MergePrivate(u);
  MergeCompleted(u);
  MergePriority(u);
  if (u.unsent) {
    TraceLog("Handheld change not yet in GroupWise: kept", kTraceStep);
    CGwiseTask groupWise = task;
    groupWise.m_Message = u.message;
    m_UnsentChanges[record.GetRow()] = std::move(groupWise);
  }
  return 1;
}

void CGwiseConduitMonitor::TakeLandedChange(CLandedUpdate& u, const char* trace) {
  TraceLog(trace, kTraceStep);
  if (u.status != fldStatusADD) u.record.SetStatus(fldStatusUPDATE);
  ++m_PilotModified;
}

void CGwiseConduitMonitor::MergeDue(CLandedUpdate& u) {
  // Compared by the moment the texts stand for, so that a task without a
  // due date (an empty text) matches a record without one.
  time_t due = maxDate();
  u.record.GetDueDate(due);
  const time_t groupWiseDue = CTaskRecord::DueDateFromText(u.task.m_DueDate);
  if (CTime(due).Format("%Y/%m/%d %H:%M").str() == u.task.m_DueDate || groupWiseDue == due) return;
  time_t old = maxDate();
  if (u.before) u.before->GetDueDate(old);
  // The handheld keeps dates only: a change is one of the day. A due date
  // the handheld removed cannot reach GroupWise: GroupWise's stands.
  if (u.Keep(
          CTime(due).Format("%Y/%m/%d") != CTime(old).Format("%Y/%m/%d") && !CToDoConverter::IsNoDueDate(due),
          old == groupWiseDue))
    return;
  TakeLandedChange(u, "DueDate has Changed");
  u.record.SetDueDateText(u.task.m_DueDate);
}

void CGwiseConduitMonitor::MergeSubject(CLandedUpdate& u) {
  CString description, old;
  u.record.GetDescription(description);
  if (description.str() == u.task.m_Subject) return;
  if (u.before) u.before->GetDescription(old);
  if (u.Keep(description != old, old.str() == u.task.m_Subject)) return;
  TakeLandedChange(u, "Subject has Changed");
  u.record.SetDescription(u.task.m_Subject);
}

void CGwiseConduitMonitor::MergeMessage(CLandedUpdate& u) {
  CString text, old;
  GetNoteInNote(u.record, text);
  if (text.str() == u.message) return;
  if (u.before) GetNoteInNote(*u.before, old);
  if (u.Keep(text != old, old.str() == u.message)) return;
  TakeLandedChange(u, "Message has Changed");
  StoreNoteInNote(u.record, u.message);
}

void CGwiseConduitMonitor::MergePrivate(CLandedUpdate& u) {
  const bool groupWise = u.task.m_Private != 0;
  if ((u.record.IsPrivate() != FALSE) == groupWise) return;
  if (u.Keep(u.before && u.before->IsPrivate() != u.record.IsPrivate(),
             u.before && (u.before->IsPrivate() != FALSE) == groupWise))
    return;
  TakeLandedChange(u, "Private Flag hase Changed");
  u.record.SetPrivate(groupWise);
}

void CGwiseConduitMonitor::MergeCompleted(CLandedUpdate& u) {
  const bool groupWise = u.task.m_Completed != 0;
  if ((u.record.IsCompleted() != FALSE) == groupWise) return;
  if (u.Keep(u.before && u.before->IsCompleted() != u.record.IsCompleted(),
             u.before && (u.before->IsCompleted() != FALSE) == groupWise))
    return;
  TakeLandedChange(u, "Completed Flag hase Changed");
  u.record.SetCompleted(groupWise);
}

void CGwiseConduitMonitor::MergePriority(CLandedUpdate& u) {
  CString priority, old;
  u.record.GetPriorityText(priority);
  if (priority.str() == u.task.m_Priority) return;
  if (u.before) u.before->GetPriorityText(old);
  if (u.Keep(priority != old, old.str() == u.task.m_Priority)) return;
  TakeLandedChange(u, "Priority has Changed");
  u.record.SetPriorityText(u.task.m_Priority);
}
