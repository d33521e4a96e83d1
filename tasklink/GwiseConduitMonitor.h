// GwiseConduitMonitor: the to-do conduit's synchronization monitor.
//
// The framework's CConduitMonitor specialised for the To Do List: every
// table is a CToDoTable (desktop file, archive, backup, handheld image and
// the GroupWise mirror), every record a CTaskRecord, the converter the
// CToDoConverter, and the raw record buffer for writes 4480 bytes (records
// are read with room for any size a handheld record can have). One monitor lives for
// one OpenConduit call; it reads the settings ("quillet.ini", to-do keys) at
// construction, traces to <desktop directory>vantrel.log, and writes its
// summary when destroyed.
//
// The GroupWise work hooks in at two points: PreProcessLocalTables, run by
// ObtainLocalTables for every sync type once the desktop table exists (its
// result becomes ObtainLocalTables' result), and PostProcessLocalTables, run
// by SaveLocalTables between two saves of the desktop file (its result is
// ignored). Both act only when the "Todo" setting is exactly 1; otherwise the
// To Do List syncs between the handheld and the desktop file alone. The
// extraction (Extraction.cpp) lands the GroupWise tasks of the window in
// the desktop table and saves it to the desktop file and the mirror
// ("<name>.GWF"); the comparison (Comparison.cpp) and the write-back
// (WriteBack.cpp) send back what the handheld added, changed or deleted;
// a record that took a new identifier there is written to the handheld
// before the second save, in the same HotSync.
//
// The record passes are the framework's, with hooks of the conduit's own: a
// converter answer 4176 (a due date moved to 1970; this conduit's converter
// keeps dates before 1970 and gives none) would write the HotSync log entry
// for a To Do item moved to 1970 and count as success; any other unpack
// failure ends the pass with 4112; and a record is tied to its task by the
// identifier in its note, never by a record id alone (HandheldPass.cpp).
//
// The note operations read and write the GroupWise identifier a record
// carries in its note (NoteIdentifier.h); they trace at levels 20 and 30.
// The two stores mark an unchanged record (status 0) modified when its note
// really changes, whether or not the record tracks changes, so that a new
// identifier reaches the handheld.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "framework/ConduitMonitor.h"
#include "gwsync/IdJournal.h"
#include "gwsync/Settings.h"
#include "gwsync/TraceLog.h"
#include "platform/palm/table/ToDoTable.h"
#include "platform/win/String.h"
#include "platform/win/WinDef.h"
#include "tasklink/GwiseTask.h"
#include "tasklink/TaskRecord.h"
#include "tasklink/ToDoConverter.h"

class CGWCommand;
class CToDoTable;
class CTaskRecord;
struct CLandedUpdate;

class CGwiseConduitMonitor : public CConduitMonitor {
 public:
  static constexpr WORD kRecordBufferSize = CToDoConverter::kRecordBufferSize;
  // Reading takes any record the handheld may hold, so that an item that
  // grew on the handheld past the write buffer still reaches the desktop
  // whole (it is cut only on its way back to the handheld).
  static constexpr WORD kReadBufferSize = 0xFFFF;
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
  LONG SaveLocalTables(const char* path) override;
  // "       <first 20 of Description>, Due: <m/d/yyyy | No Due Date>, Priority: <n>"
  void LogRecordData(CBaseRecord& record, char* buffer, int size) override;
  void LoadConduitName(char* buffer, int size) override;
  // The GroupWise side of the summary, and the line saying GroupWise could
  // not be reached when it could not.
  bool CompleteSummary(CSyncSummary& summary) override;

  // ---- GroupWise steps ----
  // Extraction: 0; 4101 when the mirror file exists but cannot be loaded,
  // when there is no desktop table, or when the desktop file cannot be
  // read back afterwards.
  virtual LONG PreProcessLocalTables();
  // Write-back: 0; 4101 when the mirror file exists but cannot be loaded
  // (nothing is sent then).
  virtual LONG PostProcessLocalTables();

  // Marks the desktop records of the removal window that stand for a
  // GroupWise task deleted; landing a task clears its mark. Always 0.
  LONG DeleteUnwantedRecords();
  // The tasks GroupWise proposes to the user, landed like accepted ones.
  void ExtractProposedItems();
  // Lands one task in the desktop table: 1, or 4101 when a new record
  // cannot be appended.
  LONG AddModifyPilotRecord(const CGwiseTask& task);
  // Lands a task no desktop record stands for as a new record: 1, or 4101
  // when no row could be appended.
  LONG LandNewItem(const CGwiseTask& task, CToDoTable& local, CTaskRecord& record);
  // Lands a task on the desktop record (at `row`) that already stands for
  // it, one field rule after the other (MergeDue, MergeSubject, MergeMessage,
  // MergePrivate, MergeCompleted, MergePriority): GroupWise's value replaces
  // the record's, unless the record holds a handheld change GroupWise has not
  // had; then the record keeps it for the write-back to send. 1.
  LONG UpdateLandedRecord(const CGwiseTask& task, CTaskRecord& record, LONG row);
  void MergeDue(CLandedUpdate& update);
  void MergeSubject(CLandedUpdate& update);
  void MergeMessage(CLandedUpdate& update);
  void MergePrivate(CLandedUpdate& update);
  void MergeCompleted(CLandedUpdate& update);
  void MergePriority(CLandedUpdate& update);
  // A field rule took GroupWise's value: traced, counted, the record updated.
  void TakeLandedChange(CLandedUpdate& update, const char* trace);

  // GWISE_ADD, GWISE_EXISTS, GWISE_MODIFY or GWISE_DELETE_ADD for a desktop
  // record against the mirror record with its identifier; may give the
  // record its whole note back (see Comparison.cpp).
  LONG CompareRecords(CTaskRecord& local);
  // GWISE_EXISTS while some desktop record carries the mirror record's
  // identifier (or this write-back replaced its task), else GWISE_DELETE.
  LONG CompareDeletedRecords(CTaskRecord& mirror);

  // directory + local name with its extension replaced by ".GWF".
  std::string MirrorFilePath() const;
  // The identifiers the write-back stored since the desktop file was last
  // saved (gwsync/IdJournal.h): beside the To Do file, extension .GWJ.
  std::string IdJournalPath() const;
  // Stores in the desktop records the identifiers the journal holds for them
  // and reads its open intents; false (traced and logged, the journal left
  // as it was) when the journal is damaged.
  bool ApplyIdJournal();
  // Asks GroupWise for the task of each open intent: one it holds becomes
  // its record's (the task it replaced is deleted), one it does not hold was
  // never made.
  void ResolveIdIntents(CGWCommand& command);
  // The write-back's identifier store: the note, then the journal;
  // `settled` false leaves the intent that made the task open (a
  // replacement whose old task is not deleted yet).
  void TakeIdentifier(CTaskRecord& record, const std::string& id, bool settled = true);
  // Written before the command that makes the task; false when it could not
  // be (the task is then not made).
  bool IntendItem(CTaskRecord& record, const std::string& id, const std::string& replaces);
  // Writes the records that took a new identifier in this write-back to the
  // handheld at once, so the handheld never holds an item without the
  // identifier of its task for a HotSync (a HotSync onto another desktop
  // in between made a second task of it). A record that cannot be written
  // stays marked modified for the next HotSync.
  void SendIdentifiersToHH();
  // True when the GroupWise work runs ("Todo" is exactly 1).
  bool GroupWiseSelected() const { return m_Settings.m_Selected != FALSE; }

  // ---- the identifier in the note; each answers 0 (or SetNote's code) ----
  LONG GetIDInNote(CTaskRecord& record, CString& id);
  LONG GetNoteInNote(CTaskRecord& record, CString& text);
  LONG StoreNoteInNote(CTaskRecord& record, const CString& text);
  LONG StoreIDinNote(CTaskRecord& record, const CString& id);

  // Appends one trace entry when `level` is within "LOGLEVEL".
  LONG TraceLog(std::string_view message, LONG level) const { return m_TraceLog.Trace(message, level); }

  const CGwiseSettings& Settings() const { return m_Settings; }
  CTraceLog& Log() { return m_TraceLog; }

 protected:
  // Hooks of the framework's passes (the passes are the framework's own):
  // 4176 from an unpack is logged and accepted; reads use the read buffer.
  LONG AcceptUnpack(Pass pass, LONG unpacked, CBaseRecord& h) override;
  LONG PrepareReadRecord(RawRecordInfo& raw, std::vector<BYTE>& buffer) const override;
  // The framework's pass, then SettleLandedTasks (HandheldPass.cpp).
  LONG CopyRecordsHHtoPC() override;
  // The framework's send step; in a slow sync with a handheld new to this
  // desktop, a task's record the handheld does not hold goes to it as new
  // rather than leaving the desktop (HandheldPass.cpp).
  LONG SendChangesToHH(CBaseRecord& p) override;
  // The handheld overwrote the desktop, after the extraction landed the
  // first `landed` rows: each GroupWise task ends on the desktop once, as
  // the handheld's record, gone, or sent to the handheld now.
  LONG SettleLandedTasks(LONG landed);
  // The fast and slow passes' decision, narrowed to the identifier's rule
  // (HandheldPass.cpp).
  LONG DecideRecord(CBaseRecord& h, CBaseRecord& p, CBaseRecord& b) override;
  // `twin` (a desktop record waiting to be added) is h's: it takes h's id,
  // and h's change or archive, or keeps its own content for the handheld.
  LONG TakeTwin(CTaskRecord& h, CTaskRecord& twin, CBaseRecord& b);
  // The row of the first desktop record in table order waiting to be added
  // (status added, not archived) whose note carries `identifier`; -1 when
  // none. Looked up in m_WaitingByIdentifier, not by a walk.
  LONG FirstWaitingTwin(CToDoTable& local, const std::string& identifier);
  // The same for any desktop record that carries `identifier` and is not
  // archived or deleted (`waiting` false), or one waiting to be added (true).
  LONG FirstWithIdentifier(CToDoTable& local, const std::string& identifier, bool waiting);
  // Twins agree at least on what CTaskRecord::TwinKey holds.
  std::optional<std::string> TwinKey(CBaseRecord& record, bool onHandheld) override;
  // A handheld change whose note lost the identifier keeps the desktop's
  // (CTaskRecord::CopyFields), and the record goes back to the handheld
  // with it: without it there, another desktop could not tell the task.
  LONG TakeRemoteContent(CBaseRecord& p, CBaseRecord& h) override;
  // h and p are marked changed on both sides: true (p settled, and marked
  // for the handheld when it still differs from h) when the two changes are
  // one: p is as its backup b (it only waits to send what the last
  // write-back stored) and takes h's content, or p agrees with h on all
  // GroupWise holds and takes h's category. False for a real conflict.
  bool MergeChangedOnBoth(CTaskRecord& h, CTaskRecord& p, const CTaskRecord& b);
  // Kept on both sides: the handheld's copy drops the identifier.
  void OnDuplicatedOnBoth(CBaseRecord& desktop, LONG copyRow) override;

  CGwiseSettings m_Settings;
  CTraceLog m_TraceLog;

  // ---- extraction internals (Extraction.cpp) ----
  // Sends one command, remembering it as the last one; false on -10.
  bool SendCommand(CGWCommand& command, const std::string& text);
  void ExtractAcceptedItems(CGWCommand& command, LONG filter, LONG& list);
  // The filter's set-up commands; false (and m_GroupWiseFailed) on -10.
  bool SetUpFilter(CGWCommand& command, LONG filter, bool accepted, LONG& list, LONG& count);
  // Reads task `index` of `list`; false when a command failed (the failed
  // command in m_LastCommand, the id in task.m_MessageId once known).
  bool ReadTask(CGWCommand& command, LONG list, LONG index, bool accepted, CGwiseTask& task);
  // A task that could not be read keeps its record: the mark is withdrawn
  // (every mark when its id is unknown).
  void KeepUnreadTask(const std::string& messageId);
  // Withdraws the marks that GroupWise does not confirm, so that only a
  // task GroupWise no longer holds takes its record with it, and only when
  // the handheld has not changed the record since GroupWise was last read
  // (a changed one stays, without the identifier, for a new task). Answers
  // the number of marks that stand.
  LONG ConfirmMarkedRecords(CGWCommand& command);
  // The desktop record differs from the mirror's picture of its task: a
  // handheld change GroupWise has not had.
  bool ChangedSinceLastRead(CTaskRecord& record);
  LONG LoadMirrorTable(const char* failureTrace);
  // A mirror file that cannot be read is kept as <mirror>.damaged, with a
  // line in the HotSync log, so this extraction makes it again; false (the
  // file left as it was) when it could not be kept.
  bool SetAsideDamagedMirror();
  // Saves the picture of GroupWise: the desktop records that carry an
  // identifier and are not marked deleted.
  LONG SaveMirrorTable(CToDoTable& local);

  // ---- write-back internals (WriteBack.cpp) ----
  bool AddTask(CGWCommand& command, CTaskRecord& record, time_t now);
  bool UpdateTask(CGWCommand& command, CTaskRecord& record);
  bool ReplaceTask(CGWCommand& command, CTaskRecord& record, time_t now);
  // The record's task was read from GroupWise in this HotSync's extraction.
  bool ReadThisTime(CTaskRecord& record);
  // The write-back may write over or delete the task `id`: the extraction
  // read it, or read everything it was to read.
  bool ReadForWriteBack(const std::string& id) const;
  void WaitForRead(CTaskRecord& record);
  // Puts what the write-back wrote into the mirror and saves it: the records
  // sent (desktop row, the identifier they had before) as sent, the tasks
  // deleted gone.
  void RecordWrittenTasks(const std::vector<std::pair<LONG, std::string>>& written,
                          const std::set<std::string>& deleted);

  // The desktop records of the handheld pass by the identifier their note
  // carried when the pass first looked for a twin (HandheldPass.cpp). A
  // record waits only from before the pass (what the pass appends is the
  // handheld's and not waiting), so a record's identifier is checked again
  // when it is found and none is missed.
  struct IdentifierIndex {
    const CToDoTable* table = nullptr;
    std::unordered_map<std::string, std::vector<std::unique_ptr<CTaskRecord>>> records;
  };
  IdentifierIndex m_WaitingByIdentifier;
  // The write-back's identifier lookups (TaskComparison.cpp), each made for
  // one of its walks over a table that walk does not change: the first
  // mirror row of each identifier for CompareRecords, the identifiers on
  // the desktop for CompareDeletedRecords. Unset, those walk the table (and
  // so they do while the note operations are traced, which then show each
  // identifier read).
  std::optional<std::unordered_map<std::string, LONG>> m_MirrorRows;
  std::optional<std::unordered_set<std::string>> m_DesktopIdentifiers;
  void IndexMirrorIdentifiers();
  void IndexDesktopIdentifiers();

  CToDoTable m_GroupWiseRealTable;  // the GroupWise mirror
  std::string m_LastCommand;        // the last GroupWise command sent
  std::string m_FailedCommand;      // the command whose failure set m_GroupWiseFailed
  // Marks DeleteUnwantedRecords set: row -> status the record had.
  std::map<LONG, int> m_Marked;
  bool m_UnknownTaskUnread = false;           // a task read failed before its id was known
  std::set<std::string> m_UnreadTasks;        // ids of tasks whose read failed
  std::unordered_map<std::string, LONG> m_RowById;  // identifier -> first desktop row
  // Tasks the write-back was about to make whose identifiers no record is
  // known to hold yet (gwsync/IdJournal.h), kept in the journal at every
  // save until an extraction settles them.
  std::vector<gwsync::IdIntent> m_IdIntents;
  // The file layer's error of the last intent that could not be written (0:
  // none): the task it was for was not sent, through no fault of GroupWise.
  DWORD m_IntentFailure = 0;
  std::unordered_map<std::string, LONG> m_MirrorRowById;  // identifier -> first mirror row
  // Desktop rows that keep a handheld change not yet sent, with the task
  // as GroupWise holds it (what the mirror is to show for them).
  std::map<LONG, CGwiseTask> m_UnsentChanges;
  // Identifiers of the tasks the write-back replaced by new ones (sent,
  // then the old one deleted): not deletions of the handheld's.
  std::set<std::string> m_ReplacedTasks;
  std::vector<LONG> m_Identified;     // desktop rows that took a new identifier in this write-back
  std::set<std::string> m_ReadTasks;  // identifiers of the tasks this extraction read
  // The extraction left a task of the window unread (a read or a set-up
  // that failed, or nothing saved). A task not read may have changed in
  // GroupWise since the mirror saw it: the mirror keeps its old picture of
  // it, and the write-back neither writes over it nor deletes it; the
  // handheld's change waits for an extraction that reads it.
  bool m_ReadIncomplete = false;
  bool m_MirrorStale = false;    // the mirror could not be saved this time
  bool m_MirrorMissing = false;  // no mirror file when it was last loaded
  bool m_MirrorSaved = false;    // this extraction saved a new mirror
  LONG m_GroupWiseAdded = 0;
  LONG m_GroupWiseModified = 0;
  LONG m_GroupWiseDeleted = 0;
  LONG m_PilotAdded = 0;
  LONG m_PilotModified = 0;
  LONG m_PilotDeleted = 0;
  BOOL m_GroupWiseFailed = FALSE;
  bool m_GroupWiseTried = false;    // the extraction or the write-back ran
  LONG m_ChangesWaiting = 0;        // handheld changes not sent: their tasks were not read
  CSideCounts m_GroupWiseFailures;  // write-backs counted above whose commands failed
  LONG m_DeletionsKept = 0;         // deletions counted above but not sent: "AutoDelete" off
};
