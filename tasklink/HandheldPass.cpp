// HandheldPass: the to-do conduit's rules for the handheld record pass,
// added to the framework's (DecideRecord for the fast and slow passes).
//
// A To Do item is tied to its GroupWise task by the identifier in its note,
// never by a record id alone, so the framework's record-id rule is narrowed
// where a record id cannot tell:
//   - A desktop record still waiting to be added to the handheld (status
//     added) has no twin there yet. Its record id, when it has one, is the id
//     another handheld gave it (a first sync of a new handheld keeps the
//     desktop's ids): the handheld record with that id is its twin only when
//     it carries the same identifier (or, neither carrying one, the same
//     content). Otherwise the desktop record loses the id and goes to the
//     handheld as new, and the handheld's record joins the desktop as its own.
//   - A handheld record that has no twin by id but carries an identifier is
//     the twin of the desktop record waiting to be added with the same
//     identifier (a task landed from GroupWise that an earlier, cut HotSync
//     or another desktop already put on the handheld). A record the handheld
//     changed gives its content to the twin; an unchanged one takes the
//     desktop's.
//   - A desktop record marked modified that is as the last HotSync left it
//     (its backup copy) only waits to send what that HotSync's write-back
//     stored (a new identifier, a whole note): a change the handheld made
//     meanwhile is no conflict, it is taken and the identifier kept.
//   - Changed on both sides: the framework keeps both versions (the
//     desktop's goes to the handheld as new, the handheld's joins the
//     desktop). The desktop's version keeps the identifier, since it is the
//     task as GroupWise has it; the handheld's loses it and goes to GroupWise
//     as a new task, so the two never compete for one task.
#include "framework/FrameworkCodes.h"
#include "platform/palm/table/BaseTable.h"
#include "tasklink/GwiseConduitMonitor.h"
#include "tasklink/NoteIdentifier.h"

namespace {

constexpr LONG kStepLevel = 9;

int StatusOf(const CBaseRecord& record) {
  int status = fldStatusNONE;
  record.GetStatus(status);
  return status;
}

DWORD IdOf(const CBaseRecord& record) {
  DWORD id = 0;
  record.GetRecordId(id);
  return id;
}

// The identifier a record's note carries ("" when none).
std::string IdentifierOf(const CTaskRecord& record) {
  CString note;
  record.GetNote(note);
  const tasklink::NoteParts parts = tasklink::SplitNote(note.str());
  return parts.hasId ? parts.id : std::string();
}

std::string DescriptionOf(const CTaskRecord& record) {
  CString text;
  record.GetDescription(text);
  return text.str();
}

}  // namespace

LONG CGwiseConduitMonitor::TakeTwin(CTaskRecord& h, CTaskRecord& twin, CBaseRecord& b) {
  twin.SetRecordId(IdOf(h));
  TraceLog("Same task on the handheld: " + DescriptionOf(twin), kStepLevel);
  if (h.IsArchived() || StatusOf(h) == fldStatusUPDATE) {
    // The handheld's archive or change decides, as for any twin.
    twin.SetStatus(fldStatusNONE);
    return CConduitMonitor::DecideRecord(h, twin, b);
  }
  twin.SetStatus(twin.IsRecordEqual(h) ? fldStatusNONE : fldStatusUPDATE);
  return 0;
}

LONG CGwiseConduitMonitor::DecideRecord(CBaseRecord& hRecord, CBaseRecord& pRecord, CBaseRecord& b) {
  auto* local = dynamic_cast<CToDoTable*>(m_LocRealTable.get());
  auto* h = dynamic_cast<CTaskRecord*>(&hRecord);
  auto* p = dynamic_cast<CTaskRecord*>(&pRecord);
  if (local == nullptr || h == nullptr || p == nullptr)
    return CConduitMonitor::DecideRecord(hRecord, pRecord, b);
  if (local->GetRecordCount() > 0) {
    if (LONG sorted = local->SortByRecordId()) return sorted;
  }

  const DWORD id = IdOf(*h);
  // A deleted record carries no data: its fields are the last record's.
  const bool hasData = !h->IsDeleted() || h->IsArchived();
  const std::string identifier = hasData ? IdentifierOf(*h) : std::string();
  bool found = local->FindRecordById(id, *p) == 0;

  if (found && StatusOf(*p) == fldStatusADD && !p->IsArchived()) {
    const std::string own = IdentifierOf(*p);
    const bool same =
        hasData && (identifier.empty() ? own.empty() && p->IsRecordEqual(*h) : own == identifier);
    if (same) return TakeTwin(*h, *p, b);
    TraceLog("Record id of another handheld: " + DescriptionOf(*p), kStepLevel);
    p->SetRecordId(0);
    found = false;
  }
  if (!found && !identifier.empty()) {
    CTaskRecord twin(*local);
    for (LONG row = 0; local->GetRecordAt(row, twin) == 0; ++row) {
      if (StatusOf(twin) != fldStatusADD || twin.IsArchived() || IdentifierOf(twin) != identifier) continue;
      return TakeTwin(*h, twin, b);
    }
  }

  // The desktop's mark is only what the last write-back stored.
  bool leftOver = false;
  if (found && p->IsModified() && m_BackupTable && !m_BackupLoaded) {
    // The fast pass has not read the backup (the slow pass has).
    m_BackupLoaded = true;
    if (SyncType() == SYNC_TYPE_FAST) m_BackupTable->OpenFrom(BackupFilePath().c_str(), 0);
  }
  if (found && p->IsModified() && m_BackupTable && m_BackupTable->FindRecordById(id, b) == 0) {
    const auto* backup = dynamic_cast<CTaskRecord*>(&b);
    CString mine, saved;
    p->GetNote(mine);
    if (backup != nullptr) backup->GetNote(saved);
    leftOver = backup != nullptr && mine == saved && p->IsRecordEqual(*backup);
    if (leftOver) p->SetStatus(fldStatusNONE);
  }

  const LONG rows = local->GetRecordCount();
  const DWORD desktopId = found ? IdOf(*p) : 0;
  const LONG result = CConduitMonitor::DecideRecord(*h, *p, b);
  if (result != 0 || !found || !p->IsBound()) return result;

  if (leftOver && StatusOf(*p) == fldStatusNONE) p->SetStatus(fldStatusUPDATE);  // still to be sent

  // Kept on both sides: the desktop's version went to id 0, added; the
  // handheld's is the row just appended.
  if (desktopId != 0 && IdOf(*p) == 0 && StatusOf(*p) == fldStatusADD &&
      local->GetRecordCount() == rows + 1) {
    CTaskRecord copy(*local);
    if (local->GetRecordAt(rows, copy) == 0 && !IdentifierOf(copy).empty()) {
      copy.TakeBackHeldValues(*p);
      CString text;
      GetNoteInNote(copy, text);
      copy.SetNote(text);
      copy.SetStatus(fldStatusUPDATE);
      TraceLog("Kept on both sides, a new task: " + DescriptionOf(copy), kStepLevel);
    }
  }
  return result;
}
