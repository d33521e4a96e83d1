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
//     desktop's, but for the category, which GroupWise does not carry.
//   - A desktop record marked modified that is as the last HotSync left it
//     (its backup copy) only waits to send what that HotSync's write-back
//     stored (a new identifier, a whole note): a change the handheld made
//     meanwhile is no conflict, it is taken and the identifier kept.
//   - Changed on both sides: the framework keeps both versions (the
//     desktop's goes to the handheld as new, the handheld's joins the
//     desktop). The desktop's version keeps the identifier, since it is the
//     task as GroupWise has it; the handheld's loses it and goes to GroupWise
//     as a new task, so the two never compete for one task.
//
//   - A slow HotSync with a handheld new to this desktop (it last synced
//     with another one, or never) proves nothing by a record it does not
//     hold: the desktop's record ids may be another handheld's. A desktop
//     record that stands for a GroupWise task and is still waiting to be
//     seen (pending) then goes to the handheld as new instead of being
//     taken for a handheld deletion, which the write-back would send on to
//     GroupWise.
//
// When the handheld overwrites the desktop, the extraction has already
// landed GroupWise's tasks in the (otherwise empty) desktop table, and the
// framework's pass appends every handheld record after them. Each task is
// then settled once (SettleLandedTasks):
//   - a handheld record that carries the task's identifier is the task: the
//     landed record goes, the handheld's stays (keeping what the handheld
//     could not hold of it);
//   - a task the handheld held at the last HotSync (the backup file, when
//     this handheld last synced here) and no longer holds was deleted or
//     archived there: the landed record goes, and the write-back deletes
//     the task when AutoDelete allows;
//   - a task the handheld never held goes to the handheld now, as the next
//     HotSync would send it.
// A handheld record whose note lost its identifier takes back the one its
// record id had in the backup (or in the identifier journal) of this
// handheld. So the desktop ends holding each task once, as many records as
// the handheld.
#include <map>
#include <set>
#include <unordered_map>

#include "framework/FrameworkCodes.h"
#include "gwsync/IdJournal.h"
#include "platform/palm/table/BaseTable.h"
#include "tasklink/GwiseConduitMonitor.h"
#include "tasklink/NoteIdentifier.h"

namespace {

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
  TraceLog("Same task on the handheld: " + DescriptionOf(twin), kTraceStep);
  if (h.IsArchived() || StatusOf(h) == fldStatusUPDATE) {
    // The handheld's archive or change decides, as for any twin.
    twin.SetStatus(fldStatusNONE);
    return CConduitMonitor::DecideRecord(h, twin, b);
  }
  // GroupWise carries no category: the twin takes the handheld's.
  int category = 0;
  if (h.GetCategoryId(category) == 0) twin.SetCategoryId(category);
  twin.SetStatus(twin.IsRecordEqual(h) ? fldStatusNONE : fldStatusUPDATE);
  return 0;
}

LONG CGwiseConduitMonitor::FirstWaitingTwin(CToDoTable& local, const std::string& identifier) {
  IdentifierIndex& index = m_WaitingByIdentifier;
  if (index.table != &local) {
    index.records.clear();
    for (LONG row = 0; row < local.GetRecordCount(); ++row) {
      auto record = std::make_unique<CTaskRecord>(local);
      if (local.GetRecordAt(row, *record) != 0) break;
      std::string own = IdentifierOf(*record);
      if (!own.empty()) index.records[std::move(own)].push_back(std::move(record));
    }
    index.table = &local;
  }
  const auto it = index.records.find(identifier);
  if (it == index.records.end()) return -1;
  LONG first = -1;
  for (const auto& record : it->second) {
    if (record->GetTable() != &local || !record->IsBound()) continue;
    if (StatusOf(*record) != fldStatusADD || record->IsArchived() || IdentifierOf(*record) != identifier)
      continue;
    if (first < 0 || record->GetRow() < first) first = record->GetRow();
  }
  return first;
}

std::optional<std::string> CGwiseConduitMonitor::TwinKey(CBaseRecord& record, bool) {
  const auto* task = dynamic_cast<CTaskRecord*>(&record);
  if (task == nullptr) return std::nullopt;
  return task->TwinKey();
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
    TraceLog("Record id of another handheld: " + DescriptionOf(*p), kTraceStep);
    p->SetRecordId(0);
    found = false;
  }
  if (!found && !identifier.empty()) {
    CTaskRecord twin(*local);
    const LONG row = FirstWaitingTwin(*local, identifier);
    if (row >= 0 && local->GetRecordAt(row, twin) == 0) return TakeTwin(*h, twin, b);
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
      TraceLog("Kept on both sides, a new task: " + DescriptionOf(copy), kTraceStep);
    }
  }
  return result;
}

LONG CGwiseConduitMonitor::CopyRecordsHHtoPC() {
  const LONG landed = m_LocRealTable ? m_LocRealTable->GetRecordCount() : 0;
  const LONG result = CConduitMonitor::CopyRecordsHHtoPC();
  if (result != 0 || landed == 0) return result;
  return SettleLandedTasks(landed);
}

LONG CGwiseConduitMonitor::SettleLandedTasks(LONG landed) {
  auto* local = dynamic_cast<CToDoTable*>(m_LocRealTable.get());
  if (local == nullptr) return 0;

  // What this handheld's records were at its last HotSync here.
  std::unordered_map<DWORD, std::string> before;
  if (FirstSyncIndicator() == 0) {
    CToDoTable backup;
    if (backup.OpenFrom(BackupFilePath().c_str(), 0) == 0) {
      CTaskRecord r(backup);
      for (LONG row = 0; backup.GetRecordAt(row, r) == 0; ++row) {
        const std::string identifier = IdentifierOf(r);
        if (IdOf(r) != 0 && !identifier.empty()) before[IdOf(r)] = identifier;
      }
    }
    for (const auto& [recordId, identifier] : gwsync::ReadIdJournal(IdJournalPath()))
      before[recordId] = identifier;
  }

  // The handheld's records: the rows after the landed ones.
  std::map<std::string, LONG> byIdentifier;
  std::set<DWORD> onHandheld;
  CTaskRecord r(*local);
  for (LONG row = landed; local->GetRecordAt(row, r) == 0; ++row) {
    onHandheld.insert(IdOf(r));
    std::string identifier = IdentifierOf(r);
    if (identifier.empty()) {
      const auto known = before.find(IdOf(r));
      if (known == before.end()) continue;
      identifier = known->second;
      StoreIDinNote(r, identifier);  // marked modified: the handheld gets it back
    }
    byIdentifier.emplace(identifier, row);
  }
  std::set<std::string> heldBefore;
  for (const auto& [recordId, identifier] : before)
    if (!onHandheld.count(recordId)) heldBefore.insert(identifier);

  LONG result = 0;
  CTaskRecord task(*local);
  for (LONG row = 0; row < landed && result == 0; ++row) {
    if (local->GetRecordAt(row, task) != 0) break;
    const std::string identifier = IdentifierOf(task);
    if (const auto same = byIdentifier.find(identifier); !identifier.empty() && same != byIdentifier.end()) {
      if (local->GetRecordAt(same->second, r) == 0) r.TakeBackHeldValues(task);
      task.SetStatus(fldStatusDELETE);
    } else if (heldBefore.count(identifier)) {
      TraceLog("Deleted on the handheld: " + DescriptionOf(task), kTraceStep);
      task.SetStatus(fldStatusDELETE);
    } else {
      task.SetStatus(fldStatusNONE);
      result = AddRemoteRecord(task);
      if (result != 0) {
        task.SetStatus(fldStatusADD);
        LogCopyToHHFailed(task);
      }
    }
  }
  local->PurgeDeletedRecords();
  // A record that could not be written is kept for the next HotSync; only a
  // lost connection stops the HotSync.
  return ::IsCommsError(result) ? result : 0;
}

LONG CGwiseConduitMonitor::SendChangesToHH(CBaseRecord& p) {
  auto* local = dynamic_cast<CToDoTable*>(m_LocRealTable.get());
  if (local != nullptr && SyncType() == SYNC_TYPE_SLOW && FirstSyncIndicator() != 0) {
    CTaskRecord r(*local);
    for (LONG row = 0; local->GetRecordAt(row, r) == 0; ++row) {
      if (!r.IsPending() || r.IsArchived() || IdentifierOf(r).empty()) continue;
      TraceLog("Not on a handheld new here: sent to it " + DescriptionOf(r), kTraceStep);
      r.SetRecordId(0);
      r.SetStatus(fldStatusADD);
    }
  }
  return CConduitMonitor::SendChangesToHH(p);
}
