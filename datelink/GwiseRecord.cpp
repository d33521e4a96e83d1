/*
 * Gives typed access to one appointment row, and compares and copies whole rows field by field.
 * The repeat and exception methods reach their data through RepeatField(), which yields null when
 * the row has no such column. Those that alter the column call MarkModified() themselves, since
 * they work on the field object directly. Exceptions are stored as local midnights, so adding and
 * looking up both go through LocalMidnight(). The exception cursor lives in the record object, so
 * GetFirstException() has to come before GetNextException().
 */
#include "datelink/GwiseRecord.h"

#include <cstdlib>
#include <limits>
#include <string>

#include "platform/palm/table/BaseField.h"

time_t LocalMidnight(time_t t) {
  std::tm local{};
  localtime_r(&t, &local);
  local.tm_hour = 0;
  local.tm_min = 0;
  local.tm_sec = 0;
  // The flag localtime_r set belongs to `t`; with -1 mktime works out daylight saving for midnight
  // itself, which can differ on the day the clocks change.
  local.tm_isdst = -1;
  return std::mktime(&local);
}

// The local time of a "%Y/%m/%d %H:%M" text; each part read as a decimal
// number from its fixed place (a short text reads the missing parts as 0).
time_t TimeFromText(const CString& text) {
  auto part = [&](int first, int count) {
    return std::atoi(text.Mid(first, count).GetString());
  };
  std::tm local{};
  // tm counts years from 1900 and months from 0: "2024/03/05 14:30" gives tm_year 124 and tm_mon
  // 2. mktime carries over a day past the month's end, so 31 April becomes 1 May.
  local.tm_year = part(0, 4) - 1900;
  local.tm_mon = part(5, 2) - 1;
  local.tm_mday = part(8, 2);
  local.tm_hour = part(11, 2);
  local.tm_min = part(14, 2);
  local.tm_isdst = -1;
  return std::mktime(&local);
}

// ---- record-level operations ----------------------------------------------

BOOL CGwiseRecord::IsRecordEqual(const CBaseRecord& other) const {
  for (int i = GWF_START_TIME; i <= GWF_REPEAT; ++i) {
    const CBaseField* a = GetField(i);
    const CBaseField* b = other.GetField(i);
    // A field missing on either side makes the records unequal, even when both lack it.
    if (!a || !b || a->Compare(*b) != 0) return FALSE;
  }
  return TRUE;
}

// A record from the handheld carries no GroupWise id (the handheld has no
// place for one): copied over a desktop record, it keeps the desktop's id,
// which is the record's only link to its GroupWise item. Otherwise a change
// from the handheld that GroupWise did not get in the same HotSync would cut
// the link, and the next extraction would bring the item back as a second
// record.
LONG CGwiseRecord::CopyFields(const CBaseRecord& other) {
  if (!IsBound()) return -1;
  // Both ids are read before the loop, which overwrites field 15 with the rest. If `other` is not
  // a CGwiseRecord, theirId stays empty and the own id is kept.
  CString ownId, theirId;
  GetGroupWiseId(ownId);
  if (const auto* g = dynamic_cast<const CGwiseRecord*>(&other)) g->GetGroupWiseId(theirId);
  for (int i = 0; i < GWF_FIELD_COUNT; ++i) {
    CBaseField* mine = GetField(i);
    const CBaseField* theirs = other.GetField(i);
    if (mine && theirs) mine->Assign(*theirs);
  }
  if (theirId.IsEmpty() && !ownId.IsEmpty()) SetGroupWiseId(ownId);
  return 0;
}

// ---- times -------------------------------------------------------------------

LONG CGwiseRecord::GetEndTime(time_t& t) const {
  // Read into a local first, so `t` keeps its value when the read fails.
  LONG v = 0;
  LONG rc = GetIntegerField(GWF_END_TIME, v);
  if (rc == 0) t = v;
  return rc;
}

LONG CGwiseRecord::SetEndTime(time_t t) {
  // Checked before the cast, which would change the value: 2147483648 is one past the largest
  // 32-bit LONG and is refused.
  if (t < std::numeric_limits<LONG>::min() || t > std::numeric_limits<LONG>::max())
    return TBLERR_NO_FIELD;
  return SetIntegerField(GWF_END_TIME, static_cast<LONG>(t));
}

LONG CGwiseRecord::SetStartTimeText(const CString& text) { return SetStartTime(TimeFromText(text)); }
LONG CGwiseRecord::SetEndTimeText(const CString& text) { return SetEndTime(TimeFromText(text)); }

// ---- texts and flags ---------------------------------------------------------

BOOL CGwiseRecord::HasNote() const {
  CString note;
  return GetNote(note) == 0 && note.GetLength() > 0;
}

BOOL CGwiseRecord::Flag(int position) const {
  bool v = false;
  return GetBoolField(position, v) == 0 && v;
}

// ---- repeat rule ---------------------------------------------------------------

CRepeateEvtField* CGwiseRecord::RepeatField() {
  CBaseField* f = GetField(GWF_REPEAT);
  // The kind is checked before the cast, so a column of another kind gives null, not a pointer of
  // the wrong type.
  return f && f->GetFieldType() == eRepeatEvent ? static_cast<CRepeateEvtField*>(f) : nullptr;
}

const CRepeateEvtField* CGwiseRecord::RepeatField() const {
  const CBaseField* f = GetField(GWF_REPEAT);
  return f && f->GetFieldType() == eRepeatEvent ? static_cast<const CRepeateEvtField*>(f) : nullptr;
}

BOOL CGwiseRecord::IsRepeating() const {
  const CRepeateEvtField* f = RepeatField();
  return f && f->GetRule() && f->GetRule()->GetRepeatType() != REPEAT_NONE;
}

LONG CGwiseRecord::GetRepeatInfo(const CRepeateDayInfo*& rule) const {
  const CRepeateEvtField* f = RepeatField();
  if (!f || !f->GetRule()) return TBLERR_NO_FIELD;
  rule = f->GetRule();
  return 0;
}

LONG CGwiseRecord::ClearRepeat() {
  CRepeateEvtField* f = RepeatField();
  if (!f) return TBLERR_NO_FIELD;
  // Worked out before Clear() removes the rule. Clearing a row that did not repeat leaves it
  // unmarked.
  const bool changed =
      TracksChanges() && f->GetRule() && f->GetRule()->GetRepeatType() != REPEAT_NONE;
  f->Clear();
  if (changed) MarkModified();
  return 0;
}

LONG CGwiseRecord::SetRule(const CRepeateDayInfo& rule) {
  CRepeateEvtField* f = RepeatField();
  if (!f) return TBLERR_NO_FIELD;
  bool changed = false;
  if (TracksChanges()) {
    const CRepeateDayInfo* old = f->GetRule();
    // The old rule has to be compared before f->SetRule() replaces it. The type test comes first,
    // so IsEqual() only sees two rules of the same type.
    changed = !old || old->GetRepeatType() != rule.GetRepeatType() || !rule.IsEqual(*old);
  }
  f->SetRule(&rule);
  if (changed) MarkModified();
  return 0;
}

// ---- exceptions ------------------------------------------------------------------

LONG CGwiseRecord::GetExceptionCount() const {
  if (!IsRepeating()) return 0;
  // IsRepeating() has already shown that the column and its rule exist, so the pointer needs no
  // check here.
  return RepeatField()->Exceptions().GetSize();
}

LONG CGwiseRecord::AddException(time_t t) {
  CRepeateEvtField* f = RepeatField();
  if (!f) return TBLERR_NO_FIELD;
  if (!f->GetRule() || f->GetRule()->GetRepeatType() == REPEAT_NONE) return TBLERR_BAD_VALUE;
  const DWORD midnight = static_cast<DWORD>(LocalMidnight(t));
  // Compared as midnights, so 09:00 and 17:00 of one day count as the same exception.
  if (f->HasException(midnight)) return -1;
  f->Exceptions().Add(midnight);
  if (TracksChanges()) MarkModified();
  return 0;
}

BOOL CGwiseRecord::IsException(time_t t) const {
  if (!IsRepeating()) return FALSE;
  return RepeatField()->HasException(static_cast<DWORD>(LocalMidnight(t)));
}

LONG CGwiseRecord::ExceptionCursor(time_t& t) {
  CRepeateEvtField* f = RepeatField();
  if (!f || !f->GetRule()) return TBLERR_NO_FIELD;
  if (f->GetRule()->GetRepeatType() == REPEAT_NONE) return TBLERR_BAD_VALUE;
  if (m_ExceptionIndex < 0 || m_ExceptionIndex >= f->Exceptions().GetSize()) return TBLERR_END;
  // Going through LONG brings back the sign of dates before 1970: -86400 is stored as the DWORD
  // 4294880896 and would otherwise come out as a date far in the future.
  t = static_cast<time_t>(static_cast<LONG>(f->Exceptions().GetAt(m_ExceptionIndex)));
  return 0;
}

LONG CGwiseRecord::GetFirstException(time_t& t) {
  m_ExceptionIndex = 0;
  return ExceptionCursor(t);
}

LONG CGwiseRecord::GetNextException(time_t& t) {
  // The index moves on even at the end, so further calls keep answering TBLERR_END until
  // GetFirstException() resets it or enough exceptions are added.
  ++m_ExceptionIndex;
  return ExceptionCursor(t);
}
