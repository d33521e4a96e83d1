// Time: CTime and CTimeSpan, the local-time value types of the system's code.
//
// CTime is a point in time as seconds since 1 January 1970 UTC (64-bit
// time_t); its fields are the local breakdown in the process's time zone (TZ).
// Construction from local fields lets the system decide daylight saving
// (tm_isdst = -1) and normalises out-of-range fields as mktime does (day 32
// is the 1st of the next month); fields that mktime cannot represent give the
// invalid time -1 (GetTime() == -1, the getters then answer 0).
//
// "Now" comes from one process-wide clock: the system clock, unless a test
// installed its own with SetClock, or $QUILLET_NOW ("YYYY/MM/DD HH:MM" or
// "YYYY/MM/DD HH:MM:SS", local time) pins it for end-to-end runs.
//
// CTimeSpan is a signed 64-bit number of seconds; all day arithmetic is in
// 64 bits, so a window of 25000 days either side of now is exact.
#pragma once

#include "platform/win/String.h"
#include "platform/win/WinDef.h"

#include <compare>
#include <cstdint>
#include <ctime>
#include <functional>

static_assert(sizeof(time_t) == 8, "CTime needs a 64-bit time_t");

class QUILLET_EXPORT CTimeSpan {
 public:
  constexpr CTimeSpan() = default;
  constexpr CTimeSpan(std::int64_t seconds) : s_(seconds) {}  // NOLINT
  constexpr CTimeSpan(std::int64_t days, int hours, int minutes, int seconds)
      : s_(((days * 24 + hours) * 60 + minutes) * 60 + seconds) {}

  constexpr std::int64_t GetDays() const { return s_ / 86400; }
  constexpr std::int64_t GetTotalHours() const { return s_ / 3600; }
  constexpr std::int64_t GetTotalMinutes() const { return s_ / 60; }
  constexpr std::int64_t GetTotalSeconds() const { return s_; }
  constexpr int GetHours() const { return static_cast<int>(GetTotalHours() % 24); }
  constexpr int GetMinutes() const { return static_cast<int>(GetTotalMinutes() % 60); }
  constexpr int GetSeconds() const { return static_cast<int>(s_ % 60); }

  constexpr CTimeSpan operator+(CTimeSpan o) const { return CTimeSpan(s_ + o.s_); }
  constexpr CTimeSpan operator-(CTimeSpan o) const { return CTimeSpan(s_ - o.s_); }
  constexpr CTimeSpan operator-() const { return CTimeSpan(-s_); }
  constexpr CTimeSpan& operator+=(CTimeSpan o) { s_ += o.s_; return *this; }
  constexpr CTimeSpan& operator-=(CTimeSpan o) { s_ -= o.s_; return *this; }
  friend constexpr auto operator<=>(CTimeSpan, CTimeSpan) = default;

 private:
  std::int64_t s_ = 0;
};

class QUILLET_EXPORT CTime {
 public:
  constexpr CTime() = default;
  constexpr CTime(time_t t) : t_(t) {}  // NOLINT
  // Local fields: month 1-12, day 1-31; dst < 0 lets the system decide.
  CTime(int year, int month, int day, int hour, int minute, int second, int dst = -1);

  static CTime GetCurrentTime();

  constexpr time_t GetTime() const { return t_; }
  bool IsValid() const { return t_ != -1; }

  // Local breakdown; false (and *out zeroed) for the invalid time.
  bool GetLocalTm(struct tm* out) const;
  int GetYear() const;
  int GetMonth() const;      // 1-12
  int GetDay() const;        // 1-31
  int GetHour() const;
  int GetMinute() const;
  int GetSecond() const;
  int GetDayOfWeek() const;  // 1 = Sunday ... 7 = Saturday

  // strftime of the local breakdown; empty for the invalid time.
  CString Format(const char* pattern) const;

  // Local calendar arithmetic: the same wall-clock time `days` days later
  // (earlier when negative), across daylight-saving changes; and local
  // midnight of this day.
  CTime AddDays(std::int64_t days) const;
  CTime LocalMidnight() const;

  CTime operator+(CTimeSpan s) const { return CTime(t_ + s.GetTotalSeconds()); }
  CTime operator-(CTimeSpan s) const { return CTime(t_ - s.GetTotalSeconds()); }
  CTimeSpan operator-(CTime o) const { return CTimeSpan(std::int64_t{t_} - o.t_); }
  CTime& operator+=(CTimeSpan s) { t_ += s.GetTotalSeconds(); return *this; }
  CTime& operator-=(CTimeSpan s) { t_ -= s.GetTotalSeconds(); return *this; }
  friend constexpr auto operator<=>(CTime, CTime) = default;

 private:
  time_t t_ = 0;
};

namespace quillet::win {

// The process-wide clock behind CTime::GetCurrentTime. An empty function
// restores the default ($QUILLET_NOW when set and valid, else the system
// clock). Returns the previous clock.
using Clock = std::function<time_t()>;
QUILLET_EXPORT Clock SetClock(Clock clock);
QUILLET_EXPORT time_t Now();

// Parses "YYYY/MM/DD HH:MM[:SS]" as local time; false when malformed.
QUILLET_EXPORT bool ParseLocalTime(const char* text, time_t& out);

// localtime_r and mktime. While a TimeMemory lives on the thread, they
// answer again from a small memory of recent answers: a sync turns the same
// few thousand times back and forth between the two forms. The memory holds
// for the $TZ of the moment the outermost TimeMemory was made; whoever makes
// one promises that $TZ stays so until it goes. MakeLocalTime, like mktime,
// normalises `tm` and returns -1 when it cannot; its answers are remembered
// for LocalTime too.
QUILLET_EXPORT bool LocalTime(time_t t, std::tm& out);
QUILLET_EXPORT time_t MakeLocalTime(std::tm& tm);

class QUILLET_EXPORT TimeMemory {
 public:
  TimeMemory();
  ~TimeMemory();
  TimeMemory(const TimeMemory&) = delete;
  TimeMemory& operator=(const TimeMemory&) = delete;
};

}  // namespace quillet::win
