// Extraction: GroupWise appointments of the sync window into the desktop
// Date Book table, before the handheld pass.
//
// Mark and sweep: every record of the window that stands for a GroupWise
// item is marked deleted, and landing an item GroupWise still has clears
// the mark again; what stays marked leaves the handheld in the record pass.
// A mark stands only where GroupWise was read completely: a failed filter
// set-up restores the desktop table as it was loaded, an item that could not
// be read or whose change the conflict policy refused gets its record's
// loaded status back, and records without a GroupWise id (the handheld's
// own, including those the policy kept out of GroupWise) are never marked.
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <optional>

#include "LANTRIX32/GWCommand.h"
#include "datelink/AppointmentCommands.h"
#include "datelink/GwiseCommands.h"
#include "datelink/GwiseConduitMonitor.h"
#include "datelink/GwiseItem.h"
#include "datelink/GwiseSyncState.h"
#include "datelink/HandheldView.h"
#include "datelink/RecordIndex.h"
#include "framework/FrameworkCodes.h"
#include "platform/palm/sync/HotSyncLog.h"
#include "platform/palm/table/MaxDate.h"
#include "platform/win/UI.h"

namespace {

constexpr int kMaxMessage = 4000;  // characters of a GroupWise message kept
constexpr int kTraceTo = 200;      // characters of the To! text traced

struct LocalDate {
  int day, month, year;
};

LocalDate DateOf(time_t t) {
  std::tm local{};
  localtime_r(&t, &local);
  return {local.tm_mday, local.tm_mon + 1, local.tm_year + 1900};
}

// The filter's two dates: the local dates of now - past days and now +
// future days.
void FilterDates(time_t now, LONG past, LONG future, LocalDate& lower, LocalDate& upper) {
  lower = DateOf(now - time_t(past) * 86400);
  upper = DateOf(now + time_t(future) * 86400);
}

// A carriage return that ends a line (before a line feed) stays: the
// handheld's line end leaves it out, and the desktop's gives it back. One on
// its own, which the handheld would drop and so join two lines, becomes a
// blank.
void BlankLoneCarriageReturns(CString& text) {
  std::string s = text.str();
  for (std::size_t i = 0; i < s.size(); ++i)
    if (s[i] == '\r' && (i + 1 == s.size() || s[i + 1] != '\n')) s[i] = ' ';
  text = CString(s);
}

// The end of a record's repeat (0 without one).
time_t RuleEnd(CGwiseRecord& record) {
  const CRepeateDayInfo* rule = nullptr;
  return record.GetRepeatInfo(rule) == 0 ? time_t(rule->GetEndDate()) : 0;
}

bool EndsWith(const CString& text, const CString& tail) {
  return tail.GetLength() <= text.GetLength() &&
         text.str().compare(static_cast<std::size_t>(text.GetLength() - tail.GetLength()), std::string::npos,
                            tail.str()) == 0;
}

}  // namespace

void CGwiseConduitMonitor::RemovalWindow(time_t now, time_t& lower, time_t& upper) const {
  // Whole local dates, the same the filter returns: from the first date's
  // midnight to the last second of the last date.
  lower = LocalMidnight(now - time_t(m_Settings.m_DaysInPast) * 86400);
  const time_t lastDay = LocalMidnight(now + time_t(m_Settings.m_DaysInFuture) * 86400);
  upper = LocalMidnight(lastDay + 26 * 3600) - 1;
}

LONG CGwiseConduitMonitor::PreProcessLocalTables() {
  TraceLog("PreProcessLocalTables()-IN", kTraceStep);
  CGwiseSyncState& state = GwState();
  LONG result = LoadMirrorTable();
  auto* local = dynamic_cast<CGwiseTable*>(m_LocRealTable.get());
  if (!local) {
    TraceLog("PreProcessLocalTables()-OUT", kTraceStep);
    return FWERR_LOCAL_TABLE;
  }
  state.localIndex = std::make_unique<CRecordIndex>(*local);
  state.mirrorIndex = std::make_unique<CRecordIndex>(*m_GroupWiseRealTable);
  state.unsent.clear();
  state.leftBehind.clear();
  state.marked.clear();
  state.unconfirmedRead = false;
  state.readItems.clear();
  state.readIncomplete = false;
  state.twins.clear();
  state.twinsBuilt = false;
  state.mirrorStale = false;

  TraceLog("Calling GroupWise", kTraceStep);
  m_GroupWiseTried = true;
  {
    CGWCommand command;
    TraceLog("Set GroupWise Filters", kTraceStep);
    CString failed;
    const bool filtered = SendCommand(command, state, "FilterCreate(Calendar!)");
    const LONG filter = filtered ? command.m_ResultValue : 0;
    if (filter == 0) {
      MessageBox(nullptr, "Unable to read records...", "GWERROR", MB_OK);
      m_GroupWiseFailed = TRUE;
      failed = state.lastCommand;
    } else {
      ResolveIdIntents(command);
      DeleteUnwantedRecords();
      ExtractAcceptedItems(command, filter, failed);
    }
    if (m_GroupWiseFailed) {
      TraceLog("Failed extracting GroupWise data (" + failed.str() + ")", kTraceStep);
      WithdrawExtraction();
    } else {
      ExtractProposedItems();
      if (m_GroupWiseFailed) {
        WithdrawExtraction();
      } else {
        if (state.unconfirmedRead) state.readIncomplete = true;
        SettleMarks();
        TraceLog("SaveLocalTables()", kTraceStep);
        SaveExtractedTables();
      }
    }
    TraceLog("PreProcessLocalTables()-OUT", kTraceStep);
  }
  state.localIndex.reset();
  state.mirrorIndex.reset();
  state.unsent.clear();
  state.leftBehind.clear();
  return result;
}

void CGwiseConduitMonitor::ExtractAcceptedItems(CGWCommand& command, LONG filter, CString& failed) {
  ExtractFilteredItems(command, filter, true, failed);
}

void CGwiseConduitMonitor::ExtractProposedItems() {
  CGwiseSyncState& state = GwState();
  CGWCommand command;
  const bool filtered = SendCommand(command, state, "FilterCreate(Calendar!)");
  const LONG filter = filtered ? command.m_ResultValue : 0;
  if (filter == 0) {
    // The proposed items could not be read, so nothing confirms or refutes
    // the marks on their records.
    state.unconfirmedRead = true;
    return;
  }
  CString failed;
  ExtractFilteredItems(command, filter, false, failed);
}

void CGwiseConduitMonitor::ExtractFilteredItems(CGWCommand& command, LONG filter, bool accepted,
                                                CString& failed) {
  CGwiseSyncState& state = GwState();
  LocalDate lo{}, hi{};
  FilterDates(state.Now(), m_Settings.m_DaysInPast, m_Settings.m_DaysInFuture, lo, hi);
  const long f = filter;
  LONG list = 0;
  bool listMade = false;
  LONG count = 0;

  // Appointments of the inbox and the personal calendar; the proposed ones
  // leave out what the user sent (the outbox).
  bool ok =
      SendCommand(command, state, FormatCommand("FilterSetItemType(\"%ld\";Appointment!;Yes!)", f)) &&
      SendCommand(command, state, FormatCommand("FilterSetSource(\"%ld\";Inbox!;Yes!)", f)) &&
      SendCommand(command, state, FormatCommand("FilterSetSource(\"%ld\";Personal!;Yes!)", f)) &&
      (accepted || SendCommand(command, state, FormatCommand("FilterSetSource(\"%ld\";Outbox!;No!)", f))) &&
      SendCommand(command, state,
                  accepted ? FormatCommand("FilterSetAttribute(\"%ld\";Accepted!;Yes!)", f)
                           : FormatCommand("FilterSetAttribute(\"%ld\";Accepted!;No!)", f));
  if (ok) {
    const CString dates = FormatCommand(
        "FilterSetDateAbsolute(\"%ld\";BeginDateTime!;Between!;\"%ld\";\"%ld\";\"%ld\";\"%ld\";\"%ld\";\"%ld\")", f,
        long(lo.day), long(lo.month), long(lo.year), long(hi.day), long(hi.month), long(hi.year));
    ok = SendCommand(command, state, dates);
    if (ok) TraceLog(dates.str(), kTraceStep);
  }
  if (ok && (ok = SendCommand(command, state, FormatCommand("ItemListCreate(;\"%ld\")", f)))) {
    list = command.m_ResultValue;
    listMade = true;
  }
  if (ok && (ok = SendCommand(command, state, FormatCommand("ItemListGetCount(\"%ld\")", long(list))))) {
    count = command.m_ResultValue;
    TraceLog(FormatCommand(accepted ? "Extracted %ld GroupWise Messages" : "%ld Proposed GroupWise Messages",
                           long(count))
                 .str(),
             kTraceStep);
  }
  if (!ok) {
    m_GroupWiseFailed = TRUE;
    failed = state.lastCommand;
    // A failed accepted pass is reported by its caller, with the steps after it.
    if (!accepted) TraceLog("Failed extracting GroupWise data (" + state.lastCommand.str() + ")", kTraceStep);
  } else {
    for (LONG i = 0; i < count; ++i) ExtractItem(command, list, i, accepted);
  }
  if (listMade) SendCommand(command, state, FormatCommand("ItemListDelete(%ld)", long(list)));
  SendCommand(command, state, FormatCommand("FilterDelete(%ld)", f));
}

void CGwiseConduitMonitor::ExtractItem(CGWCommand& command, LONG list, LONG index, bool accepted) {
  CGwiseSyncState& state = GwState();
  CGwiseItem item;
  const CString userId = m_Settings.m_GWiseID;

  auto failedRead = [&]() {
    TraceLog("Failed extracting GroupWise data (" + state.lastCommand.str() + ")", kTraceStep);
    state.readIncomplete = true;
    if (item.m_MessageId.IsEmpty())
      state.unconfirmedRead = true;
    else
      ConfirmRecordOf(item.m_MessageId);
  };

  if (!SendCommand(command, state, FormatCommand("ItemListGetItem(\"%ld\";\"%ld\")", long(list), long(index)))) {
    failedRead();
    return;
  }
  item.m_MessageId = command.m_ResultText;
  // An item without a message id has no record to land in.
  if (item.m_MessageId.IsEmpty()) return;
  const CString msg = GWEscapeText(item.m_MessageId);

  CString message, subject, to;
  auto readText = [&](const char* field, CString& out) {
    if (!SendCommand(command, state, FormatCommand("ItemGetText(\"%s\";%s)", msg.GetString(), field))) return false;
    out = command.m_ResultText;
    return true;
  };
  auto readSubject = [&]() { return readText("Subject!", subject); };
  auto readRest = [&]() {
    if (!readText("Message!", message)) return false;
    message = message.Left(kMaxMessage);
    if (accepted && !readSubject()) return false;
    if (!SendCommand(command, state, FormatCommand("ItemGetAttribute(\"%s\";Private!)", msg.GetString()))) return false;
    if (command.m_ResultValue != 0) {
      item.m_Private = 1;
      TraceLog("ItemGetAttribute retruned TRUE", kTraceStep);
    }
    CString place;
    if (!readText("Place!", place)) return false;
    item.SetLocation(place);
    if (!readText("To!", to)) return false;
    item.SetPeople(to, userId);
    return true;
  };

  bool ok = SendCommand(command, state, FormatCommand("ItemGetDate(\"%s\";BeginDateTime!;MapiDate!)", msg.GetString()));
  if (ok) {
    item.m_BeginDate = command.m_ResultText;
    ok = SendCommand(command, state, FormatCommand("ItemGetDate(\"%s\";EndDateTime!;MapiDate!)", msg.GetString()));
  }
  if (ok) {
    item.m_EndDate = command.m_ResultText;
    ok = readRest();
  }
  if (ok && !accepted) {
    TraceLog("TO: (" + to.Left(kTraceTo).str() + ") INI: (" + userId.str() + ")", kTraceStep);
    ok = readSubject();
  }
  if (!ok) {
    failedRead();
    return;
  }

  if (accepted) {
    if (item.m_Group == 1) {
      TraceLog("SET GROUP TO: (" + to.Left(kTraceTo).str() + ") INI: (" + userId.str() + ")", kTraceStep);
      subject = CString(kMarkerGroup) + subject;
      message += item.m_People;
    }
  } else if (item.m_Group == 1) {
    subject = CString(kMarkerGroupProposed) + subject;
    message += item.m_People;
  } else {
    subject = CString(kMarkerProposed) + subject;
  }
  if (!item.m_Location.IsEmpty()) message += item.m_Location;
  item.m_Subject = subject;
  item.m_Message = message;
  item.m_Accepted = accepted ? 1 : 0;
  state.readItems.insert(item.m_MessageId.str());
  AddModifyPilotRecord(item);
}

LONG CGwiseConduitMonitor::DeleteUnwantedRecords() {
  TraceLog("DeleteUnwantedRecords() IN", kTraceStep);
  CGwiseSyncState& state = GwState();
  time_t lPast = 0, lFuture = 0;
  RemovalWindow(state.Now(), lPast, lFuture);
  if (m_LocRealTable) {
    CGwiseRecord r(*m_LocRealTable);
    const bool tracing = m_TraceLog.Level() >= 9;
    for (LONG row = 0; m_LocRealTable->GetRecordAt(row, r) == 0; ++row) {
      time_t start = 0;
      r.GetStartTime(start);
      if (tracing) {
        CString description;
        r.GetDescription(description);
        TraceLog(description.str() + FormatCommand("lPast = %ld lTime = %ld lFuture = %ld", long(lPast),
                                                   long(start), long(lFuture))
                                         .str(),
                 kTraceStep);
      }
      if (start < lPast || start > lFuture) continue;
      // Only an item GroupWise once had can have been deleted there.
      CString id;
      if (r.GetGroupWiseId(id) != 0 || id.IsEmpty()) continue;
      int status = 0;
      r.GetStatus(status);
      if (status == fldStatusDELETE || r.IsArchived()) continue;
      r.SetStatus(fldStatusDELETE);
      state.marked[row] = status;
      TraceLog("DELETE THIS RECORD", kTraceStep);
    }
  }
  TraceLog("DeleteUnwantedRecords() OUT", kTraceStep);
  return 0;
}

void CGwiseConduitMonitor::WithdrawMark(LONG row) {
  CGwiseSyncState& state = GwState();
  auto it = state.marked.find(row);
  if (it == state.marked.end()) return;
  CGwiseRecord r(*m_LocRealTable);
  if (m_LocRealTable->GetRecordAt(row, r) == 0) r.SetStatus(it->second);
  state.marked.erase(it);
}

void CGwiseConduitMonitor::ConfirmRecordOf(const CString& messageId) {
  CGwiseSyncState& state = GwState();
  if (!state.localIndex) return;
  const LONG row = state.localIndex->FirstWithGroupWiseId(messageId.str());
  if (row >= 0) WithdrawMark(row);
}

void CGwiseConduitMonitor::WithdrawExtraction() {
  // Nothing of a failed extraction is kept: the desktop table is read again
  // from the Date Book file, which this step has not written.
  CGwiseSyncState& state = GwState();
  state.marked.clear();
  state.localIndex.reset();
  // Nothing it read landed.
  state.readItems.clear();
  state.readIncomplete = true;
  if (!m_LocRealTable) return;
  const std::string path = LocalFilePath();
  m_LocRealTable->OpenFrom(path.c_str(), 0);
  ApplyIdJournal();
}

void CGwiseConduitMonitor::KeepUnreadInMirror() {
  // The desktop record of an item this extraction did not read may hold a
  // handheld change GroupWise never had: the mirror keeps showing the item
  // as GroupWise was last read, so that the change is still told apart.
  CGwiseSyncState& state = GwState();
  if (!state.mirrorIndex) return;
  CGwiseRecord r(*m_LocRealTable), m(*m_GroupWiseRealTable);
  for (LONG row = 0; m_LocRealTable->GetRecordAt(row, r) == 0; ++row) {
    CString id;
    if (r.GetGroupWiseId(id) != 0 || id.IsEmpty() || state.readItems.count(id.str()) != 0) continue;
    const LONG seen = state.mirrorIndex->FirstWithGroupWiseId(id.str());
    if (seen < 0 || m_GroupWiseRealTable->GetRecordAt(seen, m) != 0) continue;
    DWORD recordId = 0;
    r.GetRecordId(recordId);
    r.CopyFields(m);
    r.SetRecordId(recordId);
    r.SetGroupWiseId(id);
  }
}

void CGwiseConduitMonitor::SettleMarks() {
  CGwiseSyncState& state = GwState();
  if (state.unconfirmedRead) {
    while (!state.marked.empty()) WithdrawMark(state.marked.begin()->first);
    return;
  }
  // What stays marked is gone from GroupWise and leaves the handheld, unless
  // the handheld changed it since GroupWise was last read (a change whose
  // write-back did not reach GroupWise before the item was deleted there):
  // the changed version stays and goes to GroupWise as a new item.
  std::vector<LONG> revived;
  for (const auto& [row, status] : state.marked)
    if (ChangedSinceMirror(row)) revived.push_back(row);
  for (const LONG row : revived) {
    WithdrawMark(row);
    CGwiseRecord r(*m_LocRealTable);
    if (m_LocRealTable->GetRecordAt(row, r) != 0) continue;
    CString id;
    r.GetGroupWiseId(id);
    TraceLog("Deleted in GroupWise, changed on the handheld: " + id.str(), kTraceStep);
    r.SetGroupWiseId(CString());
    LogModifiedAndDeleted(r);
  }
  m_PilotDeleted += static_cast<LONG>(state.marked.size());
  state.marked.clear();
}

bool CGwiseConduitMonitor::ChangedSinceMirror(LONG row) {
  CGwiseSyncState& state = GwState();
  CGwiseRecord r(*m_LocRealTable);
  CString id;
  if (!state.mirrorIndex || m_LocRealTable->GetRecordAt(row, r) != 0 || r.GetGroupWiseId(id) != 0)
    return false;
  const LONG seen = state.mirrorIndex->FirstWithGroupWiseId(id.str());
  CGwiseRecord m(*m_GroupWiseRealTable);
  if (seen < 0 || m_GroupWiseRealTable->GetRecordAt(seen, m) != 0) return false;
  CString a, b;
  time_t t1 = 0, t2 = 0;
  r.GetDescription(a);
  m.GetDescription(b);
  if (a != b) return true;
  r.GetNote(a);
  m.GetNote(b);
  if (a != b) return true;
  if ((r.IsPrivate() != FALSE) != (m.IsPrivate() != FALSE)) return true;
  r.GetStartTime(t1);
  m.GetStartTime(t2);
  if (t1 != t2) return true;
  r.GetEndTime(t1);
  m.GetEndTime(t2);
  return t1 != t2;
}

void CGwiseConduitMonitor::ConvertCR(CString& text) {
  TraceLog("ConvertCR() - IN", kTraceStep);
  TraceLog(text.str(), kTraceStep);
  BlankLoneCarriageReturns(text);
  TraceLog("Text Converted", kTraceStep);
  TraceLog(text.str(), kTraceStep);
  TraceLog("ConvertCR() - OUT", kTraceStep);
}

bool CGwiseConduitMonitor::LeftBehindByReplacement(const CString& messageId, CRecordIndex& local) {
  // The mirror knows the item as the one a desktop record stood for, and that
  // record (the same record id) now stands for another item: a replacement
  // sent the successor and could not delete this one. It is deleted now
  // instead of coming back as a second record.
  CGwiseSyncState& state = GwState();
  if (!state.mirrorIndex) return false;
  const LONG seen = state.mirrorIndex->FirstWithGroupWiseId(messageId.str());
  if (seen < 0) return false;
  CGwiseRecord m(*m_GroupWiseRealTable);
  if (m_GroupWiseRealTable->GetRecordAt(seen, m) != 0) return false;
  DWORD recordId = 0;
  m.GetRecordId(recordId);
  if (recordId == 0) return false;
  const LONG twin = local.FirstWithRecordId(recordId);
  if (twin < 0) return false;
  CGwiseRecord d(*m_LocRealTable);
  CString successor;
  if (m_LocRealTable->GetRecordAt(twin, d) != 0 || d.GetGroupWiseId(successor) != 0 || successor.IsEmpty() ||
      successor == messageId)
    return false;
  TraceLog("Replaced by " + successor.str() + ", deleting " + messageId.str(), kTraceStep);
  CGWCommand command;
  if (!SendCommand(command, state, datelink::DeleteCommand(messageId))) {
    TraceLog("Failed Deleting GroupWise Record (" + state.lastCommand.str() + ")", kTraceStep);
    state.leftBehind.push_back(seen);
  }
  return true;
}

void CGwiseConduitMonitor::FollowMovedStart(CGwiseRecord& record, time_t oldStart) {
  time_t start = 0, end = 0;
  record.GetStartTime(start);
  record.GetEndTime(end);
  // GroupWise gave a time of day to an appointment the handheld holds
  // without one: the handheld shows that time from now on.
  if (record.IsUntimed() && !(start == end && start == LocalMidnight(start))) record.SetUntimed(FALSE);
  // A repeat of the handheld's own whose first day GroupWise moved past the
  // repeat's end keeps as many days, from the new first day.
  const CRepeateDayInfo* rule = nullptr;
  if (record.GetRepeatInfo(rule) != 0 || rule->GetRepeatType() == REPEAT_NONE) return;
  const time_t until = rule->GetEndDate();
  if (until >= LocalMidnight(start) || until >= maxDate() - 86399) return;
  std::unique_ptr<CRepeateDayInfo> moved = rule->Clone();
  moved->SetEndDate(static_cast<LONG>(LocalMidnight(until + (start - oldStart))));
  record.RepeatField()->SetRule(moved.get());
  TraceLog("Repeat end moved with its start", kTraceStep);
}

LONG CGwiseConduitMonitor::ContentTwinOf(const CGwiseItem& item) {
  CGwiseSyncState& state = GwState();
  if (!m_LocRealTable) return -1;
  CGwiseRecord r(*m_LocRealTable);
  if (!state.twinsBuilt) {
    state.twinsBuilt = true;
    for (LONG row = 0; m_LocRealTable->GetRecordAt(row, r) == 0; ++row) {
      CString id;
      r.GetGroupWiseId(id);
      const bool gone = state.marked.count(row) != 0;
      if (!gone && (!id.IsEmpty() || r.IsDeleted() || r.IsArchived())) continue;
      time_t start = 0;
      r.GetStartTime(start);
      state.twins.emplace(start, row);
    }
  }
  if (state.twins.empty() || !FitsHandheld(item)) return -1;
  // The record the item would land as, with its message as it stands and
  // as it is stored: a record that came from the handheld has the one, a
  // landed one the other.
  CGwiseRecord probe(*state.probeTable);
  state.probeTable->GetRecordAt(0, probe);
  time_t start = 0;
  probe.GetStartTime(start);
  CString message = item.m_Message;
  if (item.m_Group == 0 && EndsWith(message, item.m_People))
    message = message.Left(message.GetLength() - item.m_People.GetLength());
  CString stored = message, blanked = message;
  BlankLoneCarriageReturns(stored);
  blanked.Replace('\r', ' ');  // as a note landed before was kept
  for (auto [it, last] = state.twins.equal_range(start); it != last; ++it) {
    if (m_LocRealTable->GetRecordAt(it->second, r) != 0) continue;
    for (const CString* note : {&message, &stored, &blanked}) {
      probe.SetNote(*note);
      if (HandheldView().SameViewsForGroupWise(r, probe)) {
        const LONG row = it->second;
        state.twins.erase(it);
        return row;
      }
    }
  }
  return -1;
}

bool CGwiseConduitMonitor::FitsHandheld(const CGwiseItem& item) {
  // The record the item would land as, in a row of its own.
  CGwiseSyncState& state = GwState();
  if (!state.probeTable) state.probeTable = std::make_unique<CGwiseTable>();
  CGwiseRecord probe(*state.probeTable);
  if (state.probeTable->GetRecordAt(0, probe) != 0 && state.probeTable->AppendBlankAppointment(probe) != 0)
    return true;  // nothing to judge by: landed as always
  CString note = item.m_Message;
  BlankLoneCarriageReturns(note);
  probe.SetNote(note);
  probe.SetDescription(item.m_Subject);
  probe.SetPrivate(item.m_Private != 0);
  probe.ClearRepeat();
  const time_t begin = TimeFromText(item.m_BeginDate), end = TimeFromText(item.m_EndDate);
  time_t start = 0, finish = 0;
  if (LandedSpan(begin, end, start, finish)) probe.SetRepDaily(CDayName(1, 1, static_cast<LONG>(end), 0));
  probe.SetStartTime(start);
  return probe.SetEndTime(finish) == 0 && HandheldView().Fits(probe);
}

void CGwiseConduitMonitor::LogCannotHold(CGwiseRecord& record) {
  CString description;
  record.GetDescription(description);
  TraceLog("The handheld cannot hold " + description.Left(40).str() + ": left out", kTraceStep);
  ++m_Summary.leftOut;
  LogHeader();
  AddLogLine("   - PalmPilot cannot hold this GroupWise appointment (its date or its size); it was left out:",
             LOG_ACTIVITY_TEXT);
  AddLogLine(RecordText(record), LOG_ACTIVITY_TEXT);
}

LONG CGwiseConduitMonitor::LandNewItem(CGwiseItem& item, CGwiseTable& local, CRecordIndex& index) {
  CGwiseSyncState& state = GwState();
  if (!FitsHandheld(item)) {
    // Outside 1904..2031, or more text than one handheld record holds: it
    // stays in GroupWise only, and never stops the HotSync.
    CGwiseRecord probe(*state.probeTable);
    state.probeTable->GetRecordAt(0, probe);
    LogCannotHold(probe);
    TraceLog("AddModifyPilotRecord() - OUT", kTraceStep);
    return 1;
  }
  if (!state.scratchTable) state.scratchTable = std::make_unique<CGwiseTable>();
  CGwiseRecord scratch(*state.scratchTable);
  if (state.scratchTable->GetRecordAt(0, scratch) != 0 &&
      state.scratchTable->AppendBlankAppointment(scratch) != 0)
    return FWERR_LOCAL_TABLE;
  scratch.SetStartTime(0);
  scratch.SetEndTime(0);
  scratch.SetStartTimeText(item.m_BeginDate);
  scratch.SetEndTimeText(item.m_EndDate);
  scratch.SetDescription(item.m_Subject);
  if (CheckConflictResolution(PILOT_ADD, scratch) == RESOLUTION_DENY) {
    TraceLog("AddModifyPilotRecord() - OUT", kTraceStep);
    return 1;
  }
  CGwiseRecord record(local);
  if (local.AppendBlankAppointment(record) != 0) return FWERR_LOCAL_TABLE;
  TraceLog("NO CONFLICT ADDING PILOT RECORD", kTraceDecision);
  ++m_PilotAdded;
  CString note = item.m_Message;
  ConvertCR(note);
  record.SetNote(note);
  record.SetGroupWiseId(item.m_MessageId);
  record.SetArchiveBit(FALSE);
  record.SetPrivate(item.m_Private != 0);
  record.SetStartTimeText(item.m_BeginDate);
  record.SetEndTimeText(item.m_EndDate);
  record.SetUntimed(FALSE);
  record.ClearRepeat();
  record.SetDescription(item.m_Subject);
  record.SetStatus(fldStatusADD);
  SetRepeatFunctions(record);
  index.Refresh(record.GetRow());
  TraceLog("AddModifyPilotRecord() - OUT", kTraceStep);
  return 1;
}

bool CGwiseConduitMonitor::ChangedOnBothSides(CGwiseRecord& r, const CGwiseItem& item) {
  // The mirror shows GroupWise as last read (and as the write-back then left
  // it): a field the desktop changed since is a handheld change GroupWise has
  // not had; one GroupWise changed since is GroupWise's own.
  CGwiseSyncState& state = GwState();
  if (!state.mirrorIndex) return false;
  const LONG seen = state.mirrorIndex->FirstWithGroupWiseId(item.m_MessageId.str());
  CGwiseRecord m(*m_GroupWiseRealTable);
  if (seen < 0 || m_GroupWiseRealTable->GetRecordAt(seen, m) != 0) return false;
  const auto both = [](const auto& desk, const auto& mirror, const auto& groupWise) {
    return desk != mirror && groupWise != mirror && desk != groupWise;
  };
  struct Times {
    time_t start = 0, end = 0;
    bool span = false;
    bool operator!=(const Times& o) const { return start != o.start || end != o.end || span != o.span; }
  };
  const auto timesOf = [](CGwiseRecord& rec) {
    Times t;
    rec.GetStartTime(t.start);
    rec.GetEndTime(t.end);
    t.span = IsLandedSpan(rec);
    return t;
  };
  Times gw;
  gw.span = LandedSpan(TimeFromText(item.m_BeginDate), TimeFromText(item.m_EndDate), gw.start, gw.end);
  if (both(timesOf(r), timesOf(m), gw)) return true;
  CString desk, mirror;
  r.GetDescription(desk);
  m.GetDescription(mirror);
  if (both(desk, mirror, item.m_Subject)) return true;
  CString msg = item.m_Message;
  if (item.m_Group == 0 && EndsWith(msg, item.m_People))
    msg = msg.Left(msg.GetLength() - item.m_People.GetLength());
  CString stored = msg, blanked = msg;
  BlankLoneCarriageReturns(stored);
  blanked.Replace('\r', ' ');
  r.GetNote(desk);
  m.GetNote(mirror);
  const auto isMessage = [&](const CString& text) {
    return text == msg || text == stored || text == blanked;
  };
  if (desk != mirror && !isMessage(mirror) && !isMessage(desk)) return true;
  return both(r.IsPrivate() != FALSE, m.IsPrivate() != FALSE, item.m_Private != 0);
}

LONG CGwiseConduitMonitor::AddModifyPilotRecord(CGwiseItem& item) {
  TraceLog("AddModifyPilotRecord() - IN", kTraceStep);
  if (item.m_MessageId.IsEmpty()) return 1;
  auto* local = dynamic_cast<CGwiseTable*>(m_LocRealTable.get());
  if (!local) return FWERR_LOCAL_TABLE;
  CGwiseSyncState& state = GwState();
  std::unique_ptr<CRecordIndex> ownIndex;
  CRecordIndex* index = state.localIndex && &state.localIndex->Table() == local ? state.localIndex.get() : nullptr;
  if (!index) {
    ownIndex = std::make_unique<CRecordIndex>(*local);
    index = ownIndex.get();
  }

  LONG row = index->FirstWithGroupWiseId(item.m_MessageId.str());
  if (row < 0 && LeftBehindByReplacement(item.m_MessageId, *index)) {
    TraceLog("AddModifyPilotRecord() - OUT", kTraceStep);
    return 1;
  }
  if (row < 0 && (row = ContentTwinOf(item)) >= 0) {
    // The desktop holds it already, without knowing it as this item (the
    // handheld's records on a new desktop folder, or a record whose item
    // GroupWise deleted and made again): the record becomes the item's.
    WithdrawMark(row);
    CGwiseRecord twin(*local);
    if (local->GetRecordAt(row, twin) == 0) twin.SetGroupWiseId(item.m_MessageId);
    index->Refresh(row);
    TraceLog("Known by its content: " + item.m_MessageId.str(), kTraceStep);
  }
  if (row < 0) return LandNewItem(item, *local, *index);

  CGwiseRecord r(*local);
  local->GetRecordAt(row, r);
  if (ChangedOnBothSides(r, item)) {
    // The handheld changed what GroupWise changed too, and GroupWise has
    // not had the handheld's change: both versions stay. The record keeps
    // the handheld's and goes to GroupWise as an item of its own; GroupWise's
    // lands beside it.
    WithdrawMark(row);
    TraceLog("Changed on both sides: " + item.m_MessageId.str(), kTraceStep);
    r.SetGroupWiseId(CString());
    index->Refresh(row);
    LogModifiedOnBoth(r);
    return LandNewItem(item, *local, *index);
  }
  if (CheckConflictResolution(PILOT_MODIFY, r) == RESOLUTION_DENY) {
    // GroupWise still has the item: its record stays.
    WithdrawMark(row);
    return 1;
  }
  return UpdateLandedRecord(item, r, row, *index);
}

// What the field rules of one update share: the record, the item, the record
// as the last extraction saw it (when the mirror has it), the status a
// change gives the record, and whether a handheld change was kept.
struct CLandedUpdate {
  CGwiseRecord& record;
  const CGwiseItem& item;
  std::optional<CGwiseRecord> before;
  int changed = fldStatusUPDATE;
  bool unsent = false;
  CString storedMessage;  // GroupWise's note as the record would hold it

  // A field GroupWise left as it was since the last extraction but the
  // desktop changed is a handheld change whose write-back failed: it is kept.
  bool Keep(bool desktopChanged, bool groupWiseUnchanged) {
    const bool kept = before && desktopChanged && groupWiseUnchanged;
    unsent = unsent || kept;
    return kept;
  }
};

LONG CGwiseConduitMonitor::UpdateLandedRecord(CGwiseItem& item, CGwiseRecord& r, LONG row,
                                              CRecordIndex& index) {
  CGwiseSyncState& state = GwState();
  // The mark goes; the record keeps the status it was loaded with, so that
  // a change the desktop still owes the handheld (an item landed by an
  // extraction whose HotSync was cut before the handheld pass) is sent now.
  int status = fldStatusNONE;
  if (const auto marked = state.marked.find(row); marked != state.marked.end()) {
    status = marked->second;
    state.marked.erase(marked);
  } else {
    r.GetStatus(status);
  }
  if (status == fldStatusDELETE) status = fldStatusNONE;
  CString id;
  r.GetGroupWiseId(id);
  TraceLog("Record Exists in Loc table" + id.str(), kTraceStep);
  r.SetStatus(status);

  // The record as the last extraction saw it, when the mirror has it: a
  // field GroupWise left as it was there but the desktop changed since is a
  // handheld change whose write-back failed. It is kept, not overwritten, and
  // the mirror shows GroupWise's value for it, so the write-back sends it
  // again; a field changed on both sides takes GroupWise's value.
  CLandedUpdate u{r, item, std::nullopt, status == fldStatusADD ? fldStatusADD : fldStatusUPDATE};
  if (state.mirrorIndex) {
    const LONG seen = state.mirrorIndex->FirstWithGroupWiseId(item.m_MessageId.str());
    if (seen >= 0) {
      u.before.emplace(*m_GroupWiseRealTable);
      if (m_GroupWiseRealTable->GetRecordAt(seen, *u.before) != 0) u.before.reset();
    }
  }
  MergeTimes(u);
  MergeSubject(u);
  MergeMessage(u);
  MergePrivate(u);

  if (!HandheldView().Fits(r)) {
    // GroupWise moved it where the handheld cannot follow (or gave it more
    // text than a handheld record holds): it leaves the handheld, and stays
    // in GroupWise.
    LogCannotHold(r);
    r.SetStatus(fldStatusDELETE);
    index.Refresh(row);
    return 1;
  }
  if (u.unsent) {
    TraceLog("Handheld change not yet in GroupWise: kept", kTraceStep);
    state.unsent[row] = {item.m_BeginDate, item.m_EndDate, item.m_Subject, u.storedMessage,
                         item.m_Private != 0};
  }
  index.Refresh(row);
  return 1;
}

void CGwiseConduitMonitor::MergeTimes(CLandedUpdate& u) {
  CGwiseRecord& r = u.record;
  const CGwiseItem& item = u.item;
  // Times are compared as they land: an appointment of a day or more is
  // held as whole days (SetRepeatFunctions), so GroupWise's own times never
  // equal the record's, though nothing changed.
  time_t gwStart = 0, gwEnd = 0;
  const bool gwSpan =
      LandedSpan(TimeFromText(item.m_BeginDate), TimeFromText(item.m_EndDate), gwStart, gwEnd);
  const auto times = [](CGwiseRecord& rec, time_t& start, time_t& end) {
    rec.GetStartTime(start);
    rec.GetEndTime(end);
  };
  time_t start = 0, end = 0;
  times(r, start, end);
  const bool span = IsLandedSpan(r);
  // A span that no longer lasts a day, or a shorter appointment that now
  // does, has changed its kind even where the times agree.
  const bool kindChanged = span != gwSpan;
  if (start == gwStart && end == gwEnd && !kindChanged &&
      (!gwSpan || RuleEnd(r) == TimeFromText(item.m_EndDate)))
    return;
  time_t oldStart = 0, oldEnd = 0;
  if (u.before) times(*u.before, oldStart, oldEnd);
  const bool beforeSpan = u.before && IsLandedSpan(*u.before);
  const bool groupWiseUnchanged = oldStart == gwStart && oldEnd == gwEnd && beforeSpan == gwSpan &&
                                  (!gwSpan || RuleEnd(*u.before) == TimeFromText(item.m_EndDate));
  const bool desktopChanged = start != oldStart || end != oldEnd;
  if (u.Keep(desktopChanged, groupWiseUnchanged)) return;
  if (start != gwStart) {
    TraceLog("BeginDate has Changed", kTraceStep);
    ++m_PilotModified;
  }
  if (end != gwEnd || kindChanged || start == gwStart) {
    TraceLog("EndDate has Changed", kTraceStep);
    ++m_PilotModified;
  }
  // The repeat a span was given goes with the span; a repeat of the
  // handheld's own stays.
  if (span && !gwSpan) r.ClearRepeat();
  r.SetStartTimeText(item.m_BeginDate);
  r.SetEndTimeText(item.m_EndDate);
  r.SetStatus(u.changed);
  SetRepeatFunctions(r);
  if (!span && !gwSpan) FollowMovedStart(r, start);
}

void CGwiseConduitMonitor::MergeSubject(CLandedUpdate& u) {
  CString description, old;
  u.record.GetDescription(description);
  if (description == u.item.m_Subject) return;
  if (u.before) u.before->GetDescription(old);
  if (u.Keep(description != old, old == u.item.m_Subject)) return;
  TraceLog("Subject has Changed", kTraceStep);
  u.record.SetDescription(u.item.m_Subject);
  u.record.SetStatus(u.changed);
  ++m_PilotModified;
}

void CGwiseConduitMonitor::MergeMessage(CLandedUpdate& u) {
  const CGwiseItem& item = u.item;
  CString msg = item.m_Message;
  if (item.m_Group == 0 && EndsWith(msg, item.m_People)) msg = msg.Left(msg.GetLength() - item.m_People.GetLength());
  // Stored notes have their carriage returns turned into blanks.
  u.storedMessage = msg;
  BlankLoneCarriageReturns(u.storedMessage);
  // A note is GroupWise's message in either form: as stored (a landed
  // message has its carriage returns as blanks) or as it stands (one the
  // handheld sent back has its line ends).
  // (A note landed before kept each carriage return as a blank.)
  CString blanked = msg;
  blanked.Replace('\r', ' ');
  const auto isMessage = [&](const CString& text) {
    return text == msg || text == u.storedMessage || text == blanked;
  };
  CString note, old;
  u.record.GetNote(note);
  if (isMessage(note)) return;
  if (u.before) u.before->GetNote(old);
  if (u.Keep(note != old, isMessage(old))) return;
  TraceLog("Message has Changed", kTraceStep);
  ConvertCR(msg);
  u.record.SetNote(msg);
  u.record.SetStatus(u.changed);
  ++m_PilotModified;
}

void CGwiseConduitMonitor::MergePrivate(CLandedUpdate& u) {
  CGwiseRecord& r = u.record;
  const bool groupWisePrivate = u.item.m_Private != 0;
  if ((r.IsPrivate() != FALSE) == groupWisePrivate) return;
  if (u.Keep(u.before && (u.before->IsPrivate() != FALSE) != (r.IsPrivate() != FALSE),
             u.before && (u.before->IsPrivate() != FALSE) == groupWisePrivate))
    return;
  TraceLog("Private Flag hase Changed", kTraceStep);
  r.SetPrivate(groupWisePrivate);
  r.SetStatus(u.changed);
  ++m_PilotModified;
}
