// SetRepeatFunctions: an appointment of a day or more becomes a daily
// repeating event from 00:00 of its first day to 23:59 of its last, so that
// the handheld (one date, times of day) can show it.
#include <cstdio>
#include <ctime>

#include "datelink/GwiseConduitMonitor.h"

namespace {

std::tm LocalParts(time_t t) {
  std::tm local{};
  localtime_r(&t, &local);
  return local;
}

std::string Stamp(time_t t) {
  const std::tm local = LocalParts(t);
  char buffer[64];
  const std::size_t n = std::strftime(buffer, sizeof buffer, "%d/%m/%Y %H:%M:%S", &local);
  return std::string(buffer, n);
}

// Takes the full year and a month from 1, where std::tm counts from 1900 and 0: March 2024 becomes
// 124 and 2.
time_t LocalTime(int year, int month, int day, int hour, int minute) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_isdst = -1;  // the calendar decides daylight saving for that date
  return std::mktime(&t);
}

// A start the record really has: not 0 (none set) nor -1 (a date text that
// could not be read). Times before 1970 are the desktop's as well.
bool UsableTime(time_t t) { return t != 0 && t != -1; }

}  // namespace

// Works out the times an appointment gets on the desktop. Both outputs are set even when it
// returns false, then simply begin and end, and SaveExtractedTables uses them either way. From 3
// March 10:00 to 5 March 09:00 is 47 hours, one whole day, so the result is 3 March 00:00 to 5
// March 23:59.
bool CGwiseConduitMonitor::LandedSpan(time_t begin, time_t end, time_t& start, time_t& finish) {
  start = begin;
  finish = end;
  // Days are elapsed blocks of 86400 seconds, not dates crossed: 22:00 to 02:00 the next day is no
  // span and keeps its times.
  if (!UsableTime(begin) || end < begin || (end - begin) / 86400 <= 0) return false;
  const std::tm b = LocalParts(begin), e = LocalParts(end);
  start = LocalTime(b.tm_year + 1900, b.tm_mon + 1, b.tm_mday, 0, 0);
  finish = LocalTime(e.tm_year + 1900, e.tm_mon + 1, e.tm_mday, 23, 59);
  return true;
}

// Recognises by its shape what SetRepeatFunctions leaves in a record; no flag marks it, so a
// change to the times or the rule there must be made here too.
bool CGwiseConduitMonitor::IsLandedSpan(CGwiseRecord& record) {
  const CRepeateDayInfo* rule = nullptr;
  // The rule is looked at only after GetRepeatInfo has returned 0, as the pointer is null until
  // then.
  if (record.GetRepeatInfo(rule) != 0 || rule->GetRepeatType() != REPEAT_DAILY || rule->GetFrequency() != 1)
    return false;
  time_t start = 0, end = 0;
  record.GetStartTime(start);
  record.GetEndTime(end);
  const std::tm s = LocalParts(start), e = LocalParts(end), last = LocalParts(rule->GetEndDate());
  // The rule's end is compared by year and day alone, because it keeps the original time of day: a
  // rule ending 5 March 09:00 matches a record ending 5 March 23:59.
  return s.tm_hour == 0 && s.tm_min == 0 && e.tm_hour == 23 && e.tm_min == 59 &&
         LocalMidnight(end) > LocalMidnight(start) && e.tm_year == last.tm_year && e.tm_yday == last.tm_yday;
}

// Rewrites the record in place when it lasts a day or more. It must give the same times as
// LandedSpan, whose results go into the mirror; if the two differed, unchanged appointments would
// look changed. Returns -1 with the record untouched when the start is unusable or the end comes
// before it, and 0 otherwise, also when there was nothing to rewrite.
LONG CGwiseConduitMonitor::SetRepeatFunctions(CGwiseRecord& record) {
  TraceLog("CGwiseConduitMonitor::SetRepeatFunctions() - IN", kTraceStep);
  TraceLog("GetStartTime()", kTraceStep);
  time_t lBegin = 0;
  record.GetStartTime(lBegin);
  if (!UsableTime(lBegin)) {
    TraceLog("GetStartTime() returned < 1!!!", kTraceData);
    TraceLog("CGwiseConduitMonitor::SetRepeatFunctions() - OUT NOT SET", kTraceStep);
    return -1;
  }
  TraceLog("GetEndTime()", kTraceStep);
  time_t lEnd = 0;
  record.GetEndTime(lEnd);
  if (lEnd < lBegin) {
    TraceLog("GetEndTime() returned < 1!!!", kTraceData);
    TraceLog("CGwiseConduitMonitor::SetRepeatFunctions() - OUT NOT SET", kTraceStep);
    return -1;
  }
  TraceLog("Constructing CTime(lBegin)", kTraceStep);
  TraceLog(Stamp(lBegin), kTraceStep);
  TraceLog("Constructing CTime(lEnd)", kTraceStep);
  TraceLog(Stamp(lEnd), kTraceStep);

  TraceLog("Calculating days...", kTraceStep);
  // The division drops the remainder: 23 hours gives 0 and leaves the record as it is, 47 hours
  // gives 1.
  const long days = static_cast<long>((lEnd - lBegin) / 86400);
  char line[128];
  std::snprintf(line, sizeof line, "%ld days duration", days);
  TraceLog(line, kTraceStep);

  const std::tm begin = LocalParts(lBegin);
  if (days > 0) {
    const std::tm end = LocalParts(lEnd);
    std::snprintf(line, sizeof line, "Constructing CTime tBeginOfDay(%d,%d,%d,0,0,0)", begin.tm_year + 1900,
                  begin.tm_mon + 1, begin.tm_mday);
    TraceLog(line, kTraceStep);
    // Both new times are built from the values read at the top, so setting the start does not
    // affect the end.
    const time_t tBeginOfDay = LocalTime(begin.tm_year + 1900, begin.tm_mon + 1, begin.tm_mday, 0, 0);
    std::snprintf(line, sizeof line, "Constructing CTime tEndOfDay(%d,%d,%d,23,59,0)", end.tm_year + 1900,
                  end.tm_mon + 1, end.tm_mday);
    TraceLog(line, kTraceStep);
    const time_t tEndOfDay = LocalTime(end.tm_year + 1900, end.tm_mon + 1, end.tm_mday, 23, 59);
    std::snprintf(line, sizeof line, "rRecord.SetStartTime(%ld)", long(tBeginOfDay));
    TraceLog(line, kTraceStep);
    record.SetStartTime(tBeginOfDay);
    std::snprintf(line, sizeof line, "rRecord.SetEndTime(%ld)", long(tEndOfDay));
    TraceLog(line, kTraceStep);
    record.SetEndTime(tEndOfDay);
    TraceLog("SetRepDaily()", kTraceStep);
    // Every day, up to the end as GroupWise gave it.
    const CDayName daily(1, 1, static_cast<LONG>(lEnd), 0);
    // The rule ends at lEnd, not at tEndOfDay; both lie on the same local date, which is what
    // IsLandedSpan checks.
    record.SetRepDaily(daily);
  }
  std::snprintf(line, sizeof line, "Complete Days = %ld Begin day (0-6) %d", days, begin.tm_wday + 1);
  TraceLog(line, kTraceStep);
  TraceLog("CGwiseConduitMonitor::SetRepeatFunctions() - OUT", kTraceStep);
  return 0;
}
