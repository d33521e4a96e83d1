#include "tasklink/TaskRecord.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/palm/table/BaseField.h"
#include "platform/palm/table/BaseSchema.h"
#include "platform/palm/table/BaseTable.h"
#include "platform/palm/table/MaxDate.h"
#include "platform/win/Time.h"
#include "tasklink/NoteIdentifier.h"
#include "tasklink/ToDoConverter.h"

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

std::string WithoutCarriageReturns(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != '\r') out += c;
  return out;
}

// Two notes hold the same content when their user texts match and so do
// their GroupWise identifiers, a missing identifier matching any: the
// identifier is the conduit's, not the user's. (A HotSync cut after the
// desktop stored an identifier and before the handheld got it leaves exactly
// that; taken as a change on both sides, it made a second copy of the item on
// each side.) The notes are compared as the handheld holds them, without
// carriage returns.
bool SameUserNote(const std::string& one, const std::string& two) {
  const tasklink::NoteParts p = tasklink::SplitNote(one);
  const tasklink::NoteParts q = tasklink::SplitNote(two);
  const bool pId = p.hasId && !p.id.empty(), qId = q.hasId && !q.id.empty();
  return (!pId || !qId || p.id == q.id) && p.text == q.text;
}

// A record's values as the handheld holds them (ToDoConverter.h): what a
// record read back from the handheld can hold of a desktop record at most.
struct Held {
  time_t due = 0;
  std::string description, note;
};

Held HeldOf(const CTaskRecord& record) {
  Held held;
  time_t due = maxDate();
  record.GetDueDate(due);
  held.due = CToDoConverter::HandheldDueDate(due);
  CString description, note;
  record.GetDescription(description);
  record.GetNote(note);
  CToDoConverter::HandheldTexts(description.str(), note.str(), held.description, held.note);
  return held;
}

// The values of a desktop record that the handheld may hold only in part.
struct Desktop {
  time_t due = 0;
  CString description, note;
  Held held;
};

Desktop DesktopOf(const CTaskRecord& record) {
  Desktop d;
  d.due = maxDate();
  record.GetDueDate(d.due);
  record.GetDescription(d.description);
  record.GetNote(d.note);
  d.held = HeldOf(record);
  return d;
}

// A due date the handheld had to move or keeps without its time, a text it
// holds cut or without its carriage returns: the record read from the
// handheld takes the desktop's own value back. So a date or a text the
// handheld could not hold is never sent back over GroupWise's own.
void TakeBack(CTaskRecord& fromHandheld, const Desktop& desktop) {
  time_t due = maxDate();
  if (fromHandheld.GetDueDate(due) == 0 && due != desktop.due &&
      CToDoConverter::HandheldDueDate(due) == desktop.held.due)
    fromHandheld.SetDueDate(desktop.due);
  CString text;
  fromHandheld.GetDescription(text);
  if (text != desktop.description && WithoutCarriageReturns(text.str()) == desktop.held.description)
    fromHandheld.SetDescription(desktop.description);
  fromHandheld.GetNote(text);
  if (text != desktop.note && WithoutCarriageReturns(text.str()) == desktop.held.note)
    fromHandheld.SetNote(desktop.note);
}

}  // namespace

// The framework compares a handheld record with a desktop one (its backup or
// its twin), so values count alike when the handheld holds them alike: the
// due date by the day the handheld keeps (a time of day, a year past 2031 or
// one before 1970 that the handheld had to move are no difference), and the
// texts as the handheld keeps them (line ends without carriage returns, a
// text too long for one handheld record cut as it was cut for it).
BOOL CTaskRecord::IsRecordEqual(const CBaseRecord& other) const {
  const auto* task = dynamic_cast<const CTaskRecord*>(&other);
  std::optional<Held> mine, theirs;
  const auto held = [&] {
    if (!mine) {
      mine = HeldOf(*this);
      theirs = HeldOf(*task);
    }
  };
  for (int pos = kFirstUserField; pos <= kLastField; ++pos) {
    const CBaseField* field = GetField(pos);
    const CBaseField* other_field = other.GetField(pos);
    if (field == nullptr || other_field == nullptr) return FALSE;
    if (field->Compare(*other_field) == 0) continue;
    if (task == nullptr) return FALSE;
    if (pos == TD_NOTE || pos == TD_DESCRIPTION || pos == TD_DUE_DATE) held();
    if (pos == TD_NOTE && SameUserNote(mine->note, theirs->note)) continue;
    if (pos == TD_DESCRIPTION && mine->description == theirs->description) continue;
    if (pos == TD_DUE_DATE && mine->due == theirs->due) continue;
    return FALSE;
  }
  return TRUE;
}

std::string CTaskRecord::TwinKey() const {
  // A held description is the start of the description in handheld form,
  // cut to fit beside the note: equal held ones share their first bytes
  // unless cut shorter than that.
  constexpr size_t kDescriptionPart = 16;
  const Held held = HeldOf(*this);
  CString description;
  GetDescription(description);
  std::string whole, noNote;
  CToDoConverter::HandheldTexts(description.str(), std::string(), whole, noNote);
  whole.resize(std::min(whole.size(), kDescriptionPart));
  if (held.description.size() < whole.size()) return std::string();
  int priority = 0, category = 0;
  GetPriority(priority);
  GetCategoryId(category);
  return std::to_string(held.due) + (IsCompleted() ? "c" : "-") + (IsPrivate() ? "p" : "-") +
         std::to_string(priority) + "/" + std::to_string(category) + "/" + whole;
}

// The framework copies a handheld record over its desktop twin. What the
// handheld holds only as its picture of the desktop's value stays the
// desktop's (TakeBackHeldValues).
//
// A note edited on the handheld may also have lost the GroupWise identifier
// at its head (the user replaced the whole text). Copied over a desktop
// record, it keeps the desktop's identifier, which is the record's only link
// to its task: otherwise a change that GroupWise did not get in the same
// HotSync would cut the link, and the next extraction would bring the task
// back as a second item.
LONG CTaskRecord::CopyFields(const CBaseRecord& other) {
  if (!IsBound()) return -1;
  const Desktop own = DesktopOf(*this);
  for (int pos = 0; pos <= kLastField; ++pos) {
    CBaseField* mine = GetField(pos);
    const CBaseField* theirs = other.GetField(pos);
    if (mine != nullptr && theirs != nullptr) mine->Assign(*theirs);
  }
  const tasklink::NoteParts ownParts = tasklink::SplitNote(own.note.str());
  CString copied;
  GetNote(copied);
  if (ownParts.hasId && !ownParts.id.empty() && !tasklink::SplitNote(copied.str()).hasId)
    SetNote(CString(tasklink::ReplaceNoteId(copied.str(), ownParts.id)));
  TakeBack(*this, own);
  return 0;
}

void CTaskRecord::TakeBackHeldValues(const CTaskRecord& desktop) { TakeBack(*this, DesktopOf(desktop)); }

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
