// WriteBack: what the user did on the handheld, sent to GroupWise.
//
// The desktop table (after the handheld pass) is compared with the mirror
// (the desktop table as extraction left it), so only what changed since
// GroupWise was last read is sent, in table order: first every addition,
// update and replacement, then every deletion (sent only with "AutoDelete"
// on). A record takes part when it is due inside the window (never one
// without a due date), or when its task was read from GroupWise in this
// HotSync, wherever it is due: the handheld's change or deletion of a task
// that begins inside the window but is due later reaches GroupWise too
// (otherwise the two sides never agreed again). A task the read did not
// return (it begins outside the window) is not written over or deleted
// outside the window, since a change GroupWise made to it was not seen.
//
// The mirror then shows what was written: a record sent whole or in part
// stands in it as sent, a task deleted leaves it. So the next extraction
// tells a handheld change GroupWise had from one it never had (a change of
// a task GroupWise deleted meanwhile survives only in the second case).
//
// No task is ever lost on account of a failed command:
//   - a new task's identifier is written into its record only once
//     ItemSend() has put the task into GroupWise; a record whose task could
//     not be sent stays without one and is offered again next time;
//   - a replacement sends the new task whole first and deletes the old one
//     only after that; when the deletion fails (or the run is cut before
//     it) both exist until the next extraction, which finds the
//     replacement's intent still open in the id journal and deletes the old
//     one then.
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "LANTRIX32/GWCommand.h"
#include "framework/FrameworkCodes.h"
#include "gwsync/ActionCodes.h"
#include "gwsync/GroupWiseLog.h"
#include "platform/palm/table/MaxDate.h"
#include "platform/win/Files.h"
#include "platform/win/Time.h"
#include "tasklink/GwiseConduitMonitor.h"
#include "tasklink/NoteIdentifier.h"
#include "tasklink/TaskCommands.h"
#include "tasklink/ToDoConverter.h"

namespace {

struct Texts {
  std::string description, note, priority;
  bool completed = false, isPrivate = false;
  time_t due = 0;
};

}  // namespace

bool CGwiseConduitMonitor::ReadThisTime(CTaskRecord& record) {
  CString note;
  record.GetNote(note);
  const tasklink::NoteParts parts = tasklink::SplitNote(note.str());
  return parts.hasId && m_ReadTasks.count(parts.id) != 0;
}

bool CGwiseConduitMonitor::ReadForWriteBack(const std::string& id) const {
  return !m_ReadIncomplete || id.empty() || m_ReadTasks.count(id) != 0;
}

void CGwiseConduitMonitor::WaitForRead(CTaskRecord& record) {
  // GroupWise may have changed the task since it was last read: the change
  // (or deletion) waits in the desktop file for an extraction that reads it,
  // which then keeps both sides' changes (or both versions).
  CString description;
  record.GetDescription(description);
  TraceLog("Not read from GroupWise in this HotSync: " + description.str() + " waits", kTraceStep);
  ++m_ChangesWaiting;
}

static bool HasIdentifier(CTaskRecord& record) {
  CString note;
  record.GetNote(note);
  const tasklink::NoteParts parts = tasklink::SplitNote(note.str());
  return parts.hasId && !parts.id.empty();
}

static Texts TextsOf(CGwiseConduitMonitor& monitor, CTaskRecord& record) {
  Texts t;
  CString text;
  record.GetDescription(text);
  t.description = text.str();
  monitor.GetNoteInNote(record, text);
  t.note = text.str();
  text.Empty();
  record.GetPriorityText(text);
  t.priority = text.str();
  t.completed = record.IsCompleted() != FALSE;
  t.isPrivate = record.IsPrivate() != FALSE;
  t.due = maxDate();
  record.GetDueDate(t.due);
  return t;
}

LONG CGwiseConduitMonitor::PostProcessLocalTables() {
  if (!GroupWiseSelected()) return 0;
  TraceLog("PostProcessLocalTables()-IN", kTraceStep);
  m_ReplacedTasks.clear();
  LONG result = LoadMirrorTable("Failed to open m_GroupWiseRealTable's File");
  if (m_MirrorStale) {
    // The mirror on disk is older than the desktop's GroupWise tasks:
    // comparing with it would send them back as new.
    TraceLog("m_GroupWiseRealTable is out of date: nothing is sent", kTraceStep);
    result = FWERR_LOCAL_TABLE;
  }

  // Without a mirror file, and none saved by this HotSync's extraction, the
  // desktop's tasks cannot be told from new ones.
  const bool picture = !m_MirrorMissing || m_MirrorSaved;
  std::vector<std::pair<LONG, std::string>> written;  // desktop row, identifier before
  std::set<std::string> deleted;
  const time_t now = CTime::GetCurrentTime().GetTime();
  time_t lower = 0, upper = 0;
  tasklink::WriteBackWindow(now, m_Settings.m_DaysInPast, m_Settings.m_DaysInFuture, lower, upper);
  // A record without a due date is never inside the window, however far
  // it reaches: GroupWise would take "none" for 31 December 2031.
  const auto inWindow = [&](CTaskRecord& record) {
    time_t due = maxDate();
    return record.GetDueDate(due) == 0 && !CToDoConverter::IsNoDueDate(due) && due >= lower && due <= upper;
  };

  CGWCommand command;
  m_GroupWiseTried = true;
  const bool answered = SendCommand(command, "FilterCreate(Calendar!)");
  const LONG filter = answered ? command.m_ResultValue : 0;
  auto* local = dynamic_cast<CToDoTable*>(m_LocRealTable.get());
  if (filter == 0) {
    TraceLog("FAILED TO LOAD CIWIN20", kTraceStep);
    m_GroupWiseFailed = TRUE;  // nothing of the handheld's reached GroupWise
  } else {
    if (result == 0 && local != nullptr) {
      IndexMirrorIdentifiers();
      CTaskRecord record(*local);
      for (LONG row = 0; local->GetRecordAt(row, record) == 0; ++row) {
        // The window keeps the handheld's own items due far off (or never)
        // out of GroupWise; a task GroupWise gave the desktop takes part
        // wherever it is due, or the handheld's changes to it would never
        // reach GroupWise.
        const bool window = inWindow(record) || ReadThisTime(record);
        if (!window) continue;
        const LONG code = CompareRecords(record);
        CString before;
        GetIDInNote(record, before);
        if ((code == GWISE_MODIFY || code == GWISE_DELETE_ADD) && !ReadForWriteBack(before.str())) {
          WaitForRead(record);
          continue;
        }
        bool sent = true;
        LONG* failures = nullptr;
        switch (code) {
          case GWISE_ADD:
            if (!picture && HasIdentifier(record)) {
              // It stands for a task GroupWise had when the mirror was lost;
              // sent as new it would be a second one.
              TraceLog("No picture of GroupWise: not sent again", kTraceStep);
              break;
            }
            if (HasIdentifier(record)) {
              // A task the read did not return (it begins outside the window
              // now) that GroupWise still holds is no new one.
              CString id;
              GetIDInNote(record, id);
              if (SendCommand(command,
                              "ItemGetDate(\"" + tasklink::Quoted(id.str()) + "\";DueDate!;MapiDate!)")) {
                TraceLog("Still in GroupWise: not sent again", kTraceStep);
                break;
              }
            }
            failures = &m_GroupWiseFailures.added;
            sent = AddTask(command, record, now);
            break;
          case GWISE_MODIFY:
            failures = &m_GroupWiseFailures.changed;
            sent = UpdateTask(command, record);
            break;
          case GWISE_DELETE_ADD:
            failures = &m_GroupWiseFailures.changed;
            sent = ReplaceTask(command, record, now);
            break;
          default: break;
        }
        if (!sent) {
          TraceLog("Failed inserting GroupWise data (" + m_LastCommand + ")", kTraceStep);
          if (failures) ++*failures;
          if (m_IntentFailure != ERROR_SUCCESS) {
            SetLastError(m_IntentFailure);
            LogWriteProblem(kNotSentLine, IdJournalPath(), &record);
            m_IntentFailure = ERROR_SUCCESS;
          } else {
            LogProblem(kWriteBackFailedLine, &record);
          }
        } else if (HasIdentifier(record) && code != GWISE_EXISTS) {
          written.emplace_back(row, before.str());
        }
      }
    }

    m_MirrorRows.reset();
    TraceLog("Looking for deleted record on Pilot...", kTraceStep);
    if (result == 0) {
      IndexDesktopIdentifiers();
      CTaskRecord mirror(m_GroupWiseRealTable);
      CToDoIterator walk(m_GroupWiseRealTable);
      for (LONG r = walk.FindFirst(mirror); r == 0; r = walk.FindNext(mirror)) {
        CString description;
        mirror.GetDescription(description);
        TraceLog("Go Find " + description.str(), kTraceStep);
        if ((!inWindow(mirror) && !ReadThisTime(mirror)) || CompareDeletedRecords(mirror) != GWISE_DELETE)
          continue;
        CString id;
        GetIDInNote(mirror, id);
        if (!ReadForWriteBack(id.str())) {
          WaitForRead(mirror);
          continue;
        }
        ++m_GroupWiseDeleted;
        TraceLog("Deleting " + description.str() + " From GroupWise", kTraceStep);
        if (m_Settings.m_AutoDelete != 0 && !id.IsEmpty()) {
          const std::string text = tasklink::DeleteCommand(id.str());
          if (!SendCommand(command, text)) {
            TraceLog("Failed Deleting GroupWise Record (" + text + ")", kTraceStep);
            ++m_GroupWiseFailures.deleted;
            LogProblem(kDeleteFailedLine, &mirror);
          } else {
            deleted.insert(id.str());
          }
          TraceLog(text, kTraceStep);
        } else if (m_Settings.m_AutoDelete == 0) {
          ++m_DeletionsKept;
        }
      }
    }
    m_DesktopIdentifiers.reset();
    SendCommand(command, "FilterDelete(" + std::to_string(filter) + ")");
    if (result == 0 && (!written.empty() || !deleted.empty())) RecordWrittenTasks(written, deleted);
  }
  TraceLog("PostProcessLocalTables()-OUT", kTraceStep);
  return result;
}

void CGwiseConduitMonitor::RecordWrittenTasks(const std::vector<std::pair<LONG, std::string>>& written,
                                              const std::set<std::string>& deleted) {
  auto* local = dynamic_cast<CToDoTable*>(m_LocRealTable.get());
  if (local == nullptr) return;
  std::unordered_map<std::string, LONG> rows;
  CTaskRecord m(m_GroupWiseRealTable);
  for (LONG row = 0; m_GroupWiseRealTable.GetRecordAt(row, m) == 0; ++row) {
    CString id;
    GetIDInNote(m, id);
    if (deleted.count(id.str()) != 0) m.SetStatus(fldStatusDELETE);
    rows.emplace(id.str(), row);
  }
  CTaskRecord d(*local);
  for (const auto& [row, before] : written) {
    if (local->GetRecordAt(row, d) != 0) continue;
    const auto seen = before.empty() ? rows.end() : rows.find(before);
    if (seen != rows.end() && m_GroupWiseRealTable.GetRecordAt(seen->second, m) == 0)
      m.CopyFields(d);
    else
      m_GroupWiseRealTable.AppendDuplicateRecord(d, m, 1);
    m.SetStatus(fldStatusNONE);
  }
  m_GroupWiseRealTable.PurgeDeletedRecords();
  if (m_GroupWiseRealTable.SaveTo(MirrorFilePath().c_str()) != 0)
    TraceLog("Failed to save m_GroupWiseRealTable's File", kTraceStep);
}

bool CGwiseConduitMonitor::AddTask(CGWCommand& command, CTaskRecord& record, time_t now) {
  const Texts t = TextsOf(*this, record);
  ++m_GroupWiseAdded;
  TraceLog("Adding " + t.description + " To GroupWise", kTraceStep);
  if (!SendCommand(command, "ViewOpen(Task!;No!)") || !SendCommand(command, "ItemMessageIDFromView()")) return false;
  const std::string id = command.m_ResultText.str();
  if (!SendCommand(command, "ViewMinimize()")) return false;
  const std::string steps[] = {
      tasklink::SubjectCommand(id, t.description), tasklink::CompletedCommand(id, t.completed),
      tasklink::PrivateCommand(id, t.isPrivate),   tasklink::MessageCommand(id, t.note),
      tasklink::PriorityCommand(id, t.priority),   tasklink::DateCommand(id, now, t.due),
  };
  for (const std::string& step : steps) {
    if (!SendCommand(command, step)) return false;
    TraceLog(step, kTraceStep);
  }
  // What this command makes is found again after any cut.
  if (!IntendItem(record, id, {}) || !SendCommand(command, "ItemSend()")) return false;
  TakeIdentifier(record, id);
  return true;
}

bool CGwiseConduitMonitor::UpdateTask(CGWCommand& command, CTaskRecord& record) {
  const Texts t = TextsOf(*this, record);
  CString id;
  GetIDInNote(record, id);
  ++m_GroupWiseModified;
  const std::string steps[] = {
      tasklink::CompletedCommand(id.str(), t.completed), tasklink::PrivateCommand(id.str(), t.isPrivate),
      tasklink::SubjectCommand(id.str(), t.description), tasklink::MessageCommand(id.str(), t.note),
      tasklink::PriorityCommand(id.str(), t.priority),
  };
  for (const std::string& step : steps) {
    if (!SendCommand(command, step)) return false;
    TraceLog(step, kTraceStep);
  }
  return true;
}

bool CGwiseConduitMonitor::ReplaceTask(CGWCommand& command, CTaskRecord& record, time_t now) {
  const Texts t = TextsOf(*this, record);
  CString old;
  GetIDInNote(record, old);
  ++m_GroupWiseModified;
  const auto traced = [&](const std::string& text) {
    if (!SendCommand(command, text)) return false;
    TraceLog(text, kTraceStep);
    return true;
  };
  if (!traced("ViewOpen(Task!;No!)") || !traced("ItemMessageIDFromView()")) return false;
  const std::string id = command.m_ResultText.str();
  if (!SendCommand(command, "ViewMinimize()")) return false;
  const std::string steps[] = {
      tasklink::DateCommand(id, now, t.due),   tasklink::CompletedCommand(id, t.completed),
      tasklink::PrivateCommand(id, t.isPrivate), tasklink::SubjectCommand(id, t.description),
      tasklink::PriorityCommand(id, t.priority), tasklink::MessageCommand(id, t.note),
  };
  for (const std::string& step : steps)
    if (!traced(step)) return false;
  const bool replaces = !old.IsEmpty() && old.str() != id;
  if (!IntendItem(record, id, replaces ? old.str() : std::string()) || !SendCommand(command, "ItemSend()"))
    return false;
  // The new task is in GroupWise: only now does the old one go (the intent
  // stays open until it has, so that a cut in between deletes it later).
  TakeIdentifier(record, id, !replaces);
  if (!replaces) return true;
  m_ReplacedTasks.insert(old.str());
  if (!traced(tasklink::DeleteCommand(old.str()))) return false;
  TakeIdentifier(record, id);
  return true;
}
