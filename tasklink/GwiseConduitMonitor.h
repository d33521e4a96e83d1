// GwiseConduitMonitor: the to-do conduit's synchronization monitor.
//
// The framework's CConduitMonitor specialised for the To Do List: every
// table is a CToDoTable (desktop file, archive, backup, handheld image and
// the GroupWise mirror), every record a CTaskRecord, the converter the
// CToDoConverter, and the raw record buffer 4480 bytes. One monitor lives for
// one OpenConduit call; it reads the settings ("quillet.ini", to-do keys) at
// construction, traces to <desktop directory>vantrel.log, and writes its
// summary when destroyed.
//
// The GroupWise work hooks in at two points: PreProcessLocalTables, run by
// ObtainLocalTables for every sync type once the desktop table exists (its
// result becomes ObtainLocalTables' result), and PostProcessLocalTables, run
// by SaveLocalTables between two saves of the desktop file (its result is
// ignored). Both do nothing yet and answer 0.
//
// The record passes differ from the framework's in one point: a handheld due
// date before 1970, moved to 1970 by the converter (4176), writes the HotSync
// log entry for a To Do item moved to 1970 with the record's line and counts
// as success; any other unpack failure ends the pass with 4112.
//
// The note operations read and write the GroupWise identifier a record
// carries in its note (NoteIdentifier.h); they trace at levels 20 and 30.
// The two stores mark an unchanged record (status 0) modified when its note
// really changes, whether or not the record tracks changes, so that a new
// identifier reaches the handheld at the next HotSync.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "datelink/Settings.h"
#include "datelink/TraceLog.h"
#include "framework/ConduitMonitor.h"
#include "platform/palm/table/ToDoTable.h"
#include "platform/win/String.h"
#include "platform/win/WinDef.h"
#include "tasklink/TaskRecord.h"

class CGwiseConduitMonitor : public CConduitMonitor {
 public:
  static constexpr WORD kRecordBufferSize = 4480;
  static constexpr const char* kArchiveExtension = ".TDA";
  static constexpr int kDescriptionInLog = 20;
  static constexpr int kResourceTextSize = 16;

  CGwiseConduitMonitor(PROGRESSFN progress, const SyncProperties& props, HMODULE module);
  ~CGwiseConduitMonitor() override;

  // ---- framework slots ----
  LONG CreateTable(std::unique_ptr<CBaseTable>& table) override;
  LONG CreateRecord(std::unique_ptr<CBaseRecord>& record, CBaseTable& table, WORD flag) override;
  LONG ObtainRemoteTables() override;
  LONG ObtainLocalTables() override;
  LONG AddRecord(CBaseRecord& record, CBaseTable& table) override;
  LONG AddRemoteRecord(CBaseRecord& record) override;
  LONG ChangeRemoteRecord(CBaseRecord& record) override;
  LONG CopyRecordsHHtoPC() override;
  LONG CopyRecordsPCtoHH() override;
  LONG FastSyncRecords() override;
  LONG SlowSyncRecords() override;
  LONG SaveLocalTables(const char* path) override;
  // "       <first 20 of Description>, Due: <m/d/yyyy | No Due Date>, Priority: <n>"
  void LogRecordData(CBaseRecord& record, char* buffer, int size) override;
  void LoadConduitName(char* buffer, int size) override;

  // ---- GroupWise steps (seams: nothing yet, 0) ----
  virtual LONG PreProcessLocalTables();
  virtual LONG PostProcessLocalTables();

  // ---- the identifier in the note; each answers 0 (or SetNote's code) ----
  LONG GetIDInNote(CTaskRecord& record, CString& id);
  LONG GetNoteInNote(CTaskRecord& record, CString& text);
  LONG StoreNoteInNote(CTaskRecord& record, const CString& text);
  LONG StoreIDinNote(CTaskRecord& record, const CString& id);

  // Appends one trace entry when `level` is within "LOGLEVEL".
  LONG TraceLog(std::string_view message, LONG level) const { return m_Trace.Trace(message, level); }

  const CGwiseSettings& Settings() const { return m_Settings; }
  CTraceLog& Trace() { return m_Trace; }

 protected:
  // Unpacks one handheld record into h; 4176 is logged and accepted.
  LONG UnpackRemote(CBaseRecord& h, RawRecordInfo& raw);
  // The scratch record of a pass: bound to one blank row of the remote table.
  LONG PrepareRemoteRecord(std::unique_ptr<CTaskRecord>& h);

  CGwiseSettings m_Settings;
  CTraceLog m_Trace;

  CToDoTable m_GroupWiseRealTable;  // the GroupWise mirror
  LONG m_GroupWiseAdded = 0;
  LONG m_GroupWiseModified = 0;
  LONG m_GroupWiseDeleted = 0;
  LONG m_PilotAdded = 0;
  LONG m_PilotModified = 0;
  LONG m_PilotDeleted = 0;
  BOOL m_GroupWiseFailed = FALSE;
};
