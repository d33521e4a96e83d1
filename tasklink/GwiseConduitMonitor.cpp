/*
 * Runs the desktop side of a to-do sync that also takes in GroupWise. ObtainLocalTables loads the
 * desktop file, applies the identifier journal and hands over to PreProcessLocalTables; after the
 * handheld pass, SaveLocalTables saves, runs PostProcessLocalTables, passes new identifiers to the
 * handheld and saves again. A record is tied to its GroupWise task by an identifier kept inside
 * its note, so the note helpers change the identifier and the user's text separately. IntendItem
 * and TakeIdentifier share m_IdIntents and the journal file, which are settled once a save has put
 * the identifiers into the desktop file.
 */
#include "tasklink/GwiseConduitMonitor.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "LANTRIX32/GWCommand.h"
#include "framework/FilePaths.h"
#include "framework/FrameworkCodes.h"
#include "framework/LogMessages.h"
#include "gwsync/GroupWiseLog.h"
#include "gwsync/IdJournal.h"
#include "platform/palm/table/BaseTable.h"
#include "platform/palm/table/MaxDate.h"
#include "platform/win/Files.h"
#include "platform/win/StringRes.h"
#include "platform/win/Time.h"
#include "tasklink/NoteIdentifier.h"
#include "tasklink/TaskCommands.h"
#include "tasklink/ToDoConverter.h"

namespace {

std::string NoteOf(const CTaskRecord& record) {
  CString note;
  record.GetNote(note);
  return note.str();
}

// Stores a new note. A note that really changed marks an unchanged record
// modified, tracked or not, so that the next HotSync carries the new
// identifier to the handheld; added, deleted and pending records keep their
// status.
LONG StoreNote(CTaskRecord& record, const std::string& before, const std::string& after) {
  const LONG result = record.SetNote(after);
  // Because whole notes are compared, storing the identifier or text a record already has leaves
  // its status alone and causes no needless transfer.
  if (result == 0 && after != before) {
    int status = fldStatusNONE;
    if (record.GetStatus(status) == 0 && status == fldStatusNONE) record.SetStatus(fldStatusUPDATE);
  }
  return result;
}

}  // namespace

CGwiseConduitMonitor::CGwiseConduitMonitor(PROGRESSFN progress, const SyncProperties& props, HMODULE module)
    : CConduitMonitor(progress, props, module), m_TraceLog(SyncDirectory()) {
  m_pConverter = std::make_unique<CToDoConverter>();
  m_RecordBufferSize = kRecordBufferSize;
  // Comes last because it needs the trace log, which the initializer list opens in the sync
  // directory, and works on m_Settings, which the extraction later reads for its date window.
  StartGwiseSync(kTodoSettings, m_Settings, m_TraceLog);
}

CGwiseConduitMonitor::~CGwiseConduitMonitor() {
  TraceLog(SyncSummaryText({m_GroupWiseAdded, m_GroupWiseModified, m_GroupWiseDeleted, m_PilotAdded,
                            m_PilotModified, m_PilotDeleted}),
           kTraceAlways);
}

// ---- factories -------------------------------------------------------------------

LONG CGwiseConduitMonitor::CreateTable(std::unique_ptr<CBaseTable>& table) {
  // An exception must not pass into the framework, so it becomes a result code here. The caller's
  // pointer is then left as it was, which is why ObtainLocalTables also checks that the pointer is
  // set.
  try {
    table = std::make_unique<CToDoTable>();
  } catch (...) {
    return FRAMEWORK_NOT_SUPPLIED;
  }
  return 0;
}

LONG CGwiseConduitMonitor::CreateRecord(std::unique_ptr<CBaseRecord>& record, CBaseTable& table,
                                        WORD /*flag*/) {
  // A CTaskRecord can be bound only to a CToDoTable, so a table of another type is refused before
  // anything is allocated.
  auto* todo = dynamic_cast<CToDoTable*>(&table);
  if (todo == nullptr) return FRAMEWORK_NOT_SUPPLIED;
  try {
    record = std::make_unique<CTaskRecord>(*todo);
  } catch (...) {
    return FWERR_NO_MEMORY;
  }
  return 0;
}

// ---- tables ------------------------------------------------------------------------

LONG CGwiseConduitMonitor::ObtainRemoteTables() {
  // The framework's steps; the remote table comes from CreateTable, a CToDoTable.
  return CConduitMonitor::ObtainRemoteTables();
}

LONG CGwiseConduitMonitor::ObtainLocalTables() {
  TraceLog("ObtainLocalTables() - IN", kTraceStep);
  const std::string path = LocalFilePath();
  // Starts as a failure, so that a table that cannot be made or loaded falls through to the end
  // with the error already in place.
  LONG result = FWERR_LOCAL_TABLE;

  TraceLog("Constructing m_LocRealTable", kTraceStep);
  std::unique_ptr<CBaseTable> table;
  if (CreateTable(table) == 0 && table) {
    m_LocRealTable = std::move(table);
    m_pLocalCategories = m_LocRealTable->GetCategoryManager();
    bool loaded = true;
    // When the handheld overwrites the desktop the file is not read: the table stays empty, but
    // still counts as loaded so that the GroupWise extraction runs.
    if (SyncType() != SYNC_TYPE_HH_TO_PC) {
      TraceLog("Opening Local Table", kTraceStep);
      TraceLog(path, kTraceStep);
      const LONG load = m_LocRealTable->OpenFrom(path.c_str(), 0);
      // A missing file is no error: the sync goes on with an empty table, and the journal is still
      // applied to it. Other load errors stop the step before the extraction could save over a
      // file that was not read.
      if (load != 0 && load != FW_TABLE_NO_SUCH_FILE) {
        char text[600];
        std::snprintf(text, sizeof text, "Failed to open %s error returned (%lx)", path.c_str(),
                      static_cast<unsigned long>(static_cast<ULONG>(load)));
        TraceLog(text, kTraceStep);
        LogDesktopTableUnreadable(path, load);
        loaded = false;
      } else {
        loaded = ApplyIdJournal();
      }
    }
    if (loaded) {
      TraceLog("Calling GroupWise PreProcessLocalTables()", kTraceStep);
      result = PreProcessLocalTables();
      if (result == 0) {
        TraceLog("Constructing m_LocArchTable", kTraceStep);
        if (CreateTable(table) == 0 && table) m_LocArchTable = std::move(table);
      }
    }
  }

  // The archive table doubles as the sign of success, since it is made only after
  // PreProcessLocalTables answered 0. Without it the caller gets FWERR_LOCAL_TABLE, whatever code
  // the extraction gave.
  if (m_LocArchTable) {
    m_ArchiveExtension = kArchiveExtension;
    // Only fast and slow syncs get a backup table here; failing to make one turns an otherwise
    // good result into an error.
    if (SyncType() == SYNC_TYPE_FAST || SyncType() == SYNC_TYPE_SLOW) {
      TraceLog("Constructing m_BackupTable", kTraceStep);
      if (CreateTable(table) == 0 && table)
        m_BackupTable = std::move(table);
      else
        result = FWERR_LOCAL_TABLE;
    }
  } else {
    result = FWERR_LOCAL_TABLE;
  }
  return result;
}

LONG CGwiseConduitMonitor::SaveLocalTables(const char* path) {
  TraceLog("SaveLocalTables() - IN", kTraceStep);
  CConduitMonitor::SaveLocalTables(path);
  // Emptied before the write-back, so that SendIdentifiersToHH handles only the rows
  // TakeIdentifier notes from here on. The order matters: identifiers must be in the notes before
  // they are sent, and sending changes record statuses that the second save has to store.
  m_Identified.clear();
  PostProcessLocalTables();
  SendIdentifiersToHH();
  TraceLog("SaveLocalTables() - OUT", kTraceStep);
  // Saved again so that what the write-back stored in the notes is kept.
  const LONG saved = CConduitMonitor::SaveLocalTables(path);
  // Settled only after a good save: until then the journal is the lasting copy of the new
  // identifiers, and a failed save leaves it in place.
  if (saved == 0) gwsync::SettleIdJournal(IdJournalPath(), m_IdIntents);
  return saved;
}

// ---- record operations -----------------------------------------------------------------

LONG CGwiseConduitMonitor::AddRecord(CBaseRecord& record, CBaseTable& table) {
  auto* todo = dynamic_cast<CToDoTable*>(&table);
  if (todo == nullptr) return FWERR_ADD_LOCAL_RECORD;
  CTaskRecord copy(*todo);
  return todo->AppendDuplicateRecord(record, copy, 1) == 0 ? 0 : FWERR_ADD_LOCAL_RECORD;
}

LONG CGwiseConduitMonitor::AddRemoteRecord(CBaseRecord& record) {
  return CConduitMonitor::AddRemoteRecord(record);
}

LONG CGwiseConduitMonitor::ChangeRemoteRecord(CBaseRecord& record) {
  return CConduitMonitor::ChangeRemoteRecord(record);
}

// ---- passes ----------------------------------------------------------------------------------

LONG CGwiseConduitMonitor::PrepareReadRecord(RawRecordInfo& raw, std::vector<BYTE>& buffer) const {
  if (const LONG result = PrepareRawRecord(raw, buffer, kReadBufferSize)) return result;
  return 0;
}

LONG CGwiseConduitMonitor::AcceptUnpack(Pass, LONG unpacked, CBaseRecord& h) {
  // An early date is only a warning: the record is accepted and the user is told in the log. Any
  // other nonzero result rejects the record as FWERR_UNPACK.
  if (unpacked == FWWARN_DATE_BEFORE_1970) {
    LogToDoMovedTo1970(h);
    return 0;
  }
  return unpacked == 0 ? 0 : FWERR_UNPACK;
}

// ---- log texts -----------------------------------------------------------------------------------

void CGwiseConduitMonitor::LogRecordData(CBaseRecord& record, char* buffer, int size) {
  // A size of zero or less must end here, because size - 1 is later converted to an unsigned type
  // and would become a huge limit.
  if (buffer == nullptr || size <= 0) return;
  CString description;
  record.GetStringField(TD_DESCRIPTION, description);
  time_t due = maxDate();
  record.GetDateField(TD_DUE_DATE, due);
  LONG priority = 0;
  record.GetIntegerField(TD_PRIORITY, priority);

  std::string line = "       ";
  line += description.Left(kDescriptionInLog).str();
  line += LoadText(IDS_TODO_DUE, kResourceTextSize);
  if (CToDoConverter::IsNoDueDate(due)) {
    line += LoadText(IDS_TODO_NO_DUE_DATE, kResourceTextSize);
  } else {
    const CTime when(due);
    char date[48];
    // Month first and without padding, the year in at least four digits: 5 March 2004 gives
    // 3/5/2004.
    std::snprintf(date, sizeof date, "%.1ld/%.1ld/%.4ld", static_cast<long>(when.GetMonth()),
                  static_cast<long>(when.GetDay()), static_cast<long>(when.GetYear()));
    line += date;
  }
  line += LoadText(IDS_TODO_PRIORITY, kResourceTextSize);
  line += std::to_string(static_cast<int>(priority));

  // Cuts the line to fit and keeps one byte for the terminator: with size 20, at most 19
  // characters are copied and the zero goes no further than buffer[19].
  const size_t n = std::min(line.size(), static_cast<size_t>(size - 1));
  std::memcpy(buffer, line.data(), n);
  buffer[n] = '\0';
}

bool CGwiseConduitMonitor::CompleteSummary(CSyncSummary& s) {
  // Added to what the summary already holds, because the extraction changes desktop records
  // outside the framework's own passes.
  s.desktop.added += m_PilotAdded;
  s.desktop.changed += m_PilotModified;
  s.desktop.deleted += m_PilotDeleted;
  FillServerSummary(s, kGroupWiseName, GroupWiseSelected(), m_GroupWiseTried, m_GroupWiseFailed,
                    {m_GroupWiseAdded, m_GroupWiseModified, m_GroupWiseDeleted}, m_GroupWiseFailures,
                    m_DeletionsKept, DeletionsNotSentNote(m_DeletionsKept));
  s.serverWaiting = m_ChangesWaiting;
  // Tested only after FillServerSummary has been given the tried and failed flags.
  if (s.serverState == CSyncSummary::Server::kNotReached) LogProblem(kGroupWiseNotReachedLine);
  if (m_ChangesWaiting > 0) LogProblem(kChangesWaitLine);
  return true;
}

void CGwiseConduitMonitor::LoadConduitName(char* buffer, int size) {
  ::LoadString(m_Module, IDS_TODO_NAME, buffer, size);
}

// ---- the identifier in the note ----------------------------------------------------------------------

LONG CGwiseConduitMonitor::GetIDInNote(CTaskRecord& record, CString& id) {
  TraceLog("GetIDInNote() - IN", kTraceHelper);
  const std::string note = NoteOf(record);
  TraceLog(note, kTraceData);
  // A note without an identifier shows as an empty id, not as an error: the result is 0 in either
  // case, so callers test id.IsEmpty().
  id = tasklink::SplitNote(note).id;
  TraceLog(id.str(), kTraceData);
  TraceLog("GetIDInNote() - OUT", kTraceHelper);
  return 0;
}

LONG CGwiseConduitMonitor::GetNoteInNote(CTaskRecord& record, CString& text) {
  TraceLog("GetNoteInNote() - IN", kTraceHelper);
  const std::string note = NoteOf(record);
  TraceLog(note, kTraceHelper);
  text = tasklink::SplitNote(note).text;
  TraceLog(text.str(), kTraceHelper);
  TraceLog("GetNoteInNote() - OUT", kTraceHelper);
  return 0;
}

LONG CGwiseConduitMonitor::StoreNoteInNote(CTaskRecord& record, const CString& text) {
  TraceLog("StoreNoteInNote() - IN", kTraceHelper);
  const std::string note = NoteOf(record);
  TraceLog(note, kTraceHelper);
  // Replaces only the user's text; the identifier part of the note stays, and with it the tie to
  // the GroupWise task.
  const std::string updated = tasklink::ReplaceNoteText(note, text.str());
  const LONG result = StoreNote(record, note, updated);
  TraceLog(updated, kTraceHelper);
  TraceLog("StoreNoteInNote() - OUT", kTraceHelper);
  return result;
}

// Sends the records that got an identifier in this write-back straight to the handheld, so that
// they need not wait for the next HotSync. Needs the handheld database still open, and skips
// records without a record id, which the handheld could not match.
void CGwiseConduitMonitor::SendIdentifiersToHH() {
  auto* local = dynamic_cast<CToDoTable*>(m_LocRealTable.get());
  if (local == nullptr || !m_DbOpen) return;
  CTaskRecord record(*local);
  for (const LONG row : m_Identified) {
    DWORD recordId = 0;
    if (local->GetRecordAt(row, record) != 0 || record.GetRecordId(recordId) != 0 || recordId == 0) continue;
    // StoreNote marks only unchanged records modified; a record with another status is left to
    // that status.
    if (!record.IsModified()) continue;
    // Cleared before the write and left so on success, so the second save stores the record as
    // unchanged; a failed write puts the mark back.
    record.SetStatus(fldStatusNONE);
    const LONG written = ChangeRemoteRecord(record);
    if (written == 0) continue;
    record.SetStatus(fldStatusUPDATE);  // the next HotSync sends it
    // With the connection gone further writes are pointless. The rows not reached keep their
    // modified mark; after any other error the loop goes on with the next row.
    if (::IsCommsError(written)) return;
  }
}

void CGwiseConduitMonitor::TakeIdentifier(CTaskRecord& record, const std::string& id, bool settled) {
  StoreIDinNote(record, CString(id));
  m_Identified.push_back(record.GetRow());
  DWORD recordId = 0;
  record.GetRecordId(recordId);
  // The journal finds records by record id, so one without an id has only its note to carry the
  // identifier.
  if (!settled || recordId == 0) return;
  if (!gwsync::AppendIdJournal(IdJournalPath(), recordId, id))
    TraceLog("Failed to write " + IdJournalPath(), kTraceStep);
  // Both ids must match, since one record can have several intents: with (7, A) and (7, B)
  // pending, taking B leaves (7, A).
  std::erase_if(m_IdIntents,
                [&](const gwsync::IdIntent& i) { return i.recordId == recordId && i.groupWiseId == id; });
}

// Must be called before the task is made in GroupWise, and false means it must not be made. With
// the intent on disk first, a sync that breaks off before the save still leaves a trace of which
// record the task belongs to.
bool CGwiseConduitMonitor::IntendItem(CTaskRecord& record, const std::string& id,
                                      const std::string& replaces) {
  DWORD recordId = 0;
  record.GetRecordId(recordId);
  if (recordId == 0) return true;  // a record without an id is not found again by one
  const gwsync::IdIntent intent{recordId, id, replaces};
  // Cleared first, so that m_IntentFailure cannot pick up an error left by some earlier call.
  SetLastError(ERROR_SUCCESS);
  if (!gwsync::AppendIdIntent(IdJournalPath(), intent)) {
    m_IntentFailure = GetLastError();
    TraceLog("Failed to write " + IdJournalPath() + ": the task is not made", kTraceStep);
    return false;
  }
  // Remembered only once the file has it, so a failed append leaves no intent in memory that the
  // journal lacks.
  m_IdIntents.push_back(intent);
  return true;
}

LONG CGwiseConduitMonitor::StoreIDinNote(CTaskRecord& record, const CString& id) {
  TraceLog("StoreIDinNote() - IN", kTraceHelper);
  const std::string note = NoteOf(record);
  TraceLog(note, kTraceHelper);
  // The counterpart of StoreNoteInNote: the identifier is exchanged and the user's text stays.
  const std::string updated = tasklink::ReplaceNoteId(note, id.str());
  const LONG result = StoreNote(record, note, updated);
  TraceLog(updated, kTraceHelper);
  TraceLog("StoreIDinNote() - OUT", kTraceHelper);
  return result;
}
