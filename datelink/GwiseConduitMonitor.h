// GwiseConduitMonitor: the calendar conduit's synchronization monitor.
//
// The framework's monitor specialised for the Date Book: every desktop,
// archive, backup and handheld-image table is a CGwiseTable, records are
// CGwiseRecords, the record converter is the Date Book packer. Every step
// traces its entry and exit at level 9 to the conduit's trace log; the long
// record walks pump the thread's window messages once per record so the
// HotSync window stays responsive; the per-record decision knows about the
// exception dates of repeating appointments.
//
// Lifecycle (one synchronization): construction writes "GroupWise sync
// Started..." at level 0 and reads the settings; destruction writes the
// level-0 summary of the six GroupWise/handheld counters.
//
// GroupWise work hooks in at two places: PreProcessLocalTables, when the
// desktop table has been loaded and the "Calendar" switch is set (and the
// handheld does not overwrite the desktop), and PostProcessLocalTables,
// between the two saves of the desktop table when the switch is set. Their
// results never change the step they are called from.
//
// Archived handheld records are written to "<directory><category>.DBA".
// Every operation returns 0 or a framework / table-library code.
#pragma once

#include <array>
#include <memory>
#include <string_view>
#include <vector>

#include "datelink/GwiseTable.h"
#include "framework/ConduitMonitor.h"
#include "gwsync/Settings.h"
#include "gwsync/TraceLog.h"
#include "platform/win/String.h"

class CGWCommand;
class CHandheldView;
class CRecordIndex;
struct CGwiseItem;
struct CGwiseSyncState;
struct CLandedUpdate;

class CGwiseConduitMonitor : public CConduitMonitor {
 public:
  static constexpr const char* kArchiveExtension = ".DBA";
  static constexpr int kMaxConflicts = 100;
  // Large enough for any record the handheld stores (64 KiB less one).
  static constexpr WORD kRecordBufferSize = 0xFFFF;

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
  void LogRecordData(CBaseRecord& record, char* buffer, int size) override;
  void LoadConduitName(char* buffer, int size) override;
  // The GroupWise side of the summary, and the line saying GroupWise could
  // not be reached when it could not.
  bool CompleteSummary(CSyncSummary& summary) override;

  // ---- GroupWise seams ----
  virtual LONG PreProcessLocalTables();
  virtual LONG PostProcessLocalTables();

  // ---- calendar operations ----
  // The per-record decision of the fast and slow passes: the framework's
  // rule, except that a handheld record equal to its desktop twin apart from
  // the exception dates replaces it (or, when both changed, adds its dates).
  LONG SynchronizeDatebookRecord(CBaseRecord& h, CBaseRecord& p, CBaseRecord& b);
  // Status 0, archive bit off, AddRecord; failure writes 3319 and is 4103.
  LONG ClearStatusAddRecord(CBaseRecord& record, CBaseTable& table) override;
  // 1 when the exception dates of a and b differ (as sets), else 0.
  LONG ExceptionsDiffer(CBaseRecord& a, CBaseRecord& b);
  // Adds to b every exception date of a that b lacks; the last addition's
  // result (0 when none).
  LONG MergeExceptions(CBaseRecord& a, CBaseRecord& b);

  // ---- GroupWise work (MirrorTable, Extraction, Comparison, WriteBack,
  // RepeatDerivation) ----
  // The Date Book path with its file name's extension replaced by ".GWF".
  std::string MirrorFilePath() const;
  // The ids the write-back gave records since the desktop file was last
  // saved (IdJournal.h): beside the Date Book file, with the extension .GWJ.
  std::string IdJournalPath() const;
  // Gives the desktop records the ids the journal holds for them and reads
  // its open intents; false (traced and logged, the journal left as it
  // was) when the journal is damaged.
  bool ApplyIdJournal();
  // Asks GroupWise for the item of each open intent: one it holds becomes
  // its record's (the item it replaced is deleted), one it does not hold was
  // never made.
  void ResolveIdIntents(CGWCommand& command);
  // A fresh m_GroupWiseRealTable loaded from the mirror file: 0 (an absent
  // file gives an empty mirror) or 4101.
  LONG LoadMirrorTable();
  // Marks the window's records that stand for GroupWise items deleted; 0.
  LONG DeleteUnwantedRecords();
  void ExtractProposedItems();
  // Lands one item in the desktop table: 1, or 4101 when no row could be
  // appended.
  LONG AddModifyPilotRecord(CGwiseItem& item);
  // After GroupWise moved the record from `oldStart`: an untimed record that
  // got a time of day is timed, and a repeat of the handheld's own that now
  // ends before its first day ends as many days after it as before.
  void FollowMovedStart(CGwiseRecord& record, time_t oldStart);
  // The desktop row that already holds an item new to the desktop, by what
  // GroupWise carries (start, end, texts, private): a record without a
  // GroupWise id, or one whose item GroupWise deleted; -1 when none.
  LONG ContentTwinOf(const CGwiseItem& item);
  // Whether the handheld can hold the record the item would land as (its
  // dates within 1904..2031, its texts within one handheld record).
  bool FitsHandheld(const CGwiseItem& item);
  // The HotSync log line for an appointment left out for that reason.
  void LogCannotHold(CGwiseRecord& record);
  // Lands an item no desktop record stands for as a new record, unless the
  // handheld cannot hold it or the conflict policy refuses it: 1, or 4101
  // when no row could be appended.
  LONG LandNewItem(CGwiseItem& item, CGwiseTable& local, CRecordIndex& index);
  // Lands an item on the desktop record `r` (at `row`) that already stands
  // for it, one field rule after the other (MergeTimes, MergeSubject,
  // MergeMessage, MergePrivate): GroupWise's value replaces the record's,
  // unless the record holds a handheld change GroupWise has not had; then
  // the record keeps it for the write-back to send again. 1.
  LONG UpdateLandedRecord(CGwiseItem& item, CGwiseRecord& r, LONG row, CRecordIndex& index);
  void MergeTimes(CLandedUpdate& update);
  void MergeSubject(CLandedUpdate& update);
  void MergeMessage(CLandedUpdate& update);
  void MergePrivate(CLandedUpdate& update);
  // True when the desktop record `r` of the item holds a handheld change
  // GroupWise has not had, of a field GroupWise changed as well, differently.
  bool ChangedOnBothSides(CGwiseRecord& r, const CGwiseItem& item);
  // True when the item is one a replacement left behind (the mirror ties it
  // to a desktop record that now stands for another item); it is deleted
  // from GroupWise and not landed.
  bool LeftBehindByReplacement(const CString& messageId, CRecordIndex& local);
  // Carriage returns become blanks, in place.
  void ConvertCR(CString& text);
  // GWISE_EXISTS, GWISE_ADD, GWISE_MODIFY or GWISE_DELETE_ADD.
  LONG CompareRecords(CGwiseRecord& local);
  // GWISE_EXISTS or GWISE_DELETE.
  LONG CompareDeletedRecords(CGwiseRecord& mirror);
  // RESOLUTION_ALLOW, RESOLUTION_DENY or RESOLUTION_NOTIFY.
  LONG CheckConflictResolution(LONG action, CGwiseRecord& record);
  // 1 when an appointment of `t` overlaps `l` (left in `r`), else 0.
  LONG CheckForConflicts(CGwiseRecord& l, CGwiseRecord& r, CGwiseTable& t);
  void AddConflictDescription(CGwiseRecord& other, CGwiseRecord& record);
  // The conflicts dialog, in the notify mode, when conflicts were found.
  void DisplayConflicts();
  // A record of a day or more becomes a daily repeat; 0, or -1 for unusable
  // times.
  LONG SetRepeatFunctions(CGwiseRecord& record);
  // The start and end an appointment from `begin` to `end` lands with: a day
  // or more is 00:00 of its first day to 23:59 of its last (true), anything
  // shorter keeps its times (false).
  static bool LandedSpan(time_t begin, time_t end, time_t& start, time_t& finish);
  // The record is such a span: 00:00 to 23:59 of a later day, repeating
  // daily up to that day (as SetRepeatFunctions leaves it).
  static bool IsLandedSpan(CGwiseRecord& record);
  // The GroupWise steps' clock, indexes and marks.
  CGwiseSyncState& GwState();

  // Appends `message` to the trace log when `level` is within the threshold.
  LONG TraceLog(std::string_view message, LONG level) const { return m_TraceLog.Trace(message, level); }

  const CGwiseSettings& Settings() const { return m_Settings; }
  CTraceLog& Log() { return m_TraceLog; }

 protected:
  // Runs the thread's pending window messages.
  static void PumpMessages();
  void TraceRemoteStatus(CGwiseRecord& h);
  // Hooks of the framework's passes: a message pump per record; the
  // handheld record's status traced in the copy and fast passes; 4176 from
  // an unpack writes the "moved to 1970" message and counts as success; the
  // decision is SynchronizeDatebookRecord.
  void OnPassStep(Pass pass) override;
  LONG AcceptUnpack(Pass pass, LONG unpacked, CBaseRecord& h) override;
  LONG DecideRecord(CBaseRecord& h, CBaseRecord& p, CBaseRecord& b) override;
  // Hooks of the per-record rule: records are compared by what the handheld
  // shows of them, and a desktop record that takes a handheld record's
  // content keeps what the handheld cannot hold (HandheldView.h). A record
  // landed from GroupWise and not yet sent is the handheld's twin when they
  // agree on what GroupWise carries; it then takes the handheld's own
  // fields (untimed mark, repeat, alarm, category).
  bool IsSameRecord(CBaseRecord& h, CBaseRecord& other) override;
  LONG TakeRemoteContent(CBaseRecord& p, CBaseRecord& h) override;
  bool AdoptAsTwin(CBaseRecord& p, CBaseRecord& h) override;
  // Twins agree at least on the start, end and description the handheld
  // shows (HandheldView::TwinKey).
  std::optional<std::string> TwinKey(CBaseRecord& record, bool onHandheld) override;
  // The handheld's copy of a record both sides changed keeps what the
  // handheld could not show of the desktop's version where it did not change
  // it (a multi-day span, a date before 1970); it has no GroupWise id, so
  // the write-back makes it an item of its own.
  void OnDuplicatedOnBoth(CBaseRecord& desktop, LONG copyRow) override;
  // A handheld record that replaces the desktop's (the handheld overwriting
  // the desktop, or the count repair) keeps the GroupWise id and the finer
  // values of the desktop record it replaces, found by its record id in the
  // desktop as it was (the desktop file, for the handheld overwriting it).
  LONG OnLocalRecordAdded(CBaseRecord& record, LONG row) override;
  CHandheldView& HandheldView();

  // GroupWise steps' helpers.
  void RemovalWindow(time_t now, time_t& lower, time_t& upper) const;
  void ExtractAcceptedItems(CGWCommand& command, LONG filter, CString& failed);
  // One extraction pass over `filter` (made, and deleted here): the accepted
  // or the proposed appointments of the window, each landed by ExtractItem.
  // A failed command sets m_GroupWiseFailed and leaves its text in `failed`.
  void ExtractFilteredItems(CGWCommand& command, LONG filter, bool accepted, CString& failed);
  void ExtractItem(CGWCommand& command, LONG list, LONG index, bool accepted);
  void WithdrawMark(LONG row);
  void ConfirmRecordOf(const CString& messageId);
  void WithdrawExtraction();
  void SettleMarks();
  // The desktop record of `row` differs from the mirror's record of its
  // GroupWise item in a field GroupWise carries (false when the mirror has none).
  bool ChangedSinceMirror(LONG row);
  void SaveExtractedTables();
  // Before the mirror is saved from the desktop table: the rows of items
  // an incomplete extraction did not read take the mirror's old picture.
  void KeepUnreadInMirror();
  // The write-back may write over or delete the item `id`: the extraction
  // read it, or read everything it was to read.
  bool ReadForWriteBack(const CString& id) const;
  void WaitForRead(CGwiseRecord& record);
  CRecordIndex& IndexFor(CGwiseTable& table, std::unique_ptr<CRecordIndex>& own);
  // The record stands for the item `id`; `settled` false leaves the intent
  // that made the item open (a replacement whose old item is not deleted).
  void TakeGroupWiseId(CGwiseRecord& record, const CString& id, bool settled = true);
  // Written before the command that makes the item; false when it could not
  // be (the item is then not made).
  bool IntendItem(CGwiseRecord& record, const CString& id, const CString& replaces);
  // The mirror is to show `record` as sent: the row of the item it stood
  // for (`before`, empty for a new item) or a new row takes its fields when
  // the write-back ends (ApplySentToMirror).
  void MirrorSent(CGwiseRecord& record, const CString& before);
  // A record of whole days in the handheld's form (00:00-23:59 on its first
  // day, repeating daily to a later day) ends on its last day, as GroupWise
  // is to hold it.
  void StretchDailySpan(CGwiseRecord& record);
  void ApplySentToMirror();
  // Whether a record without a GroupWise id can be sent as a new item now:
  // after a GroupWise read (which looked for it there by its content), or,
  // with the handheld overwriting the desktop, when it was made on the
  // handheld since its last HotSync with this desktop.
  bool NewToGroupWise(CGwiseRecord& record);
  bool AddToGroupWise(CGWCommand& command, CGwiseRecord& record);
  bool UpdateInGroupWise(CGWCommand& command, CGwiseRecord& record);
  bool ReplaceInGroupWise(CGWCommand& command, CGwiseRecord& record);

  CTraceLog m_TraceLog;
  CGwiseSettings m_Settings;
  std::array<CString, kMaxConflicts> m_ConflictList;
  LONG m_ConflictCount = 0;
  // One HotSync log line per conflict of m_ConflictList, in the same order.
  std::vector<std::string> m_ConflictLines;
  std::unique_ptr<CGwiseTable> m_GroupWiseRealTable;
  LONG m_GroupWiseAdded = 0;
  LONG m_GroupWiseModified = 0;
  LONG m_GroupWiseDeleted = 0;
  LONG m_PilotAdded = 0;
  LONG m_PilotModified = 0;
  LONG m_PilotDeleted = 0;
  BOOL m_GroupWiseFailed = FALSE;
  bool m_GroupWiseTried = false;    // the extraction or the write-back ran
  CSideCounts m_GroupWiseFailures;  // write-backs counted above whose commands failed
  LONG m_DeletionsKept = 0;         // deletions counted above but not sent: "AutoDelete" off
  LONG m_ChangesWaiting = 0;        // handheld changes not sent: their items were not read
  std::shared_ptr<CGwiseSyncState> m_GwState;
  std::unique_ptr<CHandheldView> m_HandheldView;
};
