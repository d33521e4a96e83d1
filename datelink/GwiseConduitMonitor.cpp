/*
 * Runs the calendar side of a HotSync by extending the framework's conduit monitor so that
 * GroupWise item ids travel with the desktop records. ObtainLocalTables loads the desktop file,
 * applies the id journal and pre-processes; the framework's passes then run, with the hooks here
 * deciding about single records, and SaveLocalTables saves, writes back and saves again. The
 * record decisions share the desktop table, the backup table and one handheld view, which compares
 * records as the handheld would show them. When the handheld overwrites the desktop, the old file
 * is kept in m_ReplacedLocal so that OnLocalRecordAdded can carry its GroupWise ids over. Counters
 * gathered on the way end up in CompleteSummary and in the destructor's trace.
 */
#include "datelink/GwiseConduitMonitor.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "datelink/DateBookConverter.h"
#include "datelink/GwiseSyncState.h"
#include "datelink/HandheldView.h"
#include "framework/LogMessages.h"
#include "gwsync/GroupWiseLog.h"
#include "gwsync/IdJournal.h"
#include "platform/palm/sync/SyncManager.h"
#include "platform/palm/table/BaseIterator.h"
#include "platform/win/UI.h"

namespace {

// The cast is unchecked, so the record must really be a CGwiseRecord, as those from CreateRecord
// are. AddRecord uses dynamic_cast instead because it can be handed a plain record.
CGwiseRecord& Appointment(CBaseRecord& r) { return static_cast<CGwiseRecord&>(r); }

// Copies `text` into the caller's buffer of `size` bytes, cut to fit.
void CopyBounded(char* buffer, int size, const std::string& text) {
  // Must come before the subtraction below: with size 0, size - 1 would turn into a huge unsigned
  // length.
  if (buffer == nullptr || size <= 0) return;
  // One byte is kept for the terminator: a size of 5 lets 4 characters through and puts the zero
  // at index 4.
  const std::size_t n = std::min(text.size(), static_cast<std::size_t>(size - 1));
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

}  // namespace

// ---- construction ---------------------------------------------------------------

CGwiseConduitMonitor::CGwiseConduitMonitor(PROGRESSFN progress, const SyncProperties& props, HMODULE module)
    : CConduitMonitor(progress, props, module), m_TraceLog(SyncDirectory()) {
  m_pConverter = std::make_unique<CDateBookConverter>();
  m_RecordBufferSize = kRecordBufferSize;
  StartGwiseSync(kCalendarSettings, m_Settings, m_TraceLog);
}

CGwiseConduitMonitor::~CGwiseConduitMonitor() {
  // Traced at destruction, when the passes and the write-back are over and the counters no longer
  // change.
  TraceLog(SyncSummaryText({m_GroupWiseAdded, m_GroupWiseModified, m_GroupWiseDeleted, m_PilotAdded,
                            m_PilotModified, m_PilotDeleted}),
           kTraceAlways);
  for (CString& s : m_ConflictList) s.Empty();
  m_ConflictCount = 0;
}

// ---- factories --------------------------------------------------------------------

LONG CGwiseConduitMonitor::CreateTable(std::unique_ptr<CBaseTable>& table) {
  // Tables made here are CGwiseTable objects, so the dynamic_cast checks in AddRecord accept them.
  table = std::make_unique<CGwiseTable>();
  return 0;
}

LONG CGwiseConduitMonitor::CreateRecord(std::unique_ptr<CBaseRecord>& record, CBaseTable& table,
                                        WORD) {
  record = std::make_unique<CGwiseRecord>(table, 0);
  return 0;
}

// ---- tables -------------------------------------------------------------------------

LONG CGwiseConduitMonitor::ObtainRemoteTables() {
  TraceLog("ObtainRemoteTables() -IN", kTraceStep);
  const LONG result = CConduitMonitor::ObtainRemoteTables();
  TraceLog("ObtainRemoteTables() -OUT", kTraceStep);
  return result;
}

// Sets up the main, archive and, for fast and slow syncs, backup tables. The result starts as a
// failure and turns to 0 only once the main table exists; a later failure sets it back.
LONG CGwiseConduitMonitor::ObtainLocalTables() {
  TraceLog("ObtainLocalTables() - IN", kTraceStep);
  LONG result = FWERR_LOCAL_TABLE;
  const std::string path = LocalFilePath();

  std::unique_ptr<CBaseTable> table;
  if (CreateTable(table) == 0 && table) {
    m_LocRealTable = std::move(table);
    m_pLocalCategories = m_LocRealTable->GetCategoryManager();
    result = 0;
    // A handheld-to-desktop sync starts from an empty table, as the handheld's records replace the
    // file's. CopyRecordsHHtoPC reads the old file separately for its GroupWise ids.
    if (SyncType() != SYNC_TYPE_HH_TO_PC) {
      const LONG load = m_LocRealTable->OpenFrom(path.c_str(), 0);
      // A missing file is no error: the sync goes on with an empty table. Other load errors are
      // logged and fail the step.
      if (load != 0 && load != TBLERR_NO_SUCH_FILE) {
        LogDesktopTableUnreadable(path, load);
        result = FWERR_LOCAL_TABLE;
      } else if (!ApplyIdJournal()) {
        // A damaged id journal is left for the user: nothing may save over it.
        result = FWERR_LOCAL_TABLE;
        return result;
      }
      // Comes after the journal has been applied, so the pre-processing works on a table that
      // already reflects it.
      if (m_Settings.m_Selected) PreProcessLocalTables();
    }
  }
  if (result == 0 && CreateTable(table) == 0 && table) m_LocArchTable = std::move(table);
  if (m_LocArchTable) {
    m_ArchiveExtension = kArchiveExtension;
    // Other sync types leave the backup table null, a case SynchronizeDatebookRecord allows for by
    // testing the pointer.
    if (SyncType() == SYNC_TYPE_FAST || SyncType() == SYNC_TYPE_SLOW) {
      if (CreateTable(table) == 0 && table)
        m_BackupTable = std::move(table);
      else
        result = FWERR_LOCAL_TABLE;
    }
  } else {
    result = FWERR_LOCAL_TABLE;
  }
  TraceLog("ObtainLocalTables() - OUT", kTraceStep);
  return result;
}

// With GroupWise selected, the tables are saved once before the write-back and once after it, so
// the pass results are already handed to the first save before GroupWise is involved.
LONG CGwiseConduitMonitor::SaveLocalTables(const char* path) {
  TraceLog("SaveLocalTables() - IN", kTraceStep);
  LONG result = CConduitMonitor::SaveLocalTables(path);
  if (m_Settings.m_Selected) {
    PostProcessLocalTables();
    TraceLog("SaveLocalTables() - OUT", kTraceStep);
    // Saved again so that what the write-back assigned is kept.
    const LONG saved = CConduitMonitor::SaveLocalTables(path);
    // The journal is settled only once the second save has succeeded. After a failed save it stays
    // as it was, so the next ObtainLocalTables can still apply its ids to the desktop file.
    if (saved == 0) gwsync::SettleIdJournal(IdJournalPath(), GwState().idIntents);
    return saved;
  }
  TraceLog("SaveLocalTables() - OUT", kTraceStep);
  return result;
}

// PreProcessLocalTables: Extraction.cpp; PostProcessLocalTables: WriteBack.cpp.

// ---- record operations ------------------------------------------------------------------

LONG CGwiseConduitMonitor::AddRecord(CBaseRecord& record, CBaseTable& table) {
  TraceLog("AddRecord() - IN", kTraceStep);
  // Stands unless the copy is appended: a target of another table type, a source that cannot be
  // viewed as an appointment or a failed append all end in this error.
  LONG result = FWERR_ADD_LOCAL_RECORD;
  auto* target = dynamic_cast<CGwiseTable*>(&table);
  auto* source = dynamic_cast<CGwiseRecord*>(&record);
  // A plain record of a Date Book table (the framework's archive walk) is
  // read through an appointment view of the same row.
  std::unique_ptr<CGwiseRecord> view;
  if (!source && record.IsBound() && dynamic_cast<CGwiseTable*>(record.GetTable())) {
    view = std::make_unique<CGwiseRecord>(*record.GetTable());
    // From here source points into view, which therefore has to live until the copying below is
    // done.
    if (record.GetTable()->GetRecordAt(record.GetRow(), *view) == 0) source = view.get();
  }
  std::unique_ptr<CBaseRecord> created;
  if (target && source && CreateRecord(created, table, 0) == 0) {
    CGwiseRecord& copy = Appointment(*created);
    if (target->AppendRecordCopy(*source, copy) == 0) {
      // The copy keeps the record's category and GroupWise item as well.
      int category = 0;
      // A failed read of the category or the GroupWise id leaves that value unset on the copy but
      // does not fail the add.
      if (source->GetCategoryId(category) == 0) copy.SetCategoryId(category);
      CString id;
      if (source->GetGroupWiseId(id) == 0) copy.SetGroupWiseId(id);
      result = 0;
    }
  }
  TraceLog("AddRecord() - OUT", kTraceStep);
  return result;
}

LONG CGwiseConduitMonitor::AddRemoteRecord(CBaseRecord& record) {
  TraceLog("AddRemoteRecord() - IN", kTraceStep);
  const LONG result = CConduitMonitor::AddRemoteRecord(record);
  TraceLog("AddRemoteRecord() - OUT", kTraceStep);
  return result;
}

LONG CGwiseConduitMonitor::ChangeRemoteRecord(CBaseRecord& record) {
  TraceLog("ChangeRemoteRecord() - IN", kTraceStep);
  const LONG result = CConduitMonitor::ChangeRemoteRecord(record);
  TraceLog("ChangeRemoteRecord() - OUT", kTraceStep);
  return result;
}

LONG CGwiseConduitMonitor::ClearStatusAddRecord(CBaseRecord& record, CBaseTable& table) {
  TraceLog("ClearStatusAddRecord() -IN", kTraceStep);
  // This line and the next only write to the trace; the clearing itself is left to the framework
  // call below.
  TraceLog("SetStatus(fldStatusNONE)", kTraceStep);
  TraceLog("SetArchiveBit(FALSE)", kTraceStep);
  const LONG result = CConduitMonitor::ClearStatusAddRecord(record, table);
  TraceLog("ClearStatusAddRecord() -OUT", kTraceStep);
  return result;
}

// ---- pass helpers --------------------------------------------------------------------------

void CGwiseConduitMonitor::PumpMessages() {
  MSG msg;
  // PeekMessage returns at once on an empty queue, so this handles what is waiting and goes back
  // to the pass instead of blocking as GetMessage would.
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
}

// The flags are tested independently, so several words may appear. A modified record described as
// Dentist gives "RemoteRecord Status is Modified Dentist"; one without flags shows just the
// description.
void CGwiseConduitMonitor::TraceRemoteStatus(CGwiseRecord& h) {
  std::string line = "RemoteRecord Status is ";
  if (h.IsAdded()) line += "Added ";
  if (h.IsModified()) line += "Modified ";
  if (h.IsDeleted()) line += "Deleted ";
  CString description;
  h.GetDescription(description);
  line += description.str();
  TraceLog(line, kTraceStep);
}

// ---- hooks of the framework's passes ----------------------------------------------

void CGwiseConduitMonitor::OnPassStep(Pass) { PumpMessages(); }

// Turns the unpack result into the pass's verdict. A date before 1970 is logged and then accepted,
// so the record stays in the sync; any other nonzero result becomes FWERR_UNPACK. The status is
// traced first, so records that fail to unpack show up in the trace too.
LONG CGwiseConduitMonitor::AcceptUnpack(Pass pass, LONG unpacked, CBaseRecord& h) {
  if (pass == Pass::HHtoPC || pass == Pass::Fast) TraceRemoteStatus(Appointment(h));
  if (unpacked == FWWARN_DATE_BEFORE_1970) {
    LogEventMovedTo1970(h);
    return 0;
  }
  return unpacked == 0 ? 0 : FWERR_UNPACK;
}

LONG CGwiseConduitMonitor::DecideRecord(CBaseRecord& h, CBaseRecord& p, CBaseRecord& b) {
  return SynchronizeDatebookRecord(h, p, b);
}

// ---- the four passes: the framework's, traced ------------------------------------------

LONG CGwiseConduitMonitor::CopyRecordsHHtoPC() {
  TraceLog("CopyRecordsHHtoPC() - IN", kTraceStep);
  // Done before the framework's pass, since OnLocalRecordAdded looks into m_ReplacedLocal for the
  // rows that are added. The null test keeps a table that was already loaded.
  if (!m_ReplacedLocal && SyncType() == SYNC_TYPE_HH_TO_PC) {
    // The desktop file the handheld overwrites knows which GroupWise item
    // each record stands for.
    auto previous = std::make_unique<CGwiseTable>();
    const LONG loaded = previous->OpenFrom(LocalFilePath().c_str(), 0);
    // If the file cannot be opened, m_ReplacedLocal stays null and OnLocalRecordAdded does
    // nothing.
    if (loaded == 0) {
      const auto ids = gwsync::ReadIdJournal(IdJournalPath());
      CGwiseRecord r(*previous);
      // An empty journal skips the walk altogether; otherwise it ends at the first row that cannot
      // be read.
      for (LONG row = 0; !ids.empty() && previous->GetRecordAt(row, r) == 0; ++row) {
        DWORD recordId = 0;
        r.GetRecordId(recordId);
        // The journal's id overrides the one read from the file. Rows whose record id is not in
        // the journal keep what they had.
        if (const auto it = ids.find(recordId); it != ids.end()) r.SetGroupWiseId(CString(it->second));
      }
      m_ReplacedLocal = std::move(previous);
    }
  }
  const LONG result = CConduitMonitor::CopyRecordsHHtoPC();
  TraceLog("CopyRecordsHHtoPC() - OUT", kTraceStep);
  return result;
}

LONG CGwiseConduitMonitor::CopyRecordsPCtoHH() {
  TraceLog("CopyRecordsPCtoHH() - IN", kTraceStep);
  const LONG result = CConduitMonitor::CopyRecordsPCtoHH();
  TraceLog("CopyRecordsPCtoHH() - OUT", kTraceStep);
  return result;
}

LONG CGwiseConduitMonitor::FastSyncRecords() {
  TraceLog("FastSyncRecords() - IN", kTraceStep);
  const LONG result = CConduitMonitor::FastSyncRecords();
  TraceLog("FastSyncRecords() - OUT", kTraceStep);
  return result;
}

LONG CGwiseConduitMonitor::SlowSyncRecords() {
  TraceLog("SlowSyncRecords() - IN", kTraceStep);
  const LONG result = CConduitMonitor::SlowSyncRecords();
  TraceLog("SlowSyncRecords() - OUT", kTraceStep);
  return result;
}

// ---- the per-record decision ---------------------------------------------------------------

LONG CGwiseConduitMonitor::SynchronizeDatebookRecord(CBaseRecord& hBase, CBaseRecord& pBase,
                                                     CBaseRecord& bBase) {
  // Settles one case itself: the desktop record looks the same as h, but their exception dates
  // differ and h is modified. Everything else goes to the framework's SynchronizeRecord. The
  // lookups by id fill p and b.
  TraceLog("SynchronizeDatebookRecord() - IN", kTraceStep);
  CGwiseRecord& h = Appointment(hBase);
  CGwiseRecord& p = Appointment(pBase);
  CGwiseRecord& b = Appointment(bBase);

  LONG result = 0;
  // Both tables are put in record id order before the lookups by id. Empty tables are skipped, and
  // a failed sort ends the decision with its error.
  if (m_LocRealTable->GetRecordCount() > 0 && (result = m_LocRealTable->SortByRecordId()) != 0)
    return result;
  if (m_BackupTable && m_BackupTable->GetRecordCount() > 0 &&
      (result = m_BackupTable->SortByRecordId()) != 0)
    return result;

  // Every comparison of h with a desktop or backup record is made on what
  // the handheld shows of that record (HandheldView.h).
  CHandheldView& view = HandheldView();
  DWORD id = 0;
  h.GetRecordId(id);
  // This comparison can succeed while the exception dates still differ; ExceptionsDiffer checks
  // those below.
  if (m_LocRealTable->FindRecordById(id, p) == 0 && view.Same(h, p, false)) {
    TraceLog("PC record exists and is identical to HH", kTraceStep);
    int status = -1;
    h.GetStatus(status);
    // The handheld reports no change, yet the backup lacks the record or shows it differently.
    // Marking it UPDATE keeps that difference from being passed over as unchanged.
    if (status == fldStatusNONE) {
      if (!m_BackupTable || m_BackupTable->FindRecordById(id, b) != 0) {
        h.SetStatus(fldStatusUPDATE);
        TraceLog("Record does not exist in the backup set status to UPDATE", kTraceStep);
      } else if (!view.Same(h, b)) {
        h.SetStatus(fldStatusUPDATE);
        TraceLog("Record is different n the backup set status to UPDATE", kTraceStep);
      }
    }
    if (h.IsModified() && ExceptionsDiffer(h, p)) {
      TraceLog("HH Record modified", kTraceStep);
      if (p.IsModified()) {
        // Both sides changed, so neither list may replace the other. With 3 and 10 May on h and 3
        // and 17 May on p, p ends up with all three dates.
        result = MergeExceptions(h, p);
        TraceLog("Both records cahnged Sync exceptions", kTraceStep);
        if (result == 0) ++m_Summary.desktop.changed;
        return result;
      }
      TraceLog("PC Record NOT Modified", kTraceStep);
      // The handheld's version wins even over a desktop record marked deleted or archived; the
      // conflict is logged before p is replaced.
      if (p.IsDeleted() || p.IsArchived()) {
        TraceLog("HH Record modified and PC Record Deleted", kTraceStep);
        LogModifiedAndDeleted(h);
      }
      h.SetStatus(fldStatusNONE);
      TraceLog("SET HH Record to StatusNONE", kTraceStep);
      TraceLog("Replace PC record with HH", kTraceStep);
      result = view.Take(p, h);
      if (result == 0) ++m_Summary.desktop.changed;
      return result;
    }
  }

  TraceLog("Sync HH -> PC", kTraceStep);
  // Reached when no desktop record matches, when the exceptions agree or when h is not modified. A
  // status raised to UPDATE above goes along with h.
  result = SynchronizeRecord(h, p, b);
  TraceLog("SynchronizeDatebookRecord() - OUT", kTraceStep);
  return result;
}

// Created on first use and then shared by all comparisons of this monitor.
CHandheldView& CGwiseConduitMonitor::HandheldView() {
  if (!m_HandheldView) m_HandheldView = std::make_unique<CHandheldView>();
  return *m_HandheldView;
}

bool CGwiseConduitMonitor::IsSameRecord(CBaseRecord& h, CBaseRecord& other) {
  return HandheldView().Same(Appointment(h), Appointment(other));
}

LONG CGwiseConduitMonitor::TakeRemoteContent(CBaseRecord& p, CBaseRecord& h) {
  // Take writes into its first argument, so the desktop record comes first here, whereas Same is
  // given the handheld record first.
  return HandheldView().Take(Appointment(p), Appointment(h));
}

bool CGwiseConduitMonitor::AdoptAsTwin(CBaseRecord& p, CBaseRecord& h) {
  // Only a record GroupWise gave (a HotSync onto a new desktop folder, or a
  // first HotSync cut short after it had sent some) is recognised by its
  // GroupWise fields; any other must look the same in every field.
  CGwiseRecord& desktop = Appointment(p);
  CGwiseRecord& remote = Appointment(h);
  CString id;
  desktop.GetGroupWiseId(id);
  CHandheldView& view = HandheldView();
  // An empty id, also what remains if none could be read, selects the strict comparison.
  if (id.IsEmpty() ? !view.Same(remote, desktop) : !view.SameForGroupWise(remote, desktop)) return false;
  TraceLog("Unsent record found on the handheld", kTraceStep);
  // A match counts only if the desktop record could also take over the handheld's content.
  return view.Take(desktop, remote) == 0;
}

std::optional<std::string> CGwiseConduitMonitor::TwinKey(CBaseRecord& record, bool onHandheld) {
  return HandheldView().TwinKey(Appointment(record), onHandheld);
}

// Passes the GroupWise id and finer details of the replaced desktop file on to a row just added.
// Finding no counterpart is not an error, so it still answers 0 and the pass continues.
LONG CGwiseConduitMonitor::OnLocalRecordAdded(CBaseRecord& record, LONG row) {
  if (!m_ReplacedLocal) return 0;
  if (m_ReplacedLocal->GetRecordCount() > 0) m_ReplacedLocal->SortByRecordId();
  DWORD id = 0;
  record.GetRecordId(id);
  CGwiseRecord previous(*m_ReplacedLocal), added(*m_LocRealTable);
  // The row is read again through the desktop table so that the setters below act on the stored
  // row. Record id 0 cannot identify a counterpart.
  if (id == 0 || m_LocRealTable->GetRecordAt(row, added) != 0) return 0;
  if (m_ReplacedLocal->FindRecordById(id, previous) != 0) {
    // Unknown to a desktop the handheld last synced with: made since then.
    if (SyncType() == SYNC_TYPE_HH_TO_PC && FirstSyncIndicator() == 0) GwState().newSinceLastHere.insert(id);
    return 0;
  }
  // A handheld that did not sync here last time numbers its records by
  // itself: the same id is the same record only when it looks like it.
  if (FirstSyncIndicator() != 0 && !HandheldView().SameForGroupWise(added, previous)) return 0;
  CString groupWiseId;
  previous.GetGroupWiseId(groupWiseId);
  HandheldView().KeepFiner(added, previous);
  // An empty id is written as well; it is only left out of the trace.
  added.SetGroupWiseId(groupWiseId);
  if (!groupWiseId.IsEmpty())
    TraceLog("GroupWise id kept from the desktop file: " + groupWiseId.str(), kTraceStep);
  return 0;
}

void CGwiseConduitMonitor::OnDuplicatedOnBoth(CBaseRecord& desktop, LONG copyRow) {
  CGwiseRecord copy(*m_LocRealTable);
  if (m_LocRealTable->GetRecordAt(copyRow, copy) != 0) return;
  HandheldView().KeepFiner(copy, Appointment(desktop));
  // The copy must not share the original's id, or two desktop records would stand for the same
  // GroupWise item.
  copy.SetGroupWiseId(CString());
}

LONG CGwiseConduitMonitor::ExceptionsDiffer(CBaseRecord& aBase, CBaseRecord& bBase) {
  CGwiseRecord& a = Appointment(aBase);
  CGwiseRecord& b = Appointment(bBase);
  if (a.GetExceptionCount() != b.GetExceptionCount()) return 1;
  // Returns before RepeatField() is followed, so records without exceptions need no repeat data.
  if (a.GetExceptionCount() == 0) return 0;
  // With equal counts, looking for a's dates in b is enough, provided a lists no date twice. For 1
  // and 2 May against 2 and 3 May, the missing 1 May already shows the difference.
  for (DWORD d : a.RepeatField()->Exceptions().Values()) {
    PumpMessages();
    if (!b.RepeatField()->HasException(d)) return 1;
  }
  return 0;
}

// Works one way: b gains the dates it lacks from a, none of its own are removed, and a is not
// changed.
LONG CGwiseConduitMonitor::MergeExceptions(CBaseRecord& aBase, CBaseRecord& bBase) {
  CGwiseRecord& a = Appointment(aBase);
  CGwiseRecord& b = Appointment(bBase);
  LONG result = 0;
  if (a.GetExceptionCount() == 0) return 0;
  // The dates are copied first, so the loop does not depend on a's list while messages are handled
  // and b is altered.
  const std::vector<DWORD> dates = a.RepeatField()->Exceptions().Values();
  for (DWORD d : dates) {
    PumpMessages();
    if (!b.IsException(static_cast<LONG>(d))) result = b.AddException(static_cast<LONG>(d));
  }
  return result;
}

// ---- log texts ----------------------------------------------------------------------------------

void CGwiseConduitMonitor::LogRecordData(CBaseRecord& record, char* buffer, int size) {
  // Builds one log line from the description, cut to 40 characters, the local date and the time.
  // Dentist on 5 March 2004 at 14:05 gives "Dentist, 3/5/2004, 2:05" after seven spaces, followed
  // by the PM text; tm_mon is 2 and tm_year 104 there, hence the + 1 and + 1900.
  TraceLog("LogRecordData() - IN", kTraceStep);
  CGwiseRecord& r = Appointment(record);
  CString description;
  r.GetDescription(description);
  std::string text = "       " + description.Left(40).str() + ", ";

  time_t start = 0;
  r.GetStartTime(start);
  std::tm local{};
  localtime_r(&start, &local);
  char part[64];
  std::snprintf(part, sizeof part, "%.1ld/%.1ld/%.4ld, ", long(local.tm_mon + 1), long(local.tm_mday),
                long(local.tm_year + 1900));
  text += part;
  if (r.IsUntimed()) {
    text += LoadText(IDS_UNTIMED);
  } else {
    long hour = local.tm_hour;
    std::string suffix;
    if (hour > 12) {
      hour -= 12;
      suffix = LoadText(IDS_PM);
    } else {
      suffix = LoadText(IDS_AM);
    }
    std::snprintf(part, sizeof part, "%.1ld:%.2ld%s", hour, long(local.tm_min), suffix.c_str());
    text += part;
  }
  CopyBounded(buffer, size, text);
  TraceLog("LogRecordData() - OUT", kTraceStep);
}

bool CGwiseConduitMonitor::CompleteSummary(CSyncSummary& s) {
  // Added rather than assigned, because the passes count desktop changes too: 2 changed there and
  // an m_PilotModified of 3 make 5. Calling this twice on the same summary would count them twice.
  s.desktop.added += m_PilotAdded;
  s.desktop.changed += m_PilotModified;
  s.desktop.deleted += m_PilotDeleted;
  FillServerSummary(s, kGroupWiseName, m_Settings.m_Selected, m_GroupWiseTried, m_GroupWiseFailed,
                    {m_GroupWiseAdded, m_GroupWiseModified, m_GroupWiseDeleted}, m_GroupWiseFailures,
                    m_DeletionsKept, DeletionsNotSentNote(m_DeletionsKept));
  s.serverWaiting = m_ChangesWaiting;
  // Has to follow FillServerSummary, which is given the summary to fill in the server's part.
  if (s.serverState == CSyncSummary::Server::kNotReached) LogProblem(kGroupWiseNotReachedLine);
  if (m_ChangesWaiting > 0) LogProblem(kChangesWaitLine);
  return true;
}

void CGwiseConduitMonitor::LoadConduitName(char* buffer, int size) {
  // The text goes through CopyBounded, so a name longer than the buffer is cut and still
  // terminated.
  CopyBounded(buffer, size, LoadText(IDS_DATEBOOK_NAME, size));
}
