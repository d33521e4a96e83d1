#include "tasklink/TaskRecord.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/palm/table/BaseField.h"
#include "platform/palm/table/BaseSchema.h"
#include "platform/palm/table/BaseTable.h"
#include "platform/palm/table/MaxDate.h"
#include "platform/win/Time.h"
#include "tasklink/NoteIdentifier.h"

namespace {

constexpr int kFirstUserField = TD_DESCRIPTION;
constexpr int kLastField = TD_NOTE;

// The decimal number in text[first, first + count), or -1 when those
// characters are not all digits (or lie past the end).
int DigitsAt(const std::string& text, size_t first, size_t count) {
  if (first + count > text.size()) return -1;
  int value = 0;
  for (size_t i = first; i < first + count; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

std::string WithoutCarriageReturns(const CString& text) {
  std::string out;
  out.reserve(static_cast<size_t>(text.GetLength()));
  for (char c : text.str())
    if (c != '\r') out += c;
  return out;
}

// Two notes hold the same content when their user texts match and so do
// their GroupWise identifiers, a missing identifier matching any: the
// identifier is the conduit's, not the user's. (A HotSync cut after the
// desktop stored an identifier and before the handheld got it leaves exactly
// that; taken as a change on both sides, it made a second copy of the item on
// each side.) Line ends count alike in both forms, since the handheld keeps
// a note without its carriage returns and gives it back with them.
bool SameUserNote(const CTaskRecord& x, const CTaskRecord& y) {
  CString one, two;
  x.GetNote(one);
  y.GetNote(two);
  const tasklink::NoteParts p = tasklink::SplitNote(WithoutCarriageReturns(one));
  const tasklink::NoteParts q = tasklink::SplitNote(WithoutCarriageReturns(two));
  const bool pId = p.hasId && !p.id.empty(), qId = q.hasId && !q.id.empty();
  return (!pId || !qId || p.id == q.id) && p.text == q.text;
}

// The handheld keeps a due date as a day: a time of day GroupWise gave the
// task is not a difference.
bool SameDueDay(const CTaskRecord& x, const CTaskRecord& y) {
  time_t one = 0, two = 0;
  if (x.GetDueDate(one) != 0 || y.GetDueDate(two) != 0) return false;
  return CTime(one).Format("%Y/%m/%d").str() == CTime(two).Format("%Y/%m/%d").str();
}

}  // namespace

BOOL CTaskRecord::IsRecordEqual(const CBaseRecord& other) const {
  const auto* task = dynamic_cast<const CTaskRecord*>(&other);
  for (int pos = kFirstUserField; pos <= kLastField; ++pos) {
    const CBaseField* mine = GetField(pos);
    const CBaseField* theirs = other.GetField(pos);
    if (mine == nullptr || theirs == nullptr) return FALSE;
    if (mine->Compare(*theirs) == 0) continue;
    if (task && pos == TD_NOTE && SameUserNote(*this, *task)) continue;
    if (task && pos == TD_DUE_DATE && SameDueDay(*this, *task)) continue;
    return FALSE;
  }
  return TRUE;
}

// A note edited on the handheld may have lost the GroupWise identifier at
// its head (the user replaced the whole text). Copied over a desktop record,
// it keeps the desktop's identifier, which is the record's only link to its
// task: otherwise a change that GroupWise did not get in the same HotSync
// would cut the link, and the next extraction would bring the task back as a
// second item.
LONG CTaskRecord::CopyFields(const CBaseRecord& other) {
  if (!IsBound()) return -1;
  CString ownNote;
  GetNote(ownNote);
  const tasklink::NoteParts own = tasklink::SplitNote(ownNote.str());
  for (int pos = 0; pos <= kLastField; ++pos) {
    CBaseField* mine = GetField(pos);
    const CBaseField* theirs = other.GetField(pos);
    if (mine != nullptr && theirs != nullptr) mine->Assign(*theirs);
  }
  if (own.hasId && !own.id.empty()) {
    CString copied;
    GetNote(copied);
    if (!tasklink::SplitNote(copied.str()).hasId)
      SetNote(CString(tasklink::ReplaceNoteId(copied.str(), own.id)));
  }
  return 0;
}

LONG CTaskRecord::GetDescription(CString& text) const {
  return GetStringField(TD_DESCRIPTION, text);
}
LONG CTaskRecord::SetDescription(const CString& text) {
  return SetStringField(TD_DESCRIPTION, text);
}

LONG CTaskRecord::GetDueDate(time_t& when) const { return GetDateField(TD_DUE_DATE, when); }
LONG CTaskRecord::SetDueDate(time_t when) { return SetDateField(TD_DUE_DATE, when); }

time_t CTaskRecord::DueDateFromText(const CString& text) {
  const std::string& s = text.str();
  const int year = DigitsAt(s, 0, 4);
  const int month = DigitsAt(s, 5, 2);
  const int day = DigitsAt(s, 8, 2);
  if (year < 1900 || month < 1 || month > 12 || day < 1 || day > 31) return maxDate();
  // Hour and minute are read leniently: what is missing counts as 0.
  const int hour = std::max(DigitsAt(s, 11, 2), 0);
  const int minute = std::max(DigitsAt(s, 14, 2), 0);
  const CTime when(year, month, day, hour, minute, 0);
  return when.IsValid() ? when.GetTime() : maxDate();
}

LONG CTaskRecord::SetDueDateText(const CString& text) { return SetDueDate(DueDateFromText(text)); }

BOOL CTaskRecord::IsCompleted() const {
  bool value = false;
  return GetBoolField(TD_COMPLETED, value) == 0 && value ? TRUE : FALSE;
}
LONG CTaskRecord::SetCompleted(bool completed) { return SetBoolField(TD_COMPLETED, completed); }

LONG CTaskRecord::GetPriority(int& priority) const {
  LONG value = 0;
  const LONG rc = GetIntegerField(TD_PRIORITY, value);
  if (rc == 0) priority = static_cast<int>(value);
  return rc;
}
LONG CTaskRecord::SetPriority(int priority) { return SetIntegerField(TD_PRIORITY, priority); }

LONG CTaskRecord::GetPriorityText(CString& text) const {
  int priority = 0;
  const LONG rc = GetPriority(priority);
  if (rc != 0) return rc;
  if (priority >= 0 && priority <= 5)
    text = CString(static_cast<char>('0' + priority));
  else
    text.Empty();
  return 0;
}

LONG CTaskRecord::SetPriorityText(const CString& text) {
  const std::string& s = text.str();
  int priority = 0;
  if (s.size() == 1 && s[0] >= '1' && s[0] <= '5') priority = s[0] - '0';
  return SetPriority(priority);
}

BOOL CTaskRecord::IsPrivate() const {
  bool value = false;
  return GetBoolField(TD_PRIVATE, value) == 0 && value ? TRUE : FALSE;
}
LONG CTaskRecord::SetPrivate(bool isPrivate) { return SetBoolField(TD_PRIVATE, isPrivate); }

int CTaskRecord::CategoryPos() const {
  const CBaseTable* table = GetTable();
  return table != nullptr ? table->GetMySchema()->GetCategoryIdPos() : -1;
}

LONG CTaskRecord::GetCategoryText(CString& text) const {
  LONG id = 0;
  const LONG rc = GetIntegerField(CategoryPos(), id);
  if (rc != 0) return rc;
  if (id >= 0 && id <= 15) text.Format("%d", static_cast<int>(id));
  return 0;
}

LONG CTaskRecord::SetCategoryText(const CString& text) {
  LONG id = 0;
  for (char c : text.str()) {
    if (c < '0' || c > '9') break;
    // Saturate rather than overflow on an absurdly long number.
    id = id > 100000000 ? id : id * 10 + (c - '0');
  }
  return SetIntegerField(CategoryPos(), id);
}

LONG CTaskRecord::GetNote(CString& text) const { return GetStringField(TD_NOTE, text); }
LONG CTaskRecord::SetNote(const CString& text) { return SetStringField(TD_NOTE, text); }
