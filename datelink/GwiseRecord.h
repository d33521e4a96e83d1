// GwiseRecord: one Date Book appointment, a view of one row of a CGwiseTable.
//
// Fields of a row (CGwiseSchema):
//    0 RecordId    integer  handheld record id (library position)
//    1 Status      integer  record status and archive bit (library position)
//    2 -           integer  placement (library position)
//    3 StartTime   date     start, seconds since 1970, local time
//    4 EndTime     integer  end, same unit, stored in 32 bits
//    5 Description string
//    6 -           integer  carried along, compared and copied only
//    7 Note        string
//    8 Untimed     boolean  the appointment has no time of day
//    9 Private     boolean
//   10 -           integer  category id (library position)
//   11 Alarm       boolean
//   12 AlarmAdvance      integer, -1 when there is none
//   13 AlarmAdvanceUnit  integer, 0 minutes, 1 hours, 2 days
//   14 Repeat      repeat rule and exception dates (CRepeateEvtField)
//   15 GroupWiseId string   id of the GroupWise item it mirrors, or empty
//
// Every accessor answers 0 or a code: TBLERR_NO_FIELD (0x6001) when the
// record is not bound or the row lacks the field (and, for GetRepeatInfo and
// the exception cursor, when there is no rule); TBLERR_BAD_VALUE (0x6002)
// from AddException and the exception cursor for a missing or type-0 rule;
// TBLERR_END (0x600C) when the cursor has no (further) exception. Boolean
// queries answer false instead of a code.
//
// Setters follow the change-marking rule: when the record tracks changes
// (CBaseRecord::TracksChanges) and the new value differs from the stored
// one, a successful store marks the record modified. The conduit constructs
// its records with tracking off and sets every status itself.
#pragma once

#include <ctime>

#include "datelink/RepeateEvtField.h"
#include "datelink/RepeatRules.h"
#include "platform/palm/table/BaseRecord.h"
#include "platform/win/String.h"

class CGwiseTable;

enum GwiseField : int {
  GWF_RECORD_ID = 0,
  GWF_STATUS = 1,
  GWF_PLACEMENT = 2,
  GWF_START_TIME = 3,
  GWF_END_TIME = 4,
  GWF_DESCRIPTION = 5,
  GWF_SPARE = 6,
  GWF_NOTE = 7,
  GWF_UNTIMED = 8,
  GWF_PRIVATE = 9,
  GWF_CATEGORY = 10,
  GWF_ALARM = 11,
  GWF_ALARM_ADVANCE = 12,
  GWF_ALARM_ADVANCE_UNIT = 13,
  GWF_REPEAT = 14,
  GWF_GROUPWISE_ID = 15,
  GWF_FIELD_COUNT = 16,
};

// The local midnight of the day `t` falls on.
time_t LocalMidnight(time_t t);
// The local time of a "%Y/%m/%d %H:%M" text (each part read from its fixed
// place; a short text reads the missing parts as 0).
time_t TimeFromText(const CString& text);

class CGwiseRecord : public CBaseRecord {
 public:
  explicit CGwiseRecord(CBaseTable& table, int changeTracking = 0)
      : CBaseRecord(table, changeTracking) {}

  // Fields 3 to 14 of both records are present and compare equal; record id,
  // status, placement and GroupWise id do not count.
  BOOL IsRecordEqual(const CBaseRecord& other) const override;
  // All sixteen fields from `other`, id, status and GroupWise id included.
  // 0; -1 (nothing changes) when this record is not bound.
  LONG CopyFields(const CBaseRecord& other) override;

  LONG GetStartTime(time_t& t) const { return GetDateField(GWF_START_TIME, t); }
  LONG SetStartTime(time_t t) { return SetDateField(GWF_START_TIME, t); }
  LONG GetEndTime(time_t& t) const;
  // TBLERR_NO_FIELD for a time the 32-bit column cannot hold.
  LONG SetEndTime(time_t t);
  // Text laid out as "%Y/%m/%d %H:%M"; stores the local time of that minute.
  LONG SetStartTimeText(const CString& text);
  LONG SetEndTimeText(const CString& text);

  LONG GetDescription(CString& s) const { return GetStringField(GWF_DESCRIPTION, s); }
  LONG SetDescription(const CString& s) { return SetStringField(GWF_DESCRIPTION, s); }
  LONG GetNote(CString& s) const { return GetStringField(GWF_NOTE, s); }
  LONG SetNote(const CString& s) { return SetStringField(GWF_NOTE, s); }
  BOOL HasNote() const;
  LONG GetGroupWiseId(CString& s) const { return GetStringField(GWF_GROUPWISE_ID, s); }
  LONG SetGroupWiseId(const CString& s) { return SetStringField(GWF_GROUPWISE_ID, s); }

  BOOL IsUntimed() const { return Flag(GWF_UNTIMED); }
  LONG SetUntimed(BOOL v) { return SetBoolField(GWF_UNTIMED, v != FALSE); }
  BOOL IsPrivate() const { return Flag(GWF_PRIVATE); }
  LONG SetPrivate(BOOL v) { return SetBoolField(GWF_PRIVATE, v != FALSE); }
  BOOL IsAlarm() const { return Flag(GWF_ALARM); }
  LONG SetAlarm(BOOL v) { return SetBoolField(GWF_ALARM, v != FALSE); }
  LONG GetAlarmAdvance(LONG& v) const { return GetIntegerField(GWF_ALARM_ADVANCE, v); }
  LONG SetAlarmAdvance(LONG v) { return SetIntegerField(GWF_ALARM_ADVANCE, v); }
  LONG GetAlarmAdvanceUnit(LONG& v) const { return GetIntegerField(GWF_ALARM_ADVANCE_UNIT, v); }
  LONG SetAlarmAdvanceUnit(LONG v) { return SetIntegerField(GWF_ALARM_ADVANCE_UNIT, v); }

  // ---- repeat rule ----
  // A rule with a type other than 0.
  BOOL IsRepeating() const;
  // The record's own rule object (not a copy), valid until the rule changes.
  LONG GetRepeatInfo(const CRepeateDayInfo*& rule) const;
  // Rule and exceptions go.
  LONG ClearRepeat();
  LONG SetRepDaily(const CDayName& rule) { return SetRule(rule); }
  LONG SetRepWeekly(const CWeekly& rule) { return SetRule(rule); }
  LONG SetRepMonthlyByDay(const CDayOfMonth& rule) { return SetRule(rule); }
  LONG SetRepMonthlyByDate(const CDateOfMonth& rule) { return SetRule(rule); }
  LONG SetRepYearlyByDay(const CDayOfYear& rule) { return SetRule(rule); }
  LONG SetRepYearlyByDate(const CDateOfYear& rule) { return SetRule(rule); }

  // ---- exceptions ----
  // 0 without a rule or with a type-0 rule.
  LONG GetExceptionCount() const;
  // Adds the local midnight of `t`; -1 (nothing changes) when that day is
  // already an exception.
  LONG AddException(time_t t);
  BOOL IsException(time_t t) const;
  LONG GetFirstException(time_t& t);
  LONG GetNextException(time_t& t);

  // The repeat column itself (null when unbound).
  CRepeateEvtField* RepeatField();
  const CRepeateEvtField* RepeatField() const;

 private:
  BOOL Flag(int position) const;
  LONG SetRule(const CRepeateDayInfo& rule);
  LONG ExceptionCursor(time_t& t);

  int m_ExceptionIndex = 0;
};
