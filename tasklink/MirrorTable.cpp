// The mirror (the To Do table as the last extraction read GroupWise, beside
// the desktop file as "<name>.GWF") and the id journal beside it
// ("<name>.GWJ"): where they are, how they are loaded, set aside when
// damaged, saved, and what the journal gives the desktop records.
#include "LANTRIX32/GWCommand.h"
#include "framework/FilePaths.h"
#include "framework/FrameworkCodes.h"
#include "framework/LogMessages.h"
#include "gwsync/DamagedFile.h"
#include "gwsync/IdJournal.h"
#include "platform/palm/sync/HotSyncLog.h"
#include "platform/palm/table/MaxDate.h"
#include "tasklink/GwiseConduitMonitor.h"
#include "tasklink/NoteIdentifier.h"
#include "tasklink/TaskCommands.h"

std::string CGwiseConduitMonitor::MirrorFilePath() const { return ReplaceExtension(LocalFilePath(), ".GWF"); }

LONG CGwiseConduitMonitor::LoadMirrorTable(const char* failureTrace) {
  // Loading empties the table first, so it never keeps an earlier picture.
  TraceLog("m_GroupWiseRealTable Created", kTraceStep);
  const LONG load = m_GroupWiseRealTable.OpenFrom(MirrorFilePath().c_str(), 0);
  m_MirrorMissing = load == TBLERR_NO_SUCH_FILE;
  if (load != 0 && load != TBLERR_NO_SUCH_FILE) {
    TraceLog(failureTrace, kTraceStep);
    return FWERR_LOCAL_TABLE;
  }
  return 0;
}

bool CGwiseConduitMonitor::SetAsideDamagedMirror() {
  const std::string line = gwsync::SetAsideDamagedMirror(MirrorFilePath(), m_TraceLog);
  if (line.empty()) return false;
  LogHeader();
  AddLogLine(line, LOG_ACTIVITY_TEXT);
  m_MirrorMissing = true;
  return true;
}

LONG CGwiseConduitMonitor::SaveMirrorTable(CToDoTable& local) {
  // A record without an identifier is the handheld's own, not yet in
  // GroupWise; leaving it out of the picture keeps it new to the write-back
  // until it has been sent. A marked record is a task GroupWise no longer
  // holds.
  CToDoTable mirror;
  CTaskRecord source(local);
  CTaskRecord copy(mirror);
  for (LONG row = 0; local.GetRecordAt(row, source) == 0; ++row) {
    CString id;
    GetIDInNote(source, id);
    if (id.IsEmpty() || source.IsDeleted()) continue;
    // A task this extraction did not read stays as GroupWise was last read:
    // its record may hold a handheld change GroupWise never had.
    if (const auto seen = m_MirrorRowById.find(id.str());
        (m_UnknownTaskUnread || m_UnreadTasks.count(id.str()) != 0) && m_ReadTasks.count(id.str()) == 0 &&
        seen != m_MirrorRowById.end()) {
      CTaskRecord old(m_GroupWiseRealTable);
      if (m_GroupWiseRealTable.GetRecordAt(seen->second, old) == 0) {
        if (const LONG appended = mirror.AppendDuplicateRecord(old, copy, 1)) return appended;
        DWORD recordId = 0;
        source.GetRecordId(recordId);
        copy.SetRecordId(recordId);
        continue;
      }
    }
    if (const LONG appended = mirror.AppendDuplicateRecord(source, copy, 1)) return appended;
    // A change the handheld made and GroupWise has not had yet: the mirror
    // shows GroupWise's values, so that the write-back sends the change.
    if (const auto unsent = m_UnsentChanges.find(row); unsent != m_UnsentChanges.end()) {
      const CGwiseTask& task = unsent->second;
      copy.SetDueDateText(task.m_DueDate);
      copy.SetDescription(task.m_Subject);
      StoreNoteInNote(copy, task.m_Message);
      copy.SetPrivate(task.m_Private != 0);
      copy.SetCompleted(task.m_Completed != 0);
      copy.SetPriorityText(task.m_Priority);
    }
  }
  return mirror.SaveTo(MirrorFilePath().c_str());
}

std::string CGwiseConduitMonitor::IdJournalPath() const { return ReplaceExtension(LocalFilePath(), ".GWJ"); }

bool CGwiseConduitMonitor::ApplyIdJournal() {
  auto* local = dynamic_cast<CToDoTable*>(m_LocRealTable.get());
  if (!local) return true;
  const gwsync::ConduitIdJournal journal = gwsync::LoadIdJournal(IdJournalPath(), m_TraceLog);
  if (!journal.problem.empty()) {
    LogDesktopFileDamaged(IdJournalPath(), journal.why);
    return false;
  }
  m_IdIntents = journal.intents;
  if (journal.ids.empty()) return true;
  CTaskRecord r(*local);
  for (LONG row = 0; m_LocRealTable->GetRecordAt(row, r) == 0; ++row) {
    const auto it = journal.ids.find(r.RecordId());
    CString note;
    r.GetNote(note);
    if (it == journal.ids.end() || tasklink::SplitNote(note.str()).id == it->second) continue;
    TraceLog("Identifier from the journal: " + it->second, kTraceStep);
    StoreIDinNote(r, CString(it->second));
  }
  return true;
}

void CGwiseConduitMonitor::ResolveIdIntents(CGWCommand& command) {
  auto* local = dynamic_cast<CToDoTable*>(m_LocRealTable.get());
  if (m_IdIntents.empty() || !local) return;
  for (const gwsync::IdIntent& intent : m_IdIntents) {
    const bool made =
        SendCommand(command, "ItemGetText(\"" + tasklink::Quoted(intent.groupWiseId) + "\";Subject!)");
    TraceLog((made ? "Made before the cut: " : "Never made: ") + intent.groupWiseId, kTraceStep);
    if (!made) continue;
    CTaskRecord r(*local);
    for (LONG row = 0; local->GetRecordAt(row, r) == 0; ++row) {
      DWORD recordId = 0;
      r.GetRecordId(recordId);
      if (recordId != intent.recordId) continue;
      StoreIDinNote(r, CString(intent.groupWiseId));
      m_RowById[intent.groupWiseId] = row;
      if (!intent.replaces.empty() && intent.replaces != intent.groupWiseId) {
        m_RowById.erase(intent.replaces);
        SendCommand(command, tasklink::DeleteCommand(intent.replaces));
      }
      break;
    }
  }
  // Settled: each is its record's now, or was never made. The journal keeps
  // them until the next save.
  m_IdIntents.clear();
}
