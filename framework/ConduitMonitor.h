// ConduitMonitor: the synchronization monitor both conduits derive from.
//
// One monitor lives for exactly one OpenConduit call (ConduitEntry.h):
// constructed with the host's progress function, a copy of the sync
// properties and the conduit library's module handle; dispatched once
// (Dispatch); destroyed. It owns its tables, its handheld category manager,
// its record converter and its buffers, and frees them in a fixed order
// (converter, archive, desktop, backup and remote tables, handheld category
// manager, application-information buffer, product-id buffer) after the
// conduit's own destructor has run.
//
// Every step of a synchronization is a virtual operation with a framework
// default, so a conduit replaces what it needs: the calendar and to-do
// monitors replace ObtainRemoteTables .. SaveLocalTables, LogRecordData,
// LoadConduitName and the destructor, and call the framework's
// SynchronizeRecord, SendChangesToHH, ClearStatusAddRecord and message
// writers from their own passes. A conduit's constructor must create the
// record converter (m_pConverter) and set m_RecordBufferSize to the size of
// the raw record buffer its records need (0 means no buffer: record writes
// answer 4104 / 4105).
//
// Every operation returns 0 or a code (FrameworkCodes.h); no exception
// leaves the monitor. Everything runs on the HotSync thread.
#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/FrameworkCodes.h"
#include "framework/RecordConverter.h"
#include "framework/SyncSummary.h"
#include "platform/palm/Conduit.h"
#include "platform/palm/sync/SyncManager.h"
#include "platform/win/WinDef.h"

class CBaseRecord;
class CBaseTable;
class CCategoryMgr;
class CTwinIndex;

class CConduitMonitor {
 public:
  static constexpr size_t kProductIdSize = 255;
  static constexpr WORD kAppInfoBufferSize = 800;
  static constexpr int kRecordTextSize = 128;   // LogRecordData's buffer
  static constexpr int kConduitNameSize = 40;   // the end entry's name

  CConduitMonitor(PROGRESSFN progress, const SyncProperties& props, HMODULE module);
  virtual ~CConduitMonitor();
  CConduitMonitor(const CConduitMonitor&) = delete;
  CConduitMonitor& operator=(const CConduitMonitor&) = delete;

  // The entry OpenConduit calls: reads the handheld's system information,
  // then runs the operation of the sync type (0..3 Synchronize, 4 and 7
  // HandleSyncType4, 5 HandleSyncType5, anything else 4114).
  LONG Dispatch();

  // ---- virtual operations, in slot order ----
  // 0, 1: object factories of the conduit's record kind; framework: -1.
  virtual LONG CreateTable(std::unique_ptr<CBaseTable>& table);
  virtual LONG CreateRecord(std::unique_ptr<CBaseRecord>& record, CBaseTable& table, WORD flag);
  // 2: hook after the desktop and archive tables exist; framework: 0.
  virtual LONG OnLocalTablesCreated();
  // 3: open (or, unless the handheld overwrites the desktop, create) the
  // handheld database and create the remote table; 4100 when that fails.
  virtual LONG ObtainRemoteTables();
  // 4: create m_LocRealTable (loaded from the data file unless sync type 2;
  // a load error other than "no such file" is 4101), m_LocArchTable and, for
  // fast and slow syncs, m_BackupTable.
  virtual LONG ObtainLocalTables();
  // 5: append a copy of `record` to `table`; 4103 on failure.
  virtual LONG AddRecord(CBaseRecord& record, CBaseTable& table);
  // 6: pack and write as a new handheld record; the record takes the new id.
  // 4104 without a record buffer, 4111 when Pack fails, else the write's code.
  virtual LONG AddRemoteRecord(CBaseRecord& record);
  // 7: pack and write over the handheld record with the record's id (4105,
  // 4111 likewise). When the handheld no longer has that record it is written
  // as a new one and the record takes the new id, so the change is not lost.
  virtual LONG ChangeRemoteRecord(CBaseRecord& record);
  // 8..11: the record passes of sync types 2, 3, 0 and 1.
  virtual LONG CopyRecordsHHtoPC();
  virtual LONG CopyRecordsPCtoHH();
  virtual LONG FastSyncRecords();
  virtual LONG SlowSyncRecords();
  // 12: save m_LocRealTable to `path`; a failure writes message 3347.
  virtual LONG SaveLocalTables(const char* path);
  // 13, 14
  virtual LONG PurgeLocalDeletedRecords();
  virtual LONG GetLocalRecordCount();
  // 15: send the desktop's deletions, additions and changes to the handheld.
  // `p` is a record bound to m_LocRealTable, used as the cursor.
  virtual LONG SendChangesToHH(CBaseRecord& p);
  // 16: give the desktop records the handheld's order (placement field).
  virtual LONG ApplyRemoteSortOrder();
  // 17: merge desktop and handheld categories, write the result back.
  virtual LONG SynchronizeCategories();
  // 18: first-sync indicator 2 (a handheld that never synced): every desktop
  // record counts as new and loses its record id. Always 0.
  virtual LONG PrepareFirstSync();
  // 19: write archived records to the per-category archive files.
  virtual LONG SaveArchives();
  // 20..22: hooks, framework: 0. `row` is the record's row in its table.
  // OnLocalRecordAdded follows every handheld record the per-record rule or
  // CopyRecordsHHtoPC adds to m_LocRealTable.
  virtual LONG OnLocalRecordAdded(CBaseRecord& record, LONG row);
  virtual LONG OnLocalRecordChanged(CBaseRecord& record, LONG row);
  virtual LONG OnRemoteRecordAdded(CBaseRecord& record, LONG row);
  // 23: one whole synchronization of sync types 0..3: register, start entry,
  // tables, categories, the pass, count repair and check, sort order, save
  // with its ".bak" copy, flag reset, close, end entry (20 or 21),
  // unregister. A lost connection skips everything after it that would talk
  // to the handheld or write a file. A desktop file that could not be saved
  // or flags that could not be cleared make the result non-zero.
  virtual LONG Synchronize();
  // 24, 25: sync types 4/7 and 5; framework: -1.
  virtual LONG HandleSyncType4();
  virtual LONG HandleSyncType5();
  // 26: the per-record rule. h holds the handheld record just unpacked; p
  // and b are records bound to m_LocRealTable and m_BackupTable, used as
  // cursors. Sorts both tables by record id first (only when they are not
  // already in that order).
  virtual LONG SynchronizeRecord(CBaseRecord& h, CBaseRecord& p, CBaseRecord& b);
  // 27: one-line description of a record for the log, written into the
  // zero-filled `buffer` of `size` (kRecordTextSize) bytes; framework: nothing.
  virtual void LogRecordData(CBaseRecord& record, char* buffer, int size);
  // 28: the conduit's display name into `buffer` of `size` bytes; framework: nothing.
  virtual void LoadConduitName(char* buffer, int size);
  // 29: called by Synchronize before the end entry: the conduit adds its
  // own side to the summary (SyncSummary.h), writes the problem lines it
  // owes and answers true for the summary line to follow the end entry;
  // framework: false (no summary line). A summary with problems makes the
  // end entry "finished with problems".
  virtual bool CompleteSummary(CSyncSummary& summary);

  // ---- non-virtual operations ----
  static LONG IsCommsError(LONG code) { return ::IsCommsError(code) ? 1 : 0; }
  static LONG IsRecoverableError(LONG code) { return ::IsRecoverableError(code) ? 1 : 0; }
  // Read the handheld's application-information block into a fresh handheld
  // category manager (through the converter's CategoriesIn).
  LONG ObtainRemoteCategories();
  // Status 0, archive bit off, AddRecord; a failure writes 3319 and is 4103.
  // Virtual so that a conduit can trace it; every pass and the per-record
  // rule go through it.
  virtual LONG ClearStatusAddRecord(CBaseRecord& record, CBaseTable& table);
  // Slow sync: a desktop record still waiting to be added (no id, or an id
  // the handheld no longer holds, with a change to send) that is the
  // handheld record `h` (AdoptAsTwin) takes h's id instead of going to the
  // handheld once more (`p` is the desktop cursor); true when one did.
  bool AdoptUnsentTwin(CBaseRecord& h, CBaseRecord& p);

  // ---- HotSync log messages; each begins with the header rule ----
  void LogCopyToHHFailed(CBaseRecord& record);        // 3315
  void LogPurgeHHFailed();                            // 3316
  void LogDeleteHHFailed(CBaseRecord& record);        // 3317
  void LogModifyHHFailed(CBaseRecord& record);        // 3318
  void LogCopyToPCFailed(CBaseRecord& record);        // 3319
  void LogMoveCategoryFailed(const char* name);       // 3320
  void LogReadNextFailed();                           // 3322
  void LogTooManyCategories(const char* name);        // 3323
  // "   - <platform> category '<name>' has been deleted."; `platform` is
  // kPalmPilotWord or the desktop word (string 3314) when onDesktop.
  void LogCategoryDeleted(bool onDesktop, const char* name);
  void LogModifiedOnBoth(CBaseRecord& record);        // 3328
  void LogModifiedOnBothArchive(CBaseRecord& record); // 3331
  void LogModifiedAndDeleted(CBaseRecord& record);    // 3334
  void LogEventMovedTo1970(CBaseRecord& record);      // 3336
  void LogToDoMovedTo1970(CBaseRecord& record);       // 3356
  void LogRecordsNotCopiedToPC(LONG desktop, LONG handheld);  // 3338
  void LogRecordsNotCopiedToHH(LONG desktop, LONG handheld);  // 3341
  void LogNotSorted();                                // 3345
  void LogNotArchived();                              // 3346
  void LogSaveFailed();                               // 3347
  void LogClearFlagsFailed();                         // 3348
  // A desktop file the conduit cannot read (damaged, or of another kind),
  // named with what is wrong; it is left as it was.
  void LogDesktopFileDamaged(const std::string& path, const std::string& why);
  // The same for a table file the table library would not load (its code).
  void LogDesktopTableUnreadable(const std::string& path, LONG code);
  // A problem line of this edition ("   - ..." text given whole), after the
  // header rule, with the record's description on the next line when given.
  void LogProblem(const std::string& text, CBaseRecord* record = nullptr);
  // The same for the desktop file `path` that could not be written: after
  // `text` and the record, the path and why, from the file layer's last
  // error (a full disk, a folder or file that may not be written, or neither).
  void LogWriteProblem(const std::string& text, const std::string& path, CBaseRecord* record = nullptr);

  // ---- helpers for conduits ----
  LONG SyncType() const { return m_SyncProps.syncType; }
  LONG FirstSyncIndicator() const { return m_SyncProps.firstSync; }
  const SyncProperties& Properties() const { return m_SyncProps; }
  // Name of the handheld database of the current pass ("" when none).
  const char* RemoteDbName() const;
  // The conduit's desktop directory as HotSync handed it over (with its
  // trailing separator).
  std::string SyncDirectory() const;
  // directory + local file name, and its ".bak" companion.
  std::string LocalFilePath() const;
  std::string BackupFilePath() const;
  // The text of a string of this library (empty when it cannot be loaded).
  std::string LoadText(UINT id, int size = kRecordTextSize) const;
  HMODULE Module() const { return m_Module; }
  BYTE DbHandle() const { return m_DbHandle; }
  // Prepare `raw` for one Sync Manager call: zeroed, the handle set, and
  // `buffer` made `size` (default m_RecordBufferSize) zero bytes and pointed
  // at. A buffer of that size already is taken as it is: whoever keeps one
  // between calls keeps it zero (the passes clear what each read wrote).
  // 4106 when there is no buffer to give.
  LONG PrepareRawRecord(RawRecordInfo& raw, std::vector<BYTE>& buffer, std::size_t size = 0) const;

 protected:
  // ---- hooks of the record passes ----
  // The four passes above are the only walks over handheld and desktop
  // records; a conduit adds its own steps through these hooks (and wraps a
  // pass to trace it) instead of keeping a copy of a pass, so the passes'
  // rules (what ends a walk, which codes pass through) hold for every
  // conduit alike.
  enum class Pass { HHtoPC, PCtoHH, Fast, Slow };
  // Once for every record a pass visits, before it is read. Framework:
  // nothing (the calendar pumps the thread's window messages here).
  virtual void OnPassStep(Pass pass);
  // Prepares `raw` and `buffer` for one handheld read. Framework:
  // PrepareRawRecord (a conduit may read with a larger buffer than it writes).
  virtual LONG PrepareReadRecord(RawRecordInfo& raw, std::vector<BYTE>& buffer) const;
  // The converter's answer `unpacked` for the handheld record just unpacked
  // into h, turned into the pass's answer for it: 0 goes on. Framework: 0
  // stays 0, anything else is 4112 (a conduit accepts the 1970 warning with
  // its log message, or traces the record's status).
  virtual LONG AcceptUnpack(Pass pass, LONG unpacked, CBaseRecord& h);
  // The decision for one handheld record of the fast and slow passes.
  // Framework: SynchronizeRecord.
  virtual LONG DecideRecord(CBaseRecord& h, CBaseRecord& p, CBaseRecord& b);

  // ---- hooks of the per-record rule ----
  // The handheld keeps less than the desktop (dates, line ends, fields of
  // its own), so a conduit tells what "the same record" means across the two.
  // h (read from the handheld) shows what the desktop or backup record
  // `other` would show there. Framework: h.IsRecordEqual(other).
  virtual bool IsSameRecord(CBaseRecord& h, CBaseRecord& other);
  // The desktop record p takes the handheld record h's content (and its id
  // and status). Framework: p.CopyFields(h); a conduit keeps what the
  // handheld cannot hold and h shows unchanged.
  virtual LONG TakeRemoteContent(CBaseRecord& p, CBaseRecord& h);
  // p, a desktop record still waiting to be added, is the handheld record h
  // (which then needs no second copy); p may take h's content. Framework:
  // p.IsRecordEqual(h).
  virtual bool AdoptAsTwin(CBaseRecord& p, CBaseRecord& h);
  // What two records must share for AdoptAsTwin(p, h) to hold, of a waiting
  // desktop record (`onHandheld` false) or a handheld record (true): the
  // slow sync then compares h only with the waiting records of the same
  // key or of the empty key, which matches any (TwinIndex.h). Framework:
  // none, so h is compared with every waiting record.
  virtual std::optional<std::string> TwinKey(CBaseRecord& record, bool onHandheld);
  // Both sides changed one record differently, and the desktop keeps both:
  // `desktop` is the desktop's version (now new to the handheld, id 0), the
  // handheld's copy was just appended at `copyRow` of m_LocRealTable.
  // Called in both such cases (3328 and 3331). Framework: nothing.
  virtual void OnDuplicatedOnBoth(CBaseRecord& desktop, LONG copyRow);

  // Every HotSync log entry of the monitor goes through here (start, end and
  // message lines alike); the default hands it to LogAddEntry.
  virtual void WriteLogEntry(const char* text, int activity);
  // One message line, cut to the 127 characters of a log line buffer.
  void AddLogLine(const std::string& text, int activity);
  // Header rule: when the log says no message was written for this conduit
  // yet, first the line "-- <conduit name>".
  void LogHeader();
  // Header, then the lines of `ids` (first with `activity`, others -1), with
  // the record's description inserted after line `recordAfter` (or none: -1).
  void LogMessage(int activity, std::initializer_list<UINT> ids, CBaseRecord* record,
                  int recordAfter);
  std::string RecordText(CBaseRecord& record);

  // The desktop record count (0 without a desktop table).
  LONG LocalCount();
  // Copies the desktop records into m_ReplacedLocal before a whole copy from
  // the handheld replaces them (the count repair of a fast or slow sync).
  void KeepReplacedRecords();
  // m_BackupTable (the desktop table as the last HotSync saved it), read
  // from its file at the first need of a fast pass (the slow pass reads it
  // at its start); null without one.
  CBaseTable* Backup();
  // Whether `h`, marked changed on the handheld, is the record the last
  // HotSync saved with its id (found into `b`): a mark without a change.
  bool MarkedWithoutChange(CBaseRecord& h, CBaseRecord& b);

  std::unique_ptr<CRecordConverter> m_pConverter;   // created by the conduit
  std::unique_ptr<CBaseTable> m_LocRealTable;
  // The desktop records as they were before a whole copy from the handheld
  // replaced them, when the driver or the conduit kept them (null
  // otherwise): what the handheld cannot hold of a record is found there by
  // its record id (OnLocalRecordAdded of CopyRecordsHHtoPC).
  std::unique_ptr<CBaseTable> m_ReplacedLocal;
  std::unique_ptr<CBaseTable> m_LocArchTable;
  std::unique_ptr<CBaseTable> m_BackupTable;
  bool m_BackupRead = false;  // m_BackupTable was read from its file
  std::unique_ptr<CBaseTable> m_RemoteTable;
  SyncProperties m_SyncProps;
  CCategoryMgr* m_pLocalCategories = nullptr;       // m_LocRealTable's, not owned
  std::unique_ptr<CCategoryMgr> m_pRemoteCategories;
  BYTE m_DbHandle = 0;
  bool m_DbOpen = false;
  std::string m_ArchiveExtension;                   // ".DBA", ".TDA"
  LONG m_PassCount = 1;
  LONG m_PassIndex = 0;
  AppInfoDescriptor m_AppInfo{};
  std::unique_ptr<BYTE[]> m_AppInfoBuffer;
  HMODULE m_Module = nullptr;
  SystemInfo m_SysInfo{};
  std::unique_ptr<BYTE[]> m_ProductId;
  WORD m_RecordBufferSize = 0;
  PROGRESSFN m_Progress = nullptr;
  DWORD m_ConduitHandle = 0;
  // What this synchronization changed; the passes count the handheld and
  // desktop sides, the conduit its GroupWise side.
  CSyncSummary m_Summary;

 private:
  LONG CopyRemoteRecord(CBaseRecord& record, bool asNew);
  // Reads handheld records into h (by index from 0, or the next modified
  // one), unpacks and accepts each, and hands it to `visit`, until a read,
  // an unpack or a visit answers non-zero; that answer is returned, and
  // `readFailed` tells whether the read gave it.
  LONG WalkRemoteRecords(Pass pass, bool byIndex, CBaseRecord& h,
                         const std::function<LONG(CBaseRecord&)>& visit, bool& readFailed);
  void FreeConduitState();

  // The handheld holds no record with this id (a read by id finds none).
  bool HandheldLacks(DWORD id);

  std::unique_ptr<CTwinIndex> m_TwinIndex;  // the waiting records, by TwinKey
  // The records with an id waiting to be written, by TwinKey (built once).
  std::unique_ptr<CTwinIndex> m_TwinsWithIds;
};
