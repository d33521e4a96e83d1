// The monitor's lifecycle, the dispatch, and the driver of one
// synchronization: tables, first sync, sort order, save, archives.
#include "framework/ConduitMonitor.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "framework/FilePaths.h"
#include "framework/LogMessages.h"
#include "framework/TwinIndex.h"
#include "platform/palm/sync/HotSyncLog.h"
#include "platform/palm/table/BaseRecord.h"
#include "platform/palm/table/BaseTable.h"
#include "platform/palm/table/Category.h"
#include "platform/win/FileSystem.h"
#include "platform/win/Files.h"
#include "platform/win/Time.h"

CConduitMonitor::CConduitMonitor(PROGRESSFN progress, const SyncProperties& props, HMODULE module)
    : m_Module(module), m_Progress(progress) {
  std::memcpy(&m_SyncProps, &props, sizeof m_SyncProps);
  std::memset(&m_AppInfo, 0, sizeof m_AppInfo);
  std::memset(&m_SysInfo, 0, sizeof m_SysInfo);
  m_ProductId = std::make_unique<BYTE[]>(kProductIdSize);
  m_SysInfo.productIdSize = WORD(kProductIdSize);
  m_SysInfo.productId = m_ProductId.get();
}

CConduitMonitor::~CConduitMonitor() { FreeConduitState(); }

void CConduitMonitor::FreeConduitState() {
  m_TwinIndex.reset();
  m_TwinsWithIds.reset();
  m_pConverter.reset();
  m_LocArchTable.reset();
  m_pLocalCategories = nullptr;
  m_LocRealTable.reset();
  m_ReplacedLocal.reset();
  m_BackupTable.reset();
  m_RemoteTable.reset();
  m_pRemoteCategories.reset();
  m_AppInfoBuffer.reset();
  m_AppInfo.buffer = nullptr;
  m_ProductId.reset();
  m_SysInfo.productId = nullptr;
}

LONG CConduitMonitor::Dispatch() {
  if (LONG result = SyncReadSystemInfo(m_SysInfo)) return result;
  switch (SyncType()) {
    case 0:
    case 1:
    case 2:
    case 3:
      return Synchronize();
    case 4:
    case 7:
      return HandleSyncType4();
    case 5:
      return HandleSyncType5();
    default:
      return FWERR_SYNC_TYPE;
  }
}

// ---- defaults of the slots a conduit is expected to supply -------------------

LONG CConduitMonitor::CreateTable(std::unique_ptr<CBaseTable>&) { return FRAMEWORK_NOT_SUPPLIED; }
LONG CConduitMonitor::CreateRecord(std::unique_ptr<CBaseRecord>&, CBaseTable&, WORD) {
  return FRAMEWORK_NOT_SUPPLIED;
}
LONG CConduitMonitor::OnLocalTablesCreated() { return 0; }
LONG CConduitMonitor::OnLocalRecordAdded(CBaseRecord&, LONG) { return 0; }
LONG CConduitMonitor::OnLocalRecordChanged(CBaseRecord&, LONG) { return 0; }
LONG CConduitMonitor::OnRemoteRecordAdded(CBaseRecord&, LONG) { return 0; }
LONG CConduitMonitor::HandleSyncType4() { return FRAMEWORK_NOT_SUPPLIED; }
LONG CConduitMonitor::HandleSyncType5() { return FRAMEWORK_NOT_SUPPLIED; }
void CConduitMonitor::LogRecordData(CBaseRecord&, char*, int) {}
void CConduitMonitor::LoadConduitName(char*, int) {}
bool CConduitMonitor::CompleteSummary(CSyncSummary&) { return false; }

// ---- helpers -----------------------------------------------------------------

const char* CConduitMonitor::RemoteDbName() const {
  const char* name = m_SyncProps.remoteNames[0];
  return name != nullptr ? name : "";
}

std::string CConduitMonitor::SyncDirectory() const {
  return std::string(m_SyncProps.directory, strnlen(m_SyncProps.directory, sizeof m_SyncProps.directory));
}

std::string CConduitMonitor::LocalFilePath() const {
  std::string path = SyncDirectory();
  path.append(m_SyncProps.localName, strnlen(m_SyncProps.localName, sizeof m_SyncProps.localName));
  return path;
}

std::string CConduitMonitor::BackupFilePath() const { return ReplaceExtension(LocalFilePath(), ".bak"); }

LONG CConduitMonitor::LocalCount() {
  return m_LocRealTable ? m_LocRealTable->GetRecordCount() : 0;
}

LONG CConduitMonitor::PrepareRawRecord(RawRecordInfo& raw, std::vector<BYTE>& buffer,
                                       std::size_t size) const {
  std::memset(&raw, 0, sizeof raw);
  raw.handle = m_DbHandle;
  if (m_RecordBufferSize == 0) return FWERR_NO_MEMORY;
  if (size == 0) size = m_RecordBufferSize;
  try {
    if (buffer.size() != size) buffer.assign(size, 0);
  } catch (const std::bad_alloc&) {
    return FWERR_NO_MEMORY;
  }
  raw.buffer = buffer.data();
  raw.bufferSize = static_cast<WORD>(size);
  return 0;
}

// ---- the driver ----------------------------------------------------------------

LONG CConduitMonitor::Synchronize() {
  // The same times are converted again and again in one synchronization.
  const quillet::win::TimeMemory remembered;
  LONG finalStatus = LOG_ACTIVITY_SYNC_OK;
  LONG result = SyncRegisterConduit(m_ConduitHandle);
  if (result != 0) return result;
  WriteLogEntry("", LOG_ACTIVITY_SYNC_START);
  std::memset(&m_AppInfo, 0, sizeof m_AppInfo);
  m_AppInfoBuffer.reset();

  // A fast sync trusts the handheld's marks against this desktop's file;
  // without that file (a desktop folder that never synced), or with a
  // handheld that last synced elsewhere (or never), there is nothing to be
  // fast against, and the slow pass recognises what both sides hold.
  if (SyncType() == SYNC_TYPE_FAST) {
    bool directory = false;
    if (FirstSyncIndicator() != 0 || quillet::win::Files().Exists(LocalFilePath(), directory) != 0)
      m_SyncProps.syncType = SYNC_TYPE_SLOW;
  }
  const LONG syncType = SyncType();
  for (m_PassIndex = 0; m_PassIndex < m_PassCount; ++m_PassIndex) {
    if (result != 0) {
      finalStatus = LOG_ACTIVITY_SYNC_PROBLEMS;
      break;
    }
    result = ObtainRemoteTables();
    if (result == 0) result = ObtainLocalTables();
    if (result == 0) {
      PrepareFirstSync();
      result = ObtainRemoteCategories();
    }
    if (result == 0) {
      if (m_pConverter)
        m_pConverter->CategoryHook(m_AppInfo, m_LocRealTable.get(), syncType, FirstSyncIndicator());
      result = SynchronizeCategories();
    }
    if (result == 0) {
      switch (syncType) {
        case SYNC_TYPE_HH_TO_PC: result = CopyRecordsHHtoPC(); break;
        case SYNC_TYPE_PC_TO_HH: result = CopyRecordsPCtoHH(); break;
        case SYNC_TYPE_FAST: result = FastSyncRecords(); break;
        case SYNC_TYPE_SLOW: result = SlowSyncRecords(); break;
        default: break;
      }
    }

    // Count repair: a fast or slow pass that left the two sides with
    // different counts is redone as a whole copy towards the short side.
    if (result == 0 && (syncType == SYNC_TYPE_FAST || syncType == SYNC_TYPE_SLOW)) {
      const LONG desktop = GetLocalRecordCount();
      WORD handheld = 0;
      result = SyncGetDBRecordCount(m_DbHandle, handheld);
      if (result == 0) {
        if (desktop > LONG(handheld)) {
          result = CopyRecordsPCtoHH();
        } else if (desktop < LONG(handheld)) {
          KeepReplacedRecords();
          m_LocRealTable->PurgeAllRecords();
          result = CopyRecordsHHtoPC();
        }
      }
    }

    if (!::IsCommsError(result)) {
      // Count check. When the count itself cannot be read there is nothing
      // to compare, and no message is written on a made-up count.
      const LONG desktop = GetLocalRecordCount();
      WORD handheld = 0;
      const LONG countResult = m_DbOpen ? SyncGetDBRecordCount(m_DbHandle, handheld) : SYNCERR_BAD_ARG;
      if (result == 0) result = countResult;
      if (countResult == 0) {
        if (desktop < LONG(handheld)) {
          LogRecordsNotCopiedToPC(desktop, handheld);
          finalStatus = LOG_ACTIVITY_SYNC_PROBLEMS;
        } else if (desktop > LONG(handheld)) {
          LogRecordsNotCopiedToHH(desktop, handheld);
          finalStatus = LOG_ACTIVITY_SYNC_PROBLEMS;
        }
      }

      if (!::IsCommsError(result) && ApplyRemoteSortOrder() != 0) LogNotSorted();

      if (result == 0 || ::IsRecoverableError(result)) {
        SetLastError(0);  // the cause of a failure below comes from the file layer
        if (SaveArchives() != 0) LogNotArchived();
        const std::string path = LocalFilePath();
        const std::string backup = BackupFilePath();
        // A desktop file that was not saved, or handheld flags that were not
        // cleared, are failures: the host hears of them through the result
        // as well as through the end entry (an earlier code is kept).
        if (const LONG saved = SaveLocalTables(path.c_str()); saved != 0) {
          finalStatus = LOG_ACTIVITY_SYNC_PROBLEMS;
          if (result == 0) result = saved;
        } else {
          if (const LONG reset = SyncResetSyncFlags(m_DbHandle); reset != 0) {
            finalStatus = LOG_ACTIVITY_SYNC_PROBLEMS;
            LogClearFlagsFailed();
            if (result == 0) result = reset;
          }
          // A backup that already holds the saved file's bytes stays.
          if (!quillet::win::SameFileBytes(path.c_str(), backup.c_str())) {
            DeleteFile(backup.c_str());
            CopyFile(path.c_str(), backup.c_str(), FALSE);
          }
        }
      }

      if (!::IsCommsError(result) && m_DbOpen) {
        SyncCloseDB(m_DbHandle);
        m_DbOpen = false;
      }
    }
  }
  if (result != 0) finalStatus = LOG_ACTIVITY_SYNC_PROBLEMS;
  const bool summarize = CompleteSummary(m_Summary);
  if (m_Summary.HasProblems()) finalStatus = LOG_ACTIVITY_SYNC_PROBLEMS;

  char name[kConduitNameSize] = {};
  LoadConduitName(name, kConduitNameSize);
  name[kConduitNameSize - 1] = '\0';
  WriteLogEntry(name, int(finalStatus));
  if (summarize) WriteLogEntry(SummaryLine(m_Summary).c_str(), LOG_ACTIVITY_TEXT);

  if (!::IsCommsError(result)) SyncUnRegisterConduit(m_ConduitHandle);
  return result;
}

LONG CConduitMonitor::ObtainRemoteTables() {
  const char* name = RemoteDbName();
  LONG result = SyncOpenDB(name, 0, m_DbHandle, SYNC_MODE_READ | SYNC_MODE_WRITE | SYNC_MODE_EXCLUSIVE);
  if (result == SYNCERR_NOT_FOUND && SyncType() != SYNC_TYPE_HH_TO_PC) {
    DbCreateRecord create;
    std::memset(&create, 0, sizeof create);
    create.creator = m_SyncProps.creator;
    create.flags = 0;
    create.cardNo = m_SyncProps.cardNo;
    std::strncpy(create.name, name, sizeof create.name - 1);
    create.type = m_SyncProps.dbType;
    result = SyncCreateDB(create);
    if (result == 0) m_DbHandle = create.handle;
  }
  if (result == 0) {
    m_DbOpen = true;
    std::unique_ptr<CBaseTable> table;
    if (CreateTable(table) != 0 || !table) {
      SyncCloseDB(m_DbHandle);
      m_DbOpen = false;
      return FWERR_REMOTE_TABLE;
    }
    m_RemoteTable = std::move(table);
  }
  return result;
}

LONG CConduitMonitor::ObtainLocalTables() {
  std::unique_ptr<CBaseTable> table;
  if (CreateTable(table) != 0 || !table) return FWERR_LOCAL_TABLE;
  m_LocRealTable = std::move(table);
  m_pLocalCategories = m_LocRealTable->GetCategoryManager();
  if (SyncType() != SYNC_TYPE_HH_TO_PC) {
    const LONG load = m_LocRealTable->OpenFrom(LocalFilePath().c_str(), 0);
    if (load != 0 && load != FW_TABLE_NO_SUCH_FILE) return FWERR_LOCAL_TABLE;
  }
  if (CreateTable(table) != 0 || !table) return FWERR_LOCAL_TABLE;
  m_LocArchTable = std::move(table);
  if (LONG hook = OnLocalTablesCreated()) return hook;
  if (SyncType() == SYNC_TYPE_FAST || SyncType() == SYNC_TYPE_SLOW) {
    if (CreateTable(table) != 0 || !table) return FWERR_LOCAL_TABLE;
    m_BackupTable = std::move(table);
  }
  return 0;
}

LONG CConduitMonitor::SaveLocalTables(const char* path) {
  SetLastError(0);  // the cause of a failure comes from the file layer
  const LONG result = m_LocRealTable ? m_LocRealTable->SaveTo(path) : FWERR_LOCAL_TABLE;
  if (result != 0) LogSaveFailed();
  return result;
}

LONG CConduitMonitor::PurgeLocalDeletedRecords() {
  return m_LocRealTable ? m_LocRealTable->PurgeDeletedRecords() : 0;
}

LONG CConduitMonitor::GetLocalRecordCount() { return LocalCount(); }

void CConduitMonitor::KeepReplacedRecords() {
  m_ReplacedLocal.reset();
  if (!m_LocRealTable || CreateTable(m_ReplacedLocal) != 0 || !m_ReplacedLocal) {
    m_ReplacedLocal.reset();
    return;
  }
  std::unique_ptr<CBaseRecord> record;
  if (CreateRecord(record, *m_LocRealTable, 0) != 0 || !record) return;
  const LONG count = m_LocRealTable->GetRecordCount();
  for (LONG row = 0; row < count; ++row) {
    if (m_LocRealTable->GetRecordAt(row, *record) != 0) break;
    AddRecord(*record, *m_ReplacedLocal);
  }
}

LONG CConduitMonitor::PrepareFirstSync() {
  if (FirstSyncIndicator() != 2 || !m_LocRealTable) return 0;
  // A handheld that never synced numbered its records by itself, whatever
  // its ROM: a desktop id found there names another record, which the
  // per-record rule would overwrite with it (or it with the desktop's). So
  // every desktop record loses its id and goes there as new; one the
  // handheld already holds is recognised by its content in the slow pass.
  CBaseRecord record(*m_LocRealTable, 0);
  const LONG count = m_LocRealTable->GetRecordCount();
  for (LONG row = 0; row < count; ++row) {
    if (m_LocRealTable->GetRecordAt(row, record) != 0) break;
    record.SetRecordId(0);
    if (!record.IsDeleted()) record.SetStatus(fldStatusADD);
  }
  return 0;
}

LONG CConduitMonitor::ApplyRemoteSortOrder() {
  LONG desktop = LocalCount();
  if (desktop <= 0) return 0;
  // The map's buffer size is a 16-bit byte count: at most 16383 entries.
  desktop = std::min<LONG>(desktop, 0xFFFF / 4);
  std::vector<BYTE> buffer;
  try {
    buffer.assign(size_t(desktop) * 4, 0);
  } catch (const std::bad_alloc&) {
    return FWERR_NO_MEMORY;
  }
  PositionMapDescriptor map;
  std::memset(&map, 0, sizeof map);
  map.handle = m_DbHandle;
  map.maxEntries = WORD(desktop);
  map.bufferSize = WORD(buffer.size());
  map.buffer = buffer.data();
  if (LONG result = SyncReadPositionXMap(map)) return result;
  if (!m_pConverter || m_pConverter->PositionMap(map) != 0) return 0;

  m_LocRealTable->ClearPlacementField();
  m_LocRealTable->SortByRecordId();
  CBaseRecord record(*m_LocRealTable, 0);
  const size_t entries = std::min<size_t>(map.entriesRead, buffer.size() / 4);
  for (size_t i = 0; i < entries; ++i) {
    DWORD id;
    std::memcpy(&id, buffer.data() + 4 * i, 4);
    if (m_LocRealTable->FindRecordById(id, record) == 0) record.SetPlacement(LONG(i));
  }
  return 0;
}

LONG CConduitMonitor::SaveArchives() {
  if (!m_LocArchTable || m_LocArchTable->GetRecordCount() <= 0) return 0;

  // Visit the archived records by category (stable: rows of one category
  // keep their order). Categories outside 0..15 count as Unfiled.
  CBaseRecord record(*m_LocArchTable, 0);
  std::vector<std::pair<int, LONG>> order;
  const LONG count = m_LocArchTable->GetRecordCount();
  for (LONG row = 0; row < count; ++row) {
    int category = 0;
    if (m_LocArchTable->GetRecordAt(row, record) == 0) record.GetCategoryId(category);
    if (category < 0 || category > 15) category = 0;
    order.emplace_back(category, row);
  }
  std::stable_sort(order.begin(), order.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });

  LONG result = 0;
  std::unique_ptr<CBaseTable> open;
  std::string openPath;
  int previous = -1;
  for (const auto& [category, row] : order) {
    if (result != 0) break;
    if (category != previous) {
      if (open) result = open->SaveTo(openPath.c_str());
      if (result != 0) break;
      std::string name = "Unfiled";
      CCategory* found = nullptr;
      if (m_pLocalCategories && m_pLocalCategories->FindIndex(category, found) == 0 && found)
        name = found->GetFileName().GetString();
      openPath = SyncDirectory() + name + m_ArchiveExtension;
      open.reset();
      if (LONG created = CreateTable(open); created != 0 || !open) {
        return created != 0 ? created : FRAMEWORK_NOT_SUPPLIED;
      }
      LONG load = open->OpenFrom(openPath.c_str(), 0);
      if (load == FW_TABLE_NO_SUCH_FILE) {
        load = 0;
      } else if (load == 0) {
        open->PurgeDeletedRecords();
      }
      if (load != 0) {
        // A damaged archive file is left as it is; nothing is added to it.
        result = load;
        open.reset();
        break;
      }
      previous = category;
    }
    if (m_LocArchTable->GetRecordAt(row, record) != 0) continue;
    record.SetCategoryId(0);
    result = AddRecord(record, *open);
  }
  if (result == 0 && open) result = open->SaveTo(openPath.c_str());
  open.reset();
  return result;
}
