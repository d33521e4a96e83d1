// RepeatRules: the repeat rules of a Date Book appointment.
//
// A rule says how an appointment repeats; CRepeateEvtField owns at most one.
// Every rule class is serialisable by name with schema 1; its body is its
// members as 32-bit little-endian values from the base class down (the days
// byte of CWeekly is one byte). Repeat type 0 means no repeat.
//
//   class          base           type  members added
//   CRepeateDayInfo               -     type, frequency, end date, start of week
//   CDayName       CRepeateDayInfo 1    day (0 Sunday .. 6 Saturday)      daily
//   CWeekly        CDayName        2    days (bit 0 Sunday .. bit 6 Saturday)
//   CDayOfMonth    CDayName        3    week (0 first .. 3 fourth, 4 last)
//   CDayOfYear     CDayOfMonth     6    month (0 January)                 yearly by weekday
//   CDateOfMonth   CRepeateDayInfo 4    date (1..31)                      monthly by date
//   CDateOfYear    CDateOfMonth    5    month (0 January .. 11 December)  yearly by date
//
// The end date is a time value (seconds since 1970, local); the table
// library's maxDate() means no end. Constructors take the members from the
// most derived class up to the base ones; default constructors (used when a
// file is read) give the values the file form expects to start from.
// Rules are plain values: Clone() copies every member, IsEqual() compares
// class and every member.
#pragma once

#include <memory>

#include "platform/win/Archive.h"
#include "platform/win/WinDef.h"

constexpr LONG REPEAT_NONE = 0;
constexpr LONG REPEAT_DAILY = 1;
constexpr LONG REPEAT_WEEKLY = 2;
constexpr LONG REPEAT_MONTHLY_BY_DAY = 3;
constexpr LONG REPEAT_MONTHLY_BY_DATE = 4;
constexpr LONG REPEAT_YEARLY_BY_DATE = 5;
constexpr LONG REPEAT_YEARLY_BY_DAY = 6;

class CRepeateDayInfo : public CObject {
  DECLARE_SERIAL(CRepeateDayInfo)

 public:
  CRepeateDayInfo() = default;
  CRepeateDayInfo(LONG type, LONG frequency, LONG endDate, LONG startOfWeek)
      : m_RepeatType(type), m_Frequency(frequency), m_EndDate(endDate), m_StartOfWeek(startOfWeek) {}
  CRepeateDayInfo(const CRepeateDayInfo&) = default;
  CRepeateDayInfo& operator=(const CRepeateDayInfo&) = default;
  ~CRepeateDayInfo() override = default;

  void Serialize(CArchive& ar) override;

  // The next occurrence after `after`; no rule computes one (-1).
  virtual LONG GetNextOccurrence(LONG after) const;
  // Same class and every member equal.
  virtual BOOL IsEqual(const CRepeateDayInfo& other) const;
  // A copy of the same class.
  virtual std::unique_ptr<CRepeateDayInfo> Clone() const;

  LONG GetRepeatType() const { return m_RepeatType; }
  LONG GetFrequency() const { return m_Frequency; }
  LONG GetEndDate() const { return m_EndDate; }
  LONG GetStartOfWeek() const { return m_StartOfWeek; }
  void SetFrequency(LONG v) { m_Frequency = v; }
  void SetEndDate(LONG v) { m_EndDate = v; }
  void SetStartOfWeek(LONG v) { m_StartOfWeek = v; }

 protected:
  BOOL BaseEqual(const CRepeateDayInfo& other) const;

  LONG m_RepeatType = REPEAT_NONE;
  LONG m_Frequency = 0;
  LONG m_EndDate = -1;
  LONG m_StartOfWeek = 0;
};

class CDayName : public CRepeateDayInfo {
  DECLARE_SERIAL(CDayName)

 public:
  CDayName() : CRepeateDayInfo(REPEAT_DAILY, 1, -1, 0) {}
  CDayName(LONG day, LONG frequency, LONG endDate, LONG startOfWeek)
      : CRepeateDayInfo(REPEAT_DAILY, frequency, endDate, startOfWeek), m_Day(day) {}

  void Serialize(CArchive& ar) override;
  BOOL IsEqual(const CRepeateDayInfo& other) const override;
  std::unique_ptr<CRepeateDayInfo> Clone() const override;

  LONG GetDay() const { return m_Day; }

 protected:
  CDayName(LONG type, LONG day, LONG frequency, LONG endDate, LONG startOfWeek)
      : CRepeateDayInfo(type, frequency, endDate, startOfWeek), m_Day(day) {}

  LONG m_Day = 1;
};

class CWeekly : public CDayName {
  DECLARE_SERIAL(CWeekly)

 public:
  CWeekly() : CDayName(REPEAT_WEEKLY, 1, 1, -1, 0) {}
  CWeekly(BYTE days, LONG day, LONG frequency, LONG endDate, LONG startOfWeek)
      : CDayName(REPEAT_WEEKLY, day, frequency, endDate, startOfWeek), m_Days(days) {}

  void Serialize(CArchive& ar) override;
  BOOL IsEqual(const CRepeateDayInfo& other) const override;
  std::unique_ptr<CRepeateDayInfo> Clone() const override;

  BYTE GetDays() const { return m_Days; }

 protected:
  BYTE m_Days = 2;  // Monday
};

class CDayOfMonth : public CDayName {
  DECLARE_SERIAL(CDayOfMonth)

 public:
  CDayOfMonth() : CDayName(REPEAT_MONTHLY_BY_DAY, 1, 1, -1, 0) {}
  CDayOfMonth(LONG week, LONG day, LONG frequency, LONG endDate, LONG startOfWeek)
      : CDayName(REPEAT_MONTHLY_BY_DAY, day, frequency, endDate, startOfWeek), m_Week(week) {}

  void Serialize(CArchive& ar) override;
  BOOL IsEqual(const CRepeateDayInfo& other) const override;
  std::unique_ptr<CRepeateDayInfo> Clone() const override;

  LONG GetWeek() const { return m_Week; }

 protected:
  CDayOfMonth(LONG type, LONG week, LONG day, LONG frequency, LONG endDate, LONG startOfWeek)
      : CDayName(type, day, frequency, endDate, startOfWeek), m_Week(week) {}

  LONG m_Week = 0;
};

class CDayOfYear : public CDayOfMonth {
  DECLARE_SERIAL(CDayOfYear)

 public:
  CDayOfYear() : CDayOfMonth(REPEAT_YEARLY_BY_DAY, 0, 1, 1, -1, 0) {}
  CDayOfYear(LONG month, LONG week, LONG day, LONG frequency, LONG endDate, LONG startOfWeek)
      : CDayOfMonth(REPEAT_YEARLY_BY_DAY, week, day, frequency, endDate, startOfWeek),
        m_Month(month) {}

  void Serialize(CArchive& ar) override;
  BOOL IsEqual(const CRepeateDayInfo& other) const override;
  std::unique_ptr<CRepeateDayInfo> Clone() const override;

  LONG GetMonth() const { return m_Month; }

 protected:
  LONG m_Month = 0;
};

class CDateOfMonth : public CRepeateDayInfo {
  DECLARE_SERIAL(CDateOfMonth)

 public:
  CDateOfMonth() : CRepeateDayInfo(REPEAT_MONTHLY_BY_DATE, 0, -1, 0) {}
  // A date outside 1..31 is taken as 1.
  CDateOfMonth(LONG date, LONG frequency, LONG endDate, LONG startOfWeek)
      : CRepeateDayInfo(REPEAT_MONTHLY_BY_DATE, frequency, endDate, startOfWeek),
        m_Date(ValidDate(date)) {}

  void Serialize(CArchive& ar) override;
  BOOL IsEqual(const CRepeateDayInfo& other) const override;
  std::unique_ptr<CRepeateDayInfo> Clone() const override;

  LONG GetDate() const { return m_Date; }

 protected:
  CDateOfMonth(LONG type, LONG date, LONG frequency, LONG endDate, LONG startOfWeek)
      : CRepeateDayInfo(type, frequency, endDate, startOfWeek), m_Date(ValidDate(date)) {}
  static LONG ValidDate(LONG date) { return date < 1 || date > 31 ? 1 : date; }

  LONG m_Date = 1;
};

class CDateOfYear : public CDateOfMonth {
  DECLARE_SERIAL(CDateOfYear)

 public:
  CDateOfYear() : CDateOfMonth(REPEAT_YEARLY_BY_DATE, 1, 0, -1, 0) {}
  CDateOfYear(LONG month, LONG date, LONG frequency, LONG endDate, LONG startOfWeek)
      : CDateOfMonth(REPEAT_YEARLY_BY_DATE, date, frequency, endDate, startOfWeek),
        m_Month(month) {}

  void Serialize(CArchive& ar) override;
  BOOL IsEqual(const CRepeateDayInfo& other) const override;
  std::unique_ptr<CRepeateDayInfo> Clone() const override;

  LONG GetMonth() const { return m_Month; }

 protected:
  LONG m_Month = 0;
};
