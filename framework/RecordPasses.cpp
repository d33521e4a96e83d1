// The four record passes, the per-record rule, the send step and the record
// operations they share.
#include <algorithm>
#include <cstring>
#include <new>
#include <set>

#include "framework/ConduitMonitor.h"
#include "framework/TwinIndex.h"
#include "platform/palm/table/BaseRecord.h"
#include "platform/palm/table/BaseTable.h"

// ---- record operations -------------------------------------------------------

LONG CConduitMonitor::ClearStatusAddRecord(CBaseRecord& record, CBaseTable& table) {
  record.SetStatus(fldStatusNONE);
  record.SetArchiveBit(FALSE);
  if (AddRecord(record, table) != 0) {
    LogCopyToPCFailed(record);
    return FWERR_ADD_LOCAL_RECORD;
  }
  return 0;
}

LONG CConduitMonitor::AddRecord(CBaseRecord& record, CBaseTable& table) {
  std::unique_ptr<CBaseRecord> copy;
  if (LONG result = CreateRecord(copy, table, 0)) return result;
  if (!copy || table.AppendDuplicateRecord(record, *copy, 1) != 0) return FWERR_ADD_LOCAL_RECORD;
  return 0;
}

LONG CConduitMonitor::CopyRemoteRecord(CBaseRecord& record, bool asNew) {
  const LONG noBuffer = asNew ? FWERR_ADD_REMOTE_BUFFER : FWERR_CHANGE_REMOTE_BUFFER;
  RawRecordInfo raw;
  std::vector<BYTE> buffer;
  if (PrepareRawRecord(raw, buffer) != 0) return noBuffer;
  if (!m_pConverter || m_pConverter->Pack(record, raw) != 0) return FWERR_PACK;
  // The framework, not the packer, decides which handheld record is written.
  raw.handle = m_DbHandle;
  raw.recordId = asNew ? 0 : record.RecordId();
  LONG result = SyncWriteRec(raw);
  if (result == SYNCERR_NOT_FOUND && !asNew) {
    // The handheld twin is gone (deleted and purged there): the desktop's
    // version goes back as a new record rather than being lost.
    raw.recordId = 0;
    result = SyncWriteRec(raw);
    asNew = true;
  }
  if (result == 0 && asNew) record.SetRecordId(raw.recordId);
  if (result == 0) ++(asNew ? m_Summary.handheld.added : m_Summary.handheld.changed);
  return result;
}

LONG CConduitMonitor::AddRemoteRecord(CBaseRecord& record) { return CopyRemoteRecord(record, true); }

LONG CConduitMonitor::ChangeRemoteRecord(CBaseRecord& record) {
  return CopyRemoteRecord(record, false);
}

// ---- hooks of the passes ------------------------------------------------------

void CConduitMonitor::OnPassStep(Pass) {}

LONG CConduitMonitor::PrepareReadRecord(RawRecordInfo& raw, std::vector<BYTE>& buffer) const {
  return PrepareRawRecord(raw, buffer);
}

LONG CConduitMonitor::AcceptUnpack(Pass, LONG unpacked, CBaseRecord&) {
  return unpacked == 0 ? 0 : FWERR_UNPACK;
}

LONG CConduitMonitor::DecideRecord(CBaseRecord& h, CBaseRecord& p, CBaseRecord& b) {
  return SynchronizeRecord(h, p, b);
}

bool CConduitMonitor::IsSameRecord(CBaseRecord& h, CBaseRecord& other) {
  return h.IsRecordEqual(other) != FALSE;
}

LONG CConduitMonitor::TakeRemoteContent(CBaseRecord& p, CBaseRecord& h) { return p.CopyFields(h); }

bool CConduitMonitor::AdoptAsTwin(CBaseRecord& p, CBaseRecord& h) { return p.IsRecordEqual(h) != FALSE; }

void CConduitMonitor::OnDuplicatedOnBoth(CBaseRecord&, LONG) {}

// ---- passes --------------------------------------------------------------------

// The handheld record h of a pass: a record of the remote table bound to one
// blank row that every read overwrites.
static LONG PrepareRemoteRecord(CConduitMonitor& monitor, CBaseTable* remote,
                                std::unique_ptr<CBaseRecord>& h) {
  if (!remote) return FWERR_REMOTE_TABLE;
  if (LONG result = monitor.CreateRecord(h, *remote, 0)) return result;
  if (!h || remote->AppendBlankRecord(*h) != 0) return FWERR_REMOTE_TABLE;
  return 0;
}

// The three records of a pass that compares: the handheld's (as above), one
// of the desktop table and one of the backup table.
static LONG PreparePassRecords(CConduitMonitor& monitor, CBaseTable* remote, CBaseTable* local,
                               CBaseTable* backup, std::unique_ptr<CBaseRecord>& h,
                               std::unique_ptr<CBaseRecord>& p, std::unique_ptr<CBaseRecord>& b) {
  if (LONG result = PrepareRemoteRecord(monitor, remote, h)) return result;
  if (!local || !backup) return FWERR_LOCAL_TABLE;
  if (LONG result = monitor.CreateRecord(p, *local, 0)) return result;
  if (LONG result = monitor.CreateRecord(b, *backup, 0)) return result;
  if (!p || !b) return FRAMEWORK_NOT_SUPPLIED;
  return 0;
}

LONG CConduitMonitor::WalkRemoteRecords(Pass pass, bool byIndex, CBaseRecord& h,
                                        const std::function<LONG(CBaseRecord&)>& visit,
                                        bool& readFailed) {
  readFailed = false;
  std::vector<BYTE> buffer;
  for (DWORD index = 0;; ++index) {
    OnPassStep(pass);
    RawRecordInfo raw;
    if (LONG prepared = PrepareReadRecord(raw, buffer)) return prepared;
    LONG read = 0;
    if (!byIndex) {
      read = SyncReadNextModifiedRec(raw);
    } else if (index > 0xFFFF) {  // a handheld database holds at most 65535 records
      read = SYNCERR_NOT_FOUND;
    } else {
      raw.index = WORD(index);
      read = SyncReadRecordByIndex(raw);
    }
    if (read != 0) {
      readFailed = true;
      return read;
    }
    const LONG unpacked = m_pConverter ? m_pConverter->Unpack(h, raw) : FRAMEWORK_NOT_SUPPLIED;
    // The next read gets the buffer zero again: only what this one wrote.
    std::memset(buffer.data(), 0, std::min<std::size_t>(raw.recordSize, buffer.size()));
    if (LONG accepted = AcceptUnpack(pass, unpacked, h)) return accepted;
    if (LONG result = visit(h)) return result;
  }
}

LONG CConduitMonitor::CopyRecordsHHtoPC() {
  std::unique_ptr<CBaseRecord> h;
  if (LONG result = PrepareRemoteRecord(*this, m_RemoteTable.get(), h)) return result;
  if (!m_LocRealTable || !m_LocArchTable) return FWERR_LOCAL_TABLE;

  bool readFailed = false;
  const LONG result = WalkRemoteRecords(Pass::HHtoPC, true, *h, [&](CBaseRecord& r) -> LONG {
    if (r.IsArchived()) return ClearStatusAddRecord(r, *m_LocArchTable);
    if (r.IsDeleted()) return 0;
    const LONG added = ClearStatusAddRecord(r, *m_LocRealTable);
    if (added == 0) {
      ++m_Summary.desktop.added;
      OnLocalRecordAdded(r, m_LocRealTable->GetRecordCount() - 1);
    }
    return added;
  }, readFailed);
  if (result != SYNCERR_NOT_FOUND) {
    LogReadNextFailed();
    return result;
  }
  if (SyncPurgeDeletedRecs(m_DbHandle) != 0) LogPurgeHHFailed();
  return 0;
}

LONG CConduitMonitor::CopyRecordsPCtoHH() {
  if (!m_LocRealTable || !m_LocArchTable) return FWERR_LOCAL_TABLE;
  std::unique_ptr<CBaseRecord> p;
  if (LONG result = CreateRecord(p, *m_LocRealTable, 0)) return result;
  if (!p) return FRAMEWORK_NOT_SUPPLIED;

  // The desktop's records replace the handheld's one by one: each is
  // written over its handheld twin (or as a new record), and only then do
  // the handheld's other records go. A HotSync cut anywhere on the way
  // leaves every record in its old or its new form, never none (emptying
  // the handheld first lost what a cut kept from being written back).
  std::set<DWORD> before;
  {
    std::vector<BYTE> buffer;
    for (DWORD index = 0; index <= 0xFFFF; ++index) {
      RawRecordInfo raw;
      if (LONG prepared = PrepareReadRecord(raw, buffer)) return prepared;
      raw.index = WORD(index);
      const LONG read = SyncReadRecordByIndex(raw);
      if (read == SYNCERR_NOT_FOUND) break;
      // A lost connection stays what it is, so the driver stops talking to
      // the handheld; any other failure is the pass's own code.
      if (read != 0) return ::IsCommsError(read) ? read : FWERR_PURGE_REMOTE;
      before.insert(DWORD{raw.recordId});  // a copy: the field is packed
    }
  }
  std::set<DWORD> kept;
  LONG result = 0;
  const LONG count = m_LocRealTable->GetRecordCount();
  for (LONG row = 0; row < count && result == 0; ++row) {
    OnPassStep(Pass::PCtoHH);
    if (m_LocRealTable->GetRecordAt(row, *p) != 0) break;
    if (p->IsArchived()) {
      result = ClearStatusAddRecord(*p, *m_LocArchTable);
      p->SetStatus(fldStatusDELETE);
    } else if (!p->IsDeleted()) {
      p->SetStatus(fldStatusNONE);
      const DWORD id = p->RecordId();
      const bool twin = id != 0 && before.count(id) != 0 && kept.count(id) == 0;
      result = twin ? ChangeRemoteRecord(*p) : AddRemoteRecord(*p);
      if (result != 0) LogCopyToHHFailed(*p);
      else
        kept.insert(p->RecordId());
    }
  }
  for (auto it = before.begin(); it != before.end() && result == 0; ++it) {
    if (kept.count(*it) != 0) continue;
    RawRecordInfo raw;
    std::memset(&raw, 0, sizeof raw);
    raw.handle = m_DbHandle;
    raw.recordId = *it;
    const LONG deleted = SyncDeleteRec(raw);
    if (deleted != 0 && deleted != SYNCERR_NOT_FOUND)
      result = ::IsCommsError(deleted) ? deleted : FWERR_PURGE_REMOTE;
  }
  if (result == 0) {
    if (const LONG purged = SyncPurgeDeletedRecs(m_DbHandle))
      result = ::IsCommsError(purged) ? purged : FWERR_PURGE_REMOTE;
  }
  if (result == 0) result = m_LocRealTable->PurgeDeletedRecords();
  return result;
}

LONG CConduitMonitor::FastSyncRecords() {
  std::unique_ptr<CBaseRecord> h, p, b;
  if (LONG result =
          PreparePassRecords(*this, m_RemoteTable.get(), m_LocRealTable.get(), m_BackupTable.get(), h, p, b))
    return result;

  bool readFailed = false;
  LONG result = WalkRemoteRecords(Pass::Fast, false, *h,
                                  [&](CBaseRecord& r) { return DecideRecord(r, *p, *b); }, readFailed);
  if (readFailed) {
    if (result == SYNCERR_NOT_FOUND)
      result = 0;
    else
      LogReadNextFailed();
  }
  if (result != 0) return result;
  std::unique_ptr<CBaseRecord> cursor;
  if (LONG made = CreateRecord(cursor, *m_LocRealTable, 0)) return made;
  if (!cursor) return FRAMEWORK_NOT_SUPPLIED;
  return SendChangesToHH(*cursor);
}

LONG CConduitMonitor::SlowSyncRecords() {
  Backup();  // none: empty backup

  std::unique_ptr<CBaseRecord> h, p, b;
  if (LONG result =
          PreparePassRecords(*this, m_RemoteTable.get(), m_LocRealTable.get(), m_BackupTable.get(), h, p, b))
    return result;

  // Every unchanged desktop record waits to be seen on the handheld.
  const LONG count = m_LocRealTable->GetRecordCount();
  for (LONG row = 0; row < count; ++row) {
    if (m_LocRealTable->GetRecordAt(row, *p) != 0) break;
    if (!p->IsArchived() && p->Status() == fldStatusNONE) p->SetStatus(fldStatusPENDING);
  }

  bool readFailed = false;
  const LONG result = WalkRemoteRecords(Pass::Slow, true, *h,
                                        [&](CBaseRecord& r) { return DecideRecord(r, *p, *b); }, readFailed);
  if (result != SYNCERR_NOT_FOUND) {
    LogReadNextFailed();
    return result;
  }
  std::unique_ptr<CBaseRecord> cursor;
  if (LONG made = CreateRecord(cursor, *m_LocRealTable, 0)) return made;
  if (!cursor) return FRAMEWORK_NOT_SUPPLIED;
  return SendChangesToHH(*cursor);
}

// ---- the per-record rule ---------------------------------------------------------

CBaseTable* CConduitMonitor::Backup() {
  if (m_BackupTable && !m_BackupRead) {
    m_BackupRead = true;
    m_BackupTable->OpenFrom(BackupFilePath().c_str(), 0);
  }
  return m_BackupTable.get();
}

bool CConduitMonitor::MarkedWithoutChange(CBaseRecord& h, CBaseRecord& b) {
  CBaseTable* backup = Backup();
  if (!backup) return false;
  if (backup->GetRecordCount() > 0 && backup->SortByRecordId() != 0) return false;
  return backup->FindRecordById(h.RecordId(), b) == 0 && IsSameRecord(h, b);
}

std::optional<std::string> CConduitMonitor::TwinKey(CBaseRecord&, bool) { return std::nullopt; }

bool CConduitMonitor::HandheldLacks(DWORD id) {
  RawRecordInfo raw;
  std::vector<BYTE> buffer;
  if (PrepareReadRecord(raw, buffer) != 0) return false;
  raw.recordId = id;
  return SyncReadRecordById(raw) == SYNCERR_NOT_FOUND;
}

bool CConduitMonitor::AdoptUnsentTwin(CBaseRecord& h, CBaseRecord& p) {
  // A desktop record still to be written under an id the handheld no longer
  // holds (its twin was purged) goes to the handheld as new, as one without
  // an id does: a cut HotSync may have left it there already. And a handheld
  // that last synced elsewhere may hold an unchanged record of this desktop
  // under another id (another desktop wrote it there anew): not yet seen
  // under its own id, which the handheld lacks, it is that record, not one
  // to delete beside a new one.
  // (So is one the conduit marked deleted before the pass, its item gone
  // from GroupWise's window: the handheld's copy is then deleted with it.)
  const bool renumbered = FirstSyncIndicator() != 0;
  const auto waitsWithId = [renumbered](CBaseRecord& r) {
    const int status = r.Status();
    if (r.IsArchived()) return false;
    return status == fldStatusADD || status == fldStatusUPDATE ||
           (renumbered && (status == fldStatusPENDING || status == fldStatusDELETE));
  };
  auto adopt = [&](LONG row) {
    if (m_LocRealTable->GetRecordAt(row, p) != 0 || p.IsArchived()) return false;
    if (const DWORD id = p.RecordId();
        id == 0 ? p.Status() != fldStatusADD : !waitsWithId(p) || !HandheldLacks(id))
      return false;
    const bool deleted = p.IsDeleted() != FALSE;
    if (!AdoptAsTwin(p, h)) return false;
    p.SetRecordId(h.RecordId());
    p.SetStatus(deleted ? fldStatusDELETE : fldStatusNONE);
    return true;
  };
  const std::optional<std::string> key = TwinKey(h, true);
  auto withIds = [&] {
    if (!m_TwinsWithIds) {
      m_TwinsWithIds = std::make_unique<CTwinIndex>();
      m_TwinsWithIds->BuildWithIds(
          *m_LocRealTable,
          [this](CBaseTable& table) {
            std::unique_ptr<CBaseRecord> record;
            CreateRecord(record, table, 0);
            return record;
          },
          [this](CBaseRecord& record) { return TwinKey(record, false).value_or(std::string()); },
          waitsWithId);
    }
    for (LONG row : m_TwinsWithIds->Candidates(key.value_or(std::string()))) {
      if (adopt(row)) return true;
    }
    return false;
  };
  if (!key) {
    // Sorted by id, the records without one come first.
    for (LONG row = 0; m_LocRealTable->GetRecordAt(row, p) == 0 && p.RecordId() == 0; ++row) {
      if (adopt(row)) return true;
    }
    return withIds();
  }
  if (!m_TwinIndex) m_TwinIndex = std::make_unique<CTwinIndex>();
  if (!m_TwinIndex->Covers(*m_LocRealTable)) {
    m_TwinIndex->Build(
        *m_LocRealTable,
        [this](CBaseTable& table) {
          std::unique_ptr<CBaseRecord> record;
          CreateRecord(record, table, 0);
          return record;
        },
        [this](CBaseRecord& record) { return TwinKey(record, false).value_or(std::string()); });
  }
  for (LONG row : m_TwinIndex->Candidates(*key)) {
    if (adopt(row)) return true;
  }
  return withIds();
}

LONG CConduitMonitor::SynchronizeRecord(CBaseRecord& h, CBaseRecord& p, CBaseRecord& b) {
  if (!m_LocRealTable || !m_LocArchTable) return FWERR_LOCAL_TABLE;
  // The table remembers its order: these sorts cost nothing when the table is
  // already sorted by id, and one insertion after a single append.
  if (m_LocRealTable->GetRecordCount() > 0) {
    if (LONG result = m_LocRealTable->SortByRecordId()) return result;
  }
  if (m_BackupTable && m_BackupTable->GetRecordCount() > 0) {
    if (LONG result = m_BackupTable->SortByRecordId()) return result;
  }

  const DWORD id = h.RecordId();
  // A handheld record that is not the one saved in the backup has changed.
  auto backupCheck = [&] {
    const bool found = m_BackupTable && m_BackupTable->FindRecordById(id, b) == 0;
    if (!found || !IsSameRecord(h, b)) h.SetStatus(fldStatusUPDATE);
  };
  const bool found = m_LocRealTable->FindRecordById(id, p) == 0;
  LONG result = 0;

  if (h.IsArchived()) {
    if (!found) return ClearStatusAddRecord(h, *m_LocArchTable);
    if (!p.IsModified()) {
      result = ClearStatusAddRecord(h, *m_LocArchTable);
      p.SetStatus(fldStatusPENDING);
      p.SetArchiveBit(FALSE);
      return result;
    }
    if (SyncType() == SYNC_TYPE_SLOW && h.Status() == fldStatusNONE) backupCheck();
    if (!h.IsModified()) {
      LogModifiedAndDeleted(p);
    } else if (IsSameRecord(h, p)) {
      result = ClearStatusAddRecord(h, *m_LocArchTable);
      p.SetStatus(fldStatusPENDING);
      p.SetArchiveBit(FALSE);
    } else {
      // Changed on both sides: the desktop's version goes to the handheld as
      // a new record, the handheld's (no longer archived) joins the desktop.
      p.SetRecordId(0);
      p.SetStatus(fldStatusADD);
      p.SetArchiveBit(FALSE);
      h.SetStatus(fldStatusUPDATE);
      h.SetArchiveBit(FALSE);
      result = AddRecord(h, *m_LocRealTable);
      if (result != 0) {
        LogCopyToPCFailed(h);
      } else {
        ++m_Summary.desktop.added;
        OnDuplicatedOnBoth(p, m_LocRealTable->GetRecordCount() - 1);
      }
      LogModifiedOnBothArchive(h);
    }
    return result;
  }

  if (h.IsDeleted()) {
    if (!found) return 0;
    if (p.IsArchived()) {
      result = ClearStatusAddRecord(p, *m_LocArchTable);
      p.SetStatus(fldStatusPENDING);
    } else if (p.IsModified()) {
      LogModifiedAndDeleted(p);
    } else {
      p.SetStatus(fldStatusPENDING);
    }
    return result;
  }

  if (!found) {
    // A HotSync cut after a desktop record reached the handheld and before
    // the desktop file recorded the id it got leaves the record on both
    // sides, the desktop's still waiting to be added. In the slow sync that
    // follows, the handheld's copy is recognised and its id taken, instead
    // of keeping both and sending the record once more.
    // A handheld that never synced is no exception: the records a first
    // HotSync cut short had sent are its only copies of them.
    if (SyncType() == SYNC_TYPE_SLOW && AdoptUnsentTwin(h, p)) return 0;
    result = ClearStatusAddRecord(h, *m_LocRealTable);
    if (result == 0) {
      ++m_Summary.desktop.added;
      OnLocalRecordAdded(h, m_LocRealTable->GetRecordCount() - 1);
    }
    return result;
  }
  if (SyncType() == SYNC_TYPE_SLOW && FirstSyncIndicator() != 0 && p.IsModified() && !p.IsDeleted() &&
      !p.IsArchived() && !IsSameRecord(h, p)) {
    // The handheld last synced elsewhere, and its record under this id is
    // not the desktop's changed one but one the desktop is still to send:
    // another desktop kept both versions of a change and paired them anew.
    // The waiting record takes this id; the changed one waits in its place
    // (the handheld may hold it under another id, else it goes as new).
    const LONG row = p.GetRow();
    std::unique_ptr<CBaseRecord> waiting;
    if (row >= 0 && CreateRecord(waiting, *m_LocRealTable, 0) == 0 && waiting &&
        AdoptUnsentTwin(h, *waiting) && m_LocRealTable->GetRecordAt(row, p) == 0) {
      p.SetRecordId(0);
      p.SetStatus(fldStatusADD);
      return 0;
    }
  }
  if (h.Status() == fldStatusNONE) backupCheck();

  const int hStatus = h.Status();
  if (hStatus == fldStatusUPDATE && !p.IsModified()) {
    // Marked changed on the handheld without any change: the desktop's
    // deletion stands (only a real change keeps a deleted record).
    if (p.IsDeleted() && !p.IsArchived() && IsSameRecord(h, p)) return 0;
    if (p.IsDeleted() || p.IsArchived()) LogModifiedAndDeleted(h);
    h.SetStatus(fldStatusNONE);
    result = TakeRemoteContent(p, h);
    if (result == 0) ++m_Summary.desktop.changed;
    if (result == 0 && p.GetRow() >= 0) OnLocalRecordChanged(p, p.GetRow());
  } else if (hStatus == fldStatusUPDATE) {
    if (IsSameRecord(h, p)) {
      if (p.IsArchived()) {
        result = ClearStatusAddRecord(p, *m_LocArchTable);
        p.SetStatus(fldStatusDELETE);
      } else if (!p.IsDeleted()) {
        p.SetStatus(fldStatusNONE);
      }
    } else if (MarkedWithoutChange(h, b)) {
      // Marked changed on the handheld, but the handheld holds what the last
      // HotSync left: only the desktop changed it, and its version goes to
      // the handheld (two versions would stand for one change).
    } else {
      p.SetRecordId(0);
      p.SetStatus(fldStatusADD);
      p.SetArchiveBit(FALSE);
      result = ClearStatusAddRecord(h, *m_LocRealTable);
      if (result == 0) {
        ++m_Summary.desktop.added;
        OnLocalRecordAdded(h, m_LocRealTable->GetRecordCount() - 1);
        OnDuplicatedOnBoth(p, m_LocRealTable->GetRecordCount() - 1);
      }
      LogModifiedOnBoth(h);
    }
  } else if (hStatus == fldStatusNONE) {
    if (p.IsArchived()) {
      result = ClearStatusAddRecord(p, *m_LocArchTable);
      p.SetStatus(fldStatusDELETE);
    } else if (p.IsPending()) {
      p.SetStatus(fldStatusNONE);
    }
  }
  return result;
}

// ---- the send step -------------------------------------------------------------------

LONG CConduitMonitor::SendChangesToHH(CBaseRecord& p) {
  if (!m_LocRealTable || !m_LocArchTable) return FWERR_LOCAL_TABLE;
  const LONG count = m_LocRealTable->GetRecordCount();
  if (count > 0 && m_LocRealTable->SortByStatus() != 0) return FWERR_SORT_STATUS;

  auto deleteRemote = [&](DWORD id) -> LONG {
    RawRecordInfo raw;
    std::memset(&raw, 0, sizeof raw);
    raw.handle = m_DbHandle;
    raw.recordId = id;
    const LONG deleted = SyncDeleteRec(raw);
    if (deleted == 0) {
      ++m_Summary.handheld.deleted;
      return 0;
    }
    LogDeleteHHFailed(p);
    return ::IsCommsError(deleted) ? deleted : 0;
  };

  // First group: archived, deleted and pending records leave the handheld.
  LONG result = 0;
  LONG row = 0;
  for (; row < count && result == 0; ++row) {
    if (m_LocRealTable->GetRecordAt(row, p) != 0) break;
    if (p.IsArchived()) {
      // The archive copy comes first; without it the handheld keeps its record.
      if ((result = ClearStatusAddRecord(p, *m_LocArchTable)) != 0) break;
      if (const DWORD id = p.RecordId()) result = deleteRemote(id);
      p.SetStatus(fldStatusDELETE);
    } else if (p.IsDeleted()) {
      if (const DWORD id = p.RecordId()) result = deleteRemote(id);
    } else if (p.IsPending()) {
      // Gone from the handheld (deleted there, or not found in a slow sync).
      p.SetStatus(fldStatusDELETE);
      ++m_Summary.desktop.deleted;
    } else {
      break;
    }
  }

  if (result == 0) {
    result = SyncPurgeDeletedRecs(m_DbHandle);
    if (result != 0) LogPurgeHHFailed();
  }

  // Second group: additions and changes go to the handheld.
  for (; row < count && result == 0; ++row) {
    if (m_LocRealTable->GetRecordAt(row, p) != 0) break;
    const int status = p.Status();
    if (status == fldStatusADD) {
      p.SetStatus(fldStatusNONE);
      result = AddRemoteRecord(p);
      if (result != 0) {
        p.SetStatus(status);
        LogCopyToHHFailed(p);
      } else {
        OnRemoteRecordAdded(p, row);
      }
    } else if (status == fldStatusUPDATE) {
      p.SetStatus(fldStatusNONE);
      const LONG changed = ChangeRemoteRecord(p);
      if (changed != 0) {
        p.SetStatus(status);
        LogModifyHHFailed(p);
        if (!::IsRecoverableError(changed)) result = changed;
      }
    } else {
      break;
    }
  }

  PurgeLocalDeletedRecords();
  return result;
}
