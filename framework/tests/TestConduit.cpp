/*
 * Carries one-text records between desktop tables and the handheld's raw form, and lets a test
 * make table creation, desktop adds or unpacking fail at a chosen point. The monitor's constructor
 * installs the converter, and CreateTable hands out tables whose own constructor attaches the
 * schema. Pack and Unpack then move id, category, status and text between such a record and a
 * RawRecordInfo. Log entries are kept in the monitor before they go on to the base class.
 */
#include "framework/tests/TestConduit.h"

#include <cstdio>
#include <cstring>

#include "framework/LogMessages.h"
#include "platform/palm/table/BaseField.h"
#include "platform/palm/table/Category.h"
#include "platform/win/StringRes.h"

IMPLEMENT_SERIAL(CTestSchema, CBaseSchema, 1)
IMPLEMENT_SERIAL(CTestTable, CBaseTable, 1)

LONG CTestSchema::DefineSchema() {
  if (LONG r = SetFieldCount(TR_FIELD_COUNT)) return r;
  SetFieldType(TR_RECORD_ID, eInteger);
  SetFieldType(TR_STATUS, eInteger);
  SetFieldType(TR_PLACEMENT, eInteger);
  SetFieldType(TR_CATEGORY, eInteger);
  SetFieldType(TR_TEXT, eString);
  // Category is passed before placement, so the indexes go in as 0, 1, 3, 2 rather than in numeric
  // order.
  return SetLibraryPositions(TR_RECORD_ID, TR_STATUS, TR_CATEGORY, TR_PLACEMENT);
}

CTestTable::CTestTable() : CBaseTable(TEST_TABLE_ID) { SetSchema(new CTestSchema); }

std::string RecordTextOf(const CBaseRecord& record) {
  CString text;
  if (record.GetStringField(TR_TEXT, text) != 0) return {};
  return text.GetString();
}

// ---- converter ---------------------------------------------------------------

LONG CTestConverter::Pack(CBaseRecord& record, RawRecordInfo& raw) {
  DWORD id = 0;
  int category = 0;
  int status = 0;
  record.GetRecordId(id);
  record.GetCategoryId(category);
  record.GetStatus(status);
  raw.recordId = id;
  raw.categoryId = SHORT(category);
  raw.attributes = 0;
  // An archived record gets both bits; Unpack needs the archive bit to tell it from a plain
  // deletion and go on to read its text.
  if (record.IsArchived()) raw.attributes |= RECATTR_ARCHIVE | RECATTR_DELETED;
  if (status == fldStatusDELETE) raw.attributes |= RECATTR_DELETED;
  if (status == fldStatusADD || status == fldStatusUPDATE) raw.attributes |= RECATTR_DIRTY;
  const std::string text = RecordTextOf(record);
  // Room is checked against the desktop length plus a terminator, before line breaks shrink:
  // "a\r\nb" needs 5 bytes here.
  if (raw.buffer == nullptr || text.size() + 1 > raw.bufferSize) return -1;
  raw.recordSize = DWORD(TextToRemote(reinterpret_cast<char*>(raw.buffer), text.c_str(), LONG(text.size())));
  return 0;
}

LONG CTestConverter::Unpack(CBaseRecord& record, RawRecordInfo& raw) {
  record.SetRecordId(raw.recordId);
  record.SetCategoryId(raw.categoryId);
  record.SetArchiveBit((raw.attributes & RECATTR_ARCHIVE) ? TRUE : FALSE);
  LONG result = record.SetStatus(fldStatusNONE);
  // Deleted wins over dirty when both bits are set.
  if (raw.attributes & RECATTR_DELETED)
    result = record.SetStatus(fldStatusDELETE);
  else if (raw.attributes & RECATTR_DIRTY)
    result = record.SetStatus(fldStatusUPDATE);
  if (result != 0) return result;
  // A deleted record carries no data; an archived one keeps its text.
  if ((raw.attributes & RECATTR_DELETED) && !(raw.attributes & RECATTR_ARCHIVE)) return 0;
  const char* data = reinterpret_cast<const char*>(raw.buffer);
  // The scan stops at the first zero or at the smaller of the two sizes, so an unterminated record
  // is not read past its buffer.
  const LONG length = LONG(strnlen(data, std::min<size_t>(raw.recordSize, raw.bufferSize)));
  if (LONG r = TextFromRemote(data, length)) return r;
  // The comparison comes after TextFromRemote, so the chosen text must be in desktop form; an
  // empty one turns the fault off.
  if (!m_FailUnpackText.empty() && m_FailUnpackText == Text()) return TBLERR_BAD_VALUE;
  return record.SetStringField(TR_TEXT, CString(Text()));
}

LONG CTestConverter::CategoriesIn(AppInfoDescriptor& appInfo, CCategoryMgr& manager) {
  if (appInfo.bytesRead < kTestAppInfoSize || appInfo.buffer == nullptr) return 0;  // no block yet
  return CategoryBlockIn(appInfo.buffer + 2, GetBigWord(appInfo.buffer), manager);
}

LONG CTestConverter::CategoriesOut(AppInfoDescriptor& appInfo, CCategoryMgr& manager) {
  if (appInfo.buffer == nullptr || appInfo.bufferSize < kTestAppInfoSize) return -1;
  // A missing or short block is zeroed whole, mask included; a full one keeps its first two bytes,
  // since only the part after them is handed on.
  if (appInfo.bytesRead < kTestAppInfoSize) {
    std::memset(appInfo.buffer, 0, kTestAppInfoSize);
    appInfo.bytesRead = kTestAppInfoSize;
  }
  return CategoryBlockOut(appInfo.buffer + 2, manager);
}

// ---- monitor -------------------------------------------------------------------

CTestMonitor::CTestMonitor(PROGRESSFN progress, const SyncProperties& props, HMODULE module)
    : CConduitMonitor(progress, props, module) {
  // Converter() casts to CTestConverter without a check, so this type must stay.
  m_pConverter = std::make_unique<CTestConverter>();
  m_RecordBufferSize = 1024;
  m_ArchiveExtension = ".TRA";
}

CTestMonitor::~CTestMonitor() = default;

LONG CTestMonitor::CreateTable(std::unique_ptr<CBaseTable>& table) {
  // With 2 set, two calls succeed and each later one fails; a negative value turns this off.
  if (m_CreateTableFailsAfter == 0) return -1;
  if (m_CreateTableFailsAfter > 0) --m_CreateTableFailsAfter;
  table = std::make_unique<CTestTable>();
  return 0;
}

LONG CTestMonitor::CreateRecord(std::unique_ptr<CBaseRecord>& record, CBaseTable& table, WORD) {
  record = std::make_unique<CBaseRecord>(table, 0);
  return 0;
}

LONG CTestMonitor::AddRecord(CBaseRecord& record, CBaseTable& table) {
  // Adds to other tables neither fail nor use up the count.
  if (m_FailLocalAddsAfter >= 0 && &table == m_LocRealTable.get()) {
    if (m_FailLocalAddsAfter == 0) return 4103;
    --m_FailLocalAddsAfter;
  }
  return CConduitMonitor::AddRecord(record, table);
}

void CTestMonitor::LogRecordData(CBaseRecord& record, char* buffer, int size) {
  std::snprintf(buffer, size_t(size), "       %.40s", RecordTextOf(record).c_str());
}

void CTestMonitor::LoadConduitName(char* buffer, int size) {
  LoadString(Module(), IDS_TODO_NAME, buffer, size);
}

void CTestMonitor::SetLocalTable(std::unique_ptr<CBaseTable> t) {
  m_LocRealTable = std::move(t);
  // Refreshed with the table so that the categories belong to the one now installed.
  m_pLocalCategories = m_LocRealTable ? m_LocRealTable->GetCategoryManager() : nullptr;
}

void CTestMonitor::WriteLogEntry(const char* text, int activity) {
  // Null text is recorded as "" but passed on unchanged.
  m_Logged.push_back({text ? text : "", activity});
  CConduitMonitor::WriteLogEntry(text, activity);
}
