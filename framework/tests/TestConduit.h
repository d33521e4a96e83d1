// TestConduit: a tiny conduit over the framework, for tests and benchmarks.
//
// Its records hold one text (and the table library's bookkeeping); on the
// handheld a record is that text, zero-terminated, with line feeds for the
// desktop's CR LF. The application-information block is a 16-bit renamed-
// categories mask followed by the 272-byte category block. The monitor keeps
// every framework operation and supplies only the factories, the converter,
// the record description and the name, so running it exercises the
// framework's own passes, rule, categories and messages.
//
// libframework_testconduit.so exports it as a conduit library; it takes its
// database name, creator, type and desktop file from the sync properties, so
// a host can load it in place of any conduit.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "framework/ConduitMonitor.h"
#include "framework/RecordConverter.h"
#include "platform/palm/table/BaseRecord.h"
#include "platform/palm/table/BaseSchema.h"
#include "platform/palm/table/BaseTable.h"

constexpr int TR_RECORD_ID = 0;
constexpr int TR_STATUS = 1;
constexpr int TR_PLACEMENT = 2;
constexpr int TR_CATEGORY = 3;
constexpr int TR_TEXT = 4;
constexpr int TR_FIELD_COUNT = 5;
constexpr DWORD TEST_TABLE_ID = 0x54520100;
constexpr WORD kTestAppInfoSize = 2 + CATEGORY_BLOCK_SIZE;

class CTestSchema : public CBaseSchema {
  DECLARE_SERIAL(CTestSchema)
 public:
  CTestSchema() = default;
  LONG DefineSchema() override;
};

class CTestTable : public CBaseTable {
  DECLARE_SERIAL(CTestTable)
 public:
  CTestTable();
};

class CTestConverter : public CRecordConverter {
 public:
  LONG Pack(CBaseRecord& record, RawRecordInfo& raw) override;
  LONG Unpack(CBaseRecord& record, RawRecordInfo& raw) override;
  LONG CategoriesIn(AppInfoDescriptor& appInfo, CCategoryMgr& manager) override;
  LONG CategoriesOut(AppInfoDescriptor& appInfo, CCategoryMgr& manager) override;

  // Fault injection: unpacking a record with this text fails.
  std::string m_FailUnpackText;
};

// One HotSync log entry as the monitor wrote it.
struct LoggedEntry {
  std::string text;
  int activity;
  bool operator==(const LoggedEntry&) const = default;
};

class CTestMonitor : public CConduitMonitor {
 public:
  CTestMonitor(PROGRESSFN progress, const SyncProperties& props, HMODULE module);
  ~CTestMonitor() override;

  LONG CreateTable(std::unique_ptr<CBaseTable>& table) override;
  LONG CreateRecord(std::unique_ptr<CBaseRecord>& record, CBaseTable& table, WORD flag) override;
  void LogRecordData(CBaseRecord& record, char* buffer, int size) override;
  void LoadConduitName(char* buffer, int size) override;

  // Entries written during this monitor's life, in order (tests read them;
  // they are also passed on to the HotSync log).
  const std::vector<LoggedEntry>& Logged() const { return m_Logged; }

  // Test access to the framework's state.
  CBaseTable* LocalTable() { return m_LocRealTable.get(); }
  CBaseTable* ArchiveTable() { return m_LocArchTable.get(); }
  CBaseTable* BackupTable() { return m_BackupTable.get(); }
  CCategoryMgr* RemoteCategories() { return m_pRemoteCategories.get(); }
  void SetLocalTable(std::unique_ptr<CBaseTable> t);
  void SetArchiveTable(std::unique_ptr<CBaseTable> t) { m_LocArchTable = std::move(t); }
  // The backup as if read from its file.
  void SetBackupTable(std::unique_ptr<CBaseTable> t) {
    m_BackupTable = std::move(t);
    m_BackupRead = true;
  }
  void SetRecordBufferSize(WORD size) { m_RecordBufferSize = size; }
  CTestConverter& Converter() { return static_cast<CTestConverter&>(*m_pConverter); }
  // Fault injection: CreateTable fails once `n` tables were made.
  void SetCreateTableFailsAfter(int n) { m_CreateTableFailsAfter = n; }
  // Fault injection: adds to the desktop table fail after `n` succeeded.
  void SetFailLocalAddsAfter(int n) { m_FailLocalAddsAfter = n; }

  LONG AddRecord(CBaseRecord& record, CBaseTable& table) override;

 protected:
  void WriteLogEntry(const char* text, int activity) override;

 private:
  std::vector<LoggedEntry> m_Logged;
  int m_CreateTableFailsAfter = -1;
  int m_FailLocalAddsAfter = -1;
};

// A record's text, or "" when it has none.
std::string RecordTextOf(const CBaseRecord& record);
