// Comparison: what the write-back is to do with one record.
//
// A desktop record and a mirror record stand for the same GroupWise task
// when their identifiers are equal (exact bytes). A record id alone never
// ties them: the mirror's record ids are the ones the desktop's records had
// when GroupWise was read, and after a new handheld, a whole copy to the
// handheld or a record kept twice, the same id names another record, so
// matching by it overwrote or deleted an unrelated task. Every record that
// stands for a task carries its identifier (a note that lost it takes the
// desktop's back in the record pass).
// CompareRecords compares seven values of a desktop record with its mirror
// record: Description (markers included), priority text, category text,
// the note's user text, Completed, Private and the local date of DueDate
// (the time of day does not count).
//
// A note cut to fit the handheld's record buffer comes back from the
// handheld as the first part of the whole note the desktop held. Such a
// note is not the user's change: the record takes the mirror's whole user
// text back before it is compared, so a cut note is never sent to GroupWise
// over the whole one (nor kept on the desktop in its place).
#include <algorithm>

#include "gwsync/ActionCodes.h"
#include "platform/palm/table/MaxDate.h"
#include "platform/win/Time.h"
#include "tasklink/GwiseConduitMonitor.h"
#include "tasklink/ToDoConverter.h"

namespace {

// Bytes of description and note a handheld record has room for: the record
// buffer less the date word, the flags byte and two terminators.
constexpr size_t kHandheldTextRoom = CGwiseConduitMonitor::kRecordBufferSize - 5;

std::string WithoutCR(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  std::copy_if(text.begin(), text.end(), std::back_inserter(out), [](char c) { return c != '\r'; });
  return out;
}

struct Values {
  CString description, priority, category, note, id;
  time_t due = 0;
  bool completed = false, isPrivate = false;
};

}  // namespace

// Reads what the comparison needs of a record through the monitor's
// accessors and note operations.
static Values Read(CGwiseConduitMonitor& monitor, CTaskRecord& record) {
  Values v;
  record.GetDescription(v.description);
  monitor.GetNoteInNote(record, v.note);
  record.GetPriorityText(v.priority);
  record.GetCategoryText(v.category);
  v.due = maxDate();
  record.GetDueDate(v.due);
  monitor.GetIDInNote(record, v.id);
  v.completed = record.IsCompleted() != FALSE;
  v.isPrivate = record.IsPrivate() != FALSE;
  return v;
}

LONG CGwiseConduitMonitor::CompareRecords(CTaskRecord& local) {
  TraceLog("CompareRecords() -IN", kTraceStep);
  Values l = Read(*this, local);

  CTaskRecord mirror(m_GroupWiseRealTable);
  bool found = false;
  Values m;
  if (m_MirrorRows) {
    const auto it = m_MirrorRows->find(l.id.str());
    found = !l.id.IsEmpty() && it != m_MirrorRows->end() &&
            m_GroupWiseRealTable.GetRecordAt(it->second, mirror) == 0;
  } else {
    CToDoIterator walk(m_GroupWiseRealTable);
    for (LONG r = walk.FindFirst(mirror); r == 0; r = walk.FindNext(mirror)) {
      CString id;
      GetIDInNote(mirror, id);
      if (!id.IsEmpty() && id == l.id) {
        found = true;
        break;
      }
    }
  }
  if (!found) {
    TraceLog("return GWISE_ADD", kTraceStep);
    TraceLog("CompareRecords() -OUT", kTraceStep);
    return GWISE_ADD;
  }
  TraceLog("Found Record ", kTraceStep);
  m = Read(*this, mirror);

  // A cut note: the handheld's text is the start of the mirror's whole one,
  // which could not have fitted the handheld's record.
  if (l.note != m.note) {
    const std::string cut = WithoutCR(l.note.str());
    const std::string whole = WithoutCR(m.note.str());
    const size_t idPart = m.id.IsEmpty() ? 0 : m.id.str().size() + 4;
    if (cut.size() < whole.size() && whole.compare(0, cut.size(), cut) == 0 &&
        WithoutCR(m.description.str()).size() + idPart + whole.size() > kHandheldTextRoom) {
      TraceLog("Note was cut on the handheld: the whole note is kept", kTraceStep);
      StoreNoteInNote(local, m.note);
      l.note = m.note;
    }
  }

  bool changed = false;
  bool dueChanged = false;
  const auto differs = [&](bool different, const std::string& trace) {
    if (!different) return;
    TraceLog(trace, kTraceStep);
    changed = true;
  };
  differs(l.description != m.description, "Subject has Changed");
  differs(l.priority != m.priority, "Priority has Changed");
  CString category;
  category.Format("Category has Changed\n\tGroupWise Category = %s\n\tPiot Category = %s", m.category.GetString(),
                  l.category.GetString());
  differs(l.category != m.category, category.str());
  differs(l.note != m.note, "Note has Changed");
  differs(l.completed != m.completed, "Completed Flag has Changed");
  differs(l.isPrivate != m.isPrivate, "Private Flag has Changed");
  if (CTime(l.due).Format("%Y/%m/%d") != CTime(m.due).Format("%Y/%m/%d")) {
    differs(true, "DueDate has Changed");
    // GroupWise takes a due date, never "none": a task whose due date the
    // handheld removed keeps GroupWise's (the next extraction brings it
    // back) rather than being replaced by one due 31 December 2031.
    dueChanged = !CToDoConverter::IsNoDueDate(l.due);
  }

  if (!changed) {
    TraceLog("Return GWISE_EXISTS", kTraceStep);
    return GWISE_EXISTS;
  }
  if (dueChanged) {
    TraceLog("Return GWISE_DELETE_ADD", kTraceStep);
    return GWISE_DELETE_ADD;
  }
  TraceLog("Return GWISE_MODIFY", kTraceStep);
  return GWISE_MODIFY;
}

LONG CGwiseConduitMonitor::CompareDeletedRecords(CTaskRecord& mirror) {
  TraceLog("CompareDeletedRecords() -IN", kTraceStep);
  CString description, id;
  mirror.GetDescription(description);
  GetIDInNote(mirror, id);
  TraceLog("Looking for " + description.str(), kTraceStep);

  // A task this write-back replaced by a new one is not deleted again.
  bool found = m_ReplacedTasks.count(id.str()) != 0;
  if (m_DesktopIdentifiers) {
    found = found || m_DesktopIdentifiers->count(id.str()) != 0;
  } else if (auto* table = dynamic_cast<CToDoTable*>(m_LocRealTable.get())) {
    CTaskRecord local(*table);
    CBaseIterator walk(*table);
    for (LONG r = walk.FindFirst(local); r == 0; r = walk.FindNext(local)) {
      CString localId;
      GetIDInNote(local, localId);
      if (localId == id) found = true;
    }
  }
  TraceLog(found ? "return GWISE_EXISTS" : "return GWISE_DELETE", kTraceStep);
  TraceLog("CompareDeletedRecords() -OUT", kTraceStep);
  return found ? GWISE_EXISTS : GWISE_DELETE;
}

// While the note operations are traced, the walks stay: the trace then shows
// every identifier they read.
void CGwiseConduitMonitor::IndexMirrorIdentifiers() {
  m_MirrorRows.reset();
  if (m_TraceLog.Level() >= kTraceHelper) return;
  m_MirrorRows.emplace();
  CTaskRecord mirror(m_GroupWiseRealTable);
  for (LONG row = 0; m_GroupWiseRealTable.GetRecordAt(row, mirror) == 0; ++row) {
    CString id;
    GetIDInNote(mirror, id);
    if (!id.IsEmpty()) m_MirrorRows->emplace(id.str(), row);
  }
}

void CGwiseConduitMonitor::IndexDesktopIdentifiers() {
  m_DesktopIdentifiers.reset();
  auto* table = dynamic_cast<CToDoTable*>(m_LocRealTable.get());
  if (m_TraceLog.Level() >= kTraceHelper || table == nullptr) return;
  m_DesktopIdentifiers.emplace();
  CTaskRecord local(*table);
  for (LONG row = 0; table->GetRecordAt(row, local) == 0; ++row) {
    CString id;
    GetIDInNote(local, id);
    m_DesktopIdentifiers->insert(id.str());
  }
}
