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
//   - Two changes that are one: a desktop record as the last HotSync left
//     it (its backup copy) only waits to send what that HotSync's write-back
//     stored (a new identifier, a whole note), so a handheld change made
//     meanwhile is taken, the identifier kept; and a desktop record that
//     agrees with the handheld's on all GroupWise holds differs only by the
//     handheld's own category, which it takes.
//   - Changed on both sides otherwise: the framework keeps both versions (the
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
#include "platform/palm/table/MaxDate.h"
#include "tasklink/GwiseConduitMonitor.h"
#include "tasklink/NoteIdentifier.h"
#include "tasklink/ToDoConverter.h"

namespace {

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
  twin.SetRecordId(h.RecordId());
  TraceLog("Same task on the handheld: " + DescriptionOf(twin), kTraceStep);
  if (h.IsArchived() || h.Status() == fldStatusUPDATE) {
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
  return FirstWithIdentifier(local, identifier, true);
}

LONG CGwiseConduitMonitor::FirstWithIdentifier(CToDoTable& local, const std::string& identifier,
                                               bool waiting) {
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
    if (record->IsArchived() || IdentifierOf(*record) != identifier) continue;
    if (waiting ? record->Status() != fldStatusADD : record->IsDeleted() != FALSE) continue;
    if (first < 0 || record->GetRow() < first) first = record->GetRow();
  }
  return first;
}

std::optional<std::string> CGwiseConduitMonitor::TwinKey(CBaseRecord& record, bool) {
  const auto* task = dynamic_cast<CTaskRecord*>(&record);
  if (task == nullptr) return std::nullopt;
  return task->TwinKey();
}

LONG CGwiseConduitMonitor::TakeRemoteContent(CBaseRecord& p, CBaseRecord& h) {
  const LONG result = CConduitMonitor::TakeRemoteContent(p, h);
  const auto* desktop = dynamic_cast<CTaskRecord*>(&p);
  const auto* handheld = dynamic_cast<CTaskRecord*>(&h);
  if (result == 0 && desktop != nullptr && handheld != nullptr &&
      IdentifierOf(*desktop) != IdentifierOf(*handheld)) {
    TraceLog("Identifier back to the handheld: " + DescriptionOf(*desktop), kTraceStep);
    p.SetStatus(fldStatusUPDATE);
  }
  return result;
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

  const DWORD id = h->RecordId();
  // A deleted record carries no data: its fields are the last record's.
  const bool hasData = !h->IsDeleted() || h->IsArchived();
  const std::string identifier = hasData ? IdentifierOf(*h) : std::string();
  bool found = local->FindRecordById(id, *p) == 0;

  // A handheld new to this desktop (it last synced with another one) may
  // number its records as another handheld did: a desktop record that
  // carries another identifier (or none where it has one) is not its twin.
  const bool newHere = FirstSyncIndicator() != 0;
  if (newHere && hasData && found && p->Status() != fldStatusADD && IdentifierOf(*p) != identifier) {
    TraceLog("Record id of another handheld: " + DescriptionOf(*p), kTraceStep);
    p->SetRecordId(0);
    found = false;
  }
  if (found && p->Status() == fldStatusADD && !p->IsArchived()) {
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
    // Its task's record the desktop knows under another handheld's id.
    const LONG known = newHere ? FirstWithIdentifier(*local, identifier, false) : -1;
    if (known >= 0 && local->GetRecordAt(known, twin) == 0 && twin.RecordId() != id) {
      TraceLog("Same task on a handheld new here: " + DescriptionOf(twin), kTraceStep);
      twin.SetRecordId(id);
      return CConduitMonitor::DecideRecord(*h, *p, b);
    }
  }

  // Marked changed on both sides since the last HotSync (its backup copy),
  // though the two changes are one.
  if (found && hasData && !h->IsArchived() && p->IsModified() && !p->IsArchived() && Backup()) {
    auto* backup = dynamic_cast<CTaskRecord*>(&b);
    if (backup != nullptr && m_BackupTable->FindRecordById(id, b) == 0 && MergeChangedOnBoth(*h, *p, *backup))
      return 0;
  }
  return CConduitMonitor::DecideRecord(*h, *p, b);
}

namespace {

// A record's values as the handheld holds them, field by field.
struct Held {
  std::string description, note;  // the note's user text
  time_t due = 0;
  bool completed = false, isPrivate = false;
  int priority = 0, category = 0;
};

std::string WithoutCR(const std::string& text) {
  std::string out;
  for (char c : text)
    if (c != '\r') out += c;
  return out;
}

Held HeldOf(const CTaskRecord& r) {
  Held v;
  CString description, note;
  r.GetDescription(description);
  r.GetNote(note);
  std::string d, n;
  CToDoConverter::HandheldTexts(description.str(), note.str(), d, n);
  v.description = d;
  v.note = WithoutCR(tasklink::SplitNote(n).text);
  time_t due = maxDate();
  r.GetDueDate(due);
  v.due = CToDoConverter::HandheldDueDate(due);
  v.completed = r.IsCompleted() != FALSE;
  v.isPrivate = r.IsPrivate() != FALSE;
  r.GetPriority(v.priority);
  r.GetCategoryId(v.category);
  return v;
}

time_t DueOf(const CTaskRecord& r) {
  time_t due = maxDate();
  r.GetDueDate(due);
  return due;
}

}  // namespace

bool CGwiseConduitMonitor::MergeChangedOnBoth(CTaskRecord& h, CTaskRecord& p, const CTaskRecord& b) {
  const Held hh = HeldOf(h), pp = HeldOf(p), bb = HeldOf(b);
  const auto same = [](const Held& x, const Held& y, bool category) {
    return x.description == y.description && x.note == y.note && x.due == y.due &&
           x.completed == y.completed && x.isPrivate == y.isPrivate && x.priority == y.priority &&
           (!category || x.category == y.category);
  };
  CString mine, saved;
  p.GetNote(mine);
  b.GetNote(saved);
  // The handheld removed the due date, which GroupWise cannot take: its
  // date came back to the desktop, the desktop's only change since.
  Held restored = pp;
  restored.due = bb.due;
  const bool dueCameBack = !CToDoConverter::IsNoDueDate(DueOf(p)) && CToDoConverter::IsNoDueDate(DueOf(h)) &&
                           CToDoConverter::IsNoDueDate(DueOf(b)) && mine == saved && same(restored, bb, true);
  if (mine == saved && same(pp, bb, true)) {
    // The desktop changed nothing since the last HotSync; its mark only
    // waits to send what that HotSync's write-back stored.
    p.SetStatus(fldStatusNONE);
    p.CopyFields(h);
  } else if (same(hh, pp, false)) {
    // The two agree on all GroupWise holds; the category is the handheld's.
    p.SetCategoryId(hh.category);
  } else if (dueCameBack) {
    // The handheld changed other fields meanwhile: two changes of different
    // fields are one version, the handheld's with GroupWise's due date.
    const time_t due = DueOf(p);
    p.CopyFields(h);
    p.SetDueDate(due);
  } else {
    return false;
  }
  const bool sent = p.IsRecordEqual(h) && IdentifierOf(p) == IdentifierOf(h);
  p.SetStatus(sent ? fldStatusNONE : fldStatusUPDATE);
  TraceLog("Changed on one side only: " + DescriptionOf(p), kTraceStep);
  return true;
}

void CGwiseConduitMonitor::OnDuplicatedOnBoth(CBaseRecord& desktop, LONG copyRow) {
  // Kept on both sides: the desktop's version keeps the identifier; the
  // handheld's copy loses it and becomes a new task.
  auto* local = dynamic_cast<CToDoTable*>(m_LocRealTable.get());
  auto* p = dynamic_cast<CTaskRecord*>(&desktop);
  if (local == nullptr || p == nullptr) return;
  CTaskRecord copy(*local);
  if (local->GetRecordAt(copyRow, copy) != 0 || IdentifierOf(copy).empty()) return;
  copy.TakeBackHeldValues(*p);
  CString text;
  GetNoteInNote(copy, text);
  copy.SetNote(text);
  copy.SetStatus(fldStatusUPDATE);
  TraceLog("Kept on both sides, a new task: " + DescriptionOf(copy), kTraceStep);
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
        if (r.RecordId() != 0 && !identifier.empty()) before[r.RecordId()] = identifier;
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
    onHandheld.insert(r.RecordId());
    std::string identifier = IdentifierOf(r);
    if (identifier.empty()) {
      const auto known = before.find(r.RecordId());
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
