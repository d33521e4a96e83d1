// The GroupWise mirror: the desktop Date Book table as it stood right after
// the last successful extraction, kept in "<Date Book file>.GWF".
#include "LANTRIX32/GWCommand.h"
#include "datelink/AppointmentCommands.h"
#include "datelink/GwiseCommands.h"
#include "datelink/GwiseConduitMonitor.h"
#include "datelink/GwiseSyncState.h"
#include "framework/FilePaths.h"
#include "framework/FrameworkCodes.h"
#include "gwsync/DamagedFile.h"
#include "gwsync/IdJournal.h"
#include "platform/palm/sync/HotSyncLog.h"

std::string CGwiseConduitMonitor::IdJournalPath() const { return ReplaceExtension(LocalFilePath(), ".GWJ"); }

bool CGwiseConduitMonitor::ApplyIdJournal() {
  if (!m_LocRealTable) return true;
  const gwsync::ConduitIdJournal journal = gwsync::LoadIdJournal(IdJournalPath(), m_TraceLog);
  if (!journal.problem.empty()) {
    LogDesktopFileDamaged(IdJournalPath(), journal.why);
    return false;
  }
  GwState().idIntents = journal.intents;
  if (journal.ids.empty()) return true;
  CGwiseRecord r(*m_LocRealTable);
  for (LONG row = 0; m_LocRealTable->GetRecordAt(row, r) == 0; ++row) {
    const auto it = journal.ids.find(r.RecordId());
    if (it == journal.ids.end()) continue;
    CString current;
    r.GetGroupWiseId(current);
    if (current.str() == it->second) continue;
    TraceLog("GroupWise id from the journal: " + it->second, kTraceStep);
    r.SetGroupWiseId(CString(it->second));
  }
  return true;
}

void CGwiseConduitMonitor::ResolveIdIntents(CGWCommand& command) {
  CGwiseSyncState& state = GwState();
  if (state.idIntents.empty() || !m_LocRealTable) return;
  std::unique_ptr<CRecordIndex> own;
  CRecordIndex& index = IndexFor(*static_cast<CGwiseTable*>(m_LocRealTable.get()), own);
  for (const gwsync::IdIntent& intent : state.idIntents) {
    const CString id(intent.groupWiseId);
    const bool made = SendCommand(
        command, state, FormatCommand("ItemGetText(\"%s\";Subject!)", GWEscapeText(id).GetString()));
    TraceLog((made ? "Made before the cut: " : "Never made: ") + intent.groupWiseId, kTraceStep);
    if (!made) continue;
    const LONG row = index.FirstWithRecordId(intent.recordId);
    CGwiseRecord r(*m_LocRealTable);
    if (row < 0 || m_LocRealTable->GetRecordAt(row, r) != 0) continue;
    r.SetGroupWiseId(id);
    index.Refresh(row);
    if (!intent.replaces.empty() && intent.replaces != intent.groupWiseId)
      SendCommand(command, state, datelink::DeleteCommand(CString(intent.replaces)));
  }
  // Settled: each is its record's now, or was never made. The journal keeps
  // them until the next save.
  state.idIntents.clear();
}

std::string CGwiseConduitMonitor::MirrorFilePath() const {
  return ReplaceExtension(LocalFilePath(), ".GWF");
}

CGwiseSyncState& CGwiseConduitMonitor::GwState() {
  if (!m_GwState) m_GwState = std::make_shared<CGwiseSyncState>();
  return *m_GwState;
}

LONG CGwiseConduitMonitor::LoadMirrorTable() {
  GwState().mirrorIndex.reset();
  m_GroupWiseRealTable = std::make_unique<CGwiseTable>();
  TraceLog("m_GroupWiseRealTable Created", kTraceStep);
  const std::string path = MirrorFilePath();
  const LONG loaded = m_GroupWiseRealTable->OpenFrom(path.c_str(), 0);
  GwState().mirrorMissing = loaded != 0;
  if (loaded != 0 && loaded != TBLERR_NO_SUCH_FILE) {
    TraceLog("Failed to open m_GroupWiseRealTable's File", kTraceStep);
    // Only a picture of the last GroupWise read: a damaged one is kept
    // beside it for the user and made again by the next read. One that
    // cannot be set aside stays, and fails as before.
    const std::string line = gwsync::SetAsideDamagedMirror(path, m_TraceLog);
    if (line.empty()) return FWERR_LOCAL_TABLE;
    m_GroupWiseRealTable = std::make_unique<CGwiseTable>();
    LogHeader();
    AddLogLine(line, LOG_ACTIVITY_TEXT);
  }
  return 0;
}

// The mirror must show exactly what the Date Book file holds: a mirror
// without the file (or the file without the mirror) would make the
// write-back take every difference for a handheld change. So the mirror is
// written only after the Date Book file, and when either write fails the
// write-back of this HotSync sends nothing.
void CGwiseConduitMonitor::SaveExtractedTables() {
  CGwiseSyncState& state = GwState();
  const std::string path = LocalFilePath();
  // Bound records and indexes do not survive the reload below.
  state.localIndex.reset();
  // A Date Book file that could not be read is left as it is: the table in
  // memory does not hold what it holds.
  {
    CGwiseTable probe;
    const LONG readable = probe.OpenFrom(path.c_str(), 0);
    if (readable != 0 && readable != TBLERR_NO_SUCH_FILE) {
      TraceLog("Failed to open " + path, kTraceStep);
      state.mirrorStale = true;
      return;
    }
  }
  if (m_LocRealTable->SaveTo(path.c_str()) != 0) {
    TraceLog("Failed to save " + path, kTraceStep);
    state.mirrorStale = true;
    return;
  }
  gwsync::SettleIdJournal(IdJournalPath(), state.idIntents);  // the file holds the ids now
  // The mirror is what GroupWise holds: a handheld change it has not had
  // yet shows GroupWise's values there (the table is read again below).
  for (const auto& [row, values] : state.unsent) {
    CGwiseRecord r(*m_LocRealTable);
    if (m_LocRealTable->GetRecordAt(row, r) != 0) continue;
    // As GroupWise's times land: a span of days as whole days.
    const time_t begin = TimeFromText(values.begin), end = TimeFromText(values.end);
    time_t start = 0, finish = 0;
    if (LandedSpan(begin, end, start, finish)) r.SetRepDaily(CDayName(1, 1, static_cast<LONG>(end), 0));
    r.SetStartTime(start);
    r.SetEndTime(finish);
    r.SetDescription(values.subject);
    r.SetNote(values.note);
    r.SetPrivate(values.isPrivate);
  }
  for (const LONG row : state.leftBehind) {
    CGwiseRecord from(*m_GroupWiseRealTable), copy(*m_LocRealTable);
    if (m_GroupWiseRealTable->GetRecordAt(row, from) == 0) m_LocRealTable->AppendDuplicateRecord(from, copy, 1);
  }
  if (m_LocRealTable->SaveTo(MirrorFilePath().c_str()) != 0) {
    TraceLog("Failed to save " + MirrorFilePath(), kTraceStep);
    state.mirrorStale = true;
  }
  m_LocRealTable->OpenFrom(path.c_str(), 0);
}
