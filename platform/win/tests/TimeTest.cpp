/*
 * Checks CTime, CTimeSpan and the local-time functions below them against known UTC values and
 * against libc. Expected values depend on the Berlin zone, so the test that changes TZ sets it
 * back at its end. The current time is process-wide state too: it can come from an injected clock
 * or from QUILLET_NOW, and the last test removes both when done.
 */
#include "platform/win/Time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <tuple>

namespace {

using quillet::win::SetClock;

// Every test binary runs with TZ=Europe/Berlin.
TEST(CTime, LocalFieldsRoundTripAcrossDaylightSaving) {
  // Local fields with the UTC second they stand for: 09:30 is 08:30 UTC in January but 07:30 UTC
  // in July. The 2040 value does not fit in a signed 32-bit integer.
  const struct {
    int y, mo, d, h, mi, s;
    time_t utc;
  } cases[] = {
      {2026, 1, 15, 9, 30, 0, 1768465800},   // CET, UTC+1
      {2026, 7, 15, 9, 30, 0, 1784100600},   // CEST, UTC+2
      {1998, 9, 23, 22, 43, 54, 906583434},
      {2040, 2, 29, 0, 0, 0, 2214082800},    // past 2038
  };
  for (const auto& c : cases) {
    const CTime t(c.y, c.mo, c.d, c.h, c.mi, c.s);
    EXPECT_EQ(t.GetTime(), c.utc) << c.y << "-" << c.mo;
    EXPECT_EQ(t.GetYear(), c.y);
    EXPECT_EQ(t.GetMonth(), c.mo);
    EXPECT_EQ(t.GetDay(), c.d);
    EXPECT_EQ(t.GetHour(), c.h);
    EXPECT_EQ(t.GetMinute(), c.mi);
    EXPECT_EQ(t.GetSecond(), c.s);
  }
  EXPECT_EQ(CTime(2026, 12, 18, 12, 0, 0).GetDayOfWeek(), 6);  // a Friday
  EXPECT_EQ(CTime(2026, 12, 20, 12, 0, 0).GetDayOfWeek(), 1);  // Sunday is 1
  // 32 January rolls over to 1 February.
  EXPECT_EQ(CTime(2026, 1, 32, 0, 0, 0).GetMonth(), 2) << "fields normalise as mktime does";
}

// The remembered answers are libc's, asked twice and in both directions,
// across a daylight-saving change, and are forgotten with another $TZ.
TEST(LocalTimeMemory, AnswersAsLibcDoesAndForgetsWithTheZone) {
  auto fields = [](int y, int mo, int d, int h, int mi) {
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    // Minus one makes mktime work out for itself whether daylight saving applies.
    tm.tm_isdst = -1;
    return tm;
  };
  // Compared field by field, since padding bytes may differ between equal answers.
  auto same = [](const std::tm& a, const std::tm& b) {
    return a.tm_year == b.tm_year && a.tm_mon == b.tm_mon && a.tm_mday == b.tm_mday &&
           a.tm_hour == b.tm_hour && a.tm_min == b.tm_min && a.tm_sec == b.tm_sec &&
           a.tm_isdst == b.tm_isdst && a.tm_wday == b.tm_wday && a.tm_yday == b.tm_yday &&
           a.tm_gmtoff == b.tm_gmtoff;
  };
  // Berlin comes twice, so the last pass would expose answers still held from New York.
  for (const char* zone : {"Europe/Berlin", "America/New_York", "Europe/Berlin"}) {
    setenv("TZ", zone, 1);
    tzset();
    const quillet::win::TimeMemory memory;  // for this zone
    // The second round repeats the same questions, which may now be answered from memory, and asks
    // LocalTime for one second later.
    for (int round = 0; round < 2; ++round) {
      // 2026-03-29 02:30 does not exist in Berlin; 02:30 on 03-08 not in New York.
      for (const auto& [d, h, mi] :
           {std::tuple{29, 2, 30}, {29, 3, 0}, {8, 2, 30}, {31, 13, 5}, {32, 0, 0}}) {
        // Both calls normalise their argument in place, so each gets its own copy; day 32 comes
        // back as 1 April.
        std::tm mine = fields(2026, 3, d, h, mi), theirs = mine;
        const time_t t = quillet::win::MakeLocalTime(mine);
        EXPECT_EQ(t, std::mktime(&theirs)) << zone << " " << d << " " << h;
        EXPECT_TRUE(same(mine, theirs)) << zone << " " << d << " " << h;
        std::tm back{}, libc{};
        ASSERT_TRUE(quillet::win::LocalTime(t + round, back));
        const time_t u = t + round;
        localtime_r(&u, &libc);
        EXPECT_TRUE(same(back, libc)) << zone << " " << d << " " << h;
      }
    }
  }
  setenv("TZ", "Europe/Berlin", 1);
  tzset();
}

TEST(CTime, FormatUsesStrftimePatterns) {
  const CTime t(2026, 3, 5, 7, 8, 9);
  EXPECT_EQ(t.Format("%d/%m/%Y-%H:%M:%S "), "05/03/2026-07:08:09 ");
  EXPECT_EQ(t.Format("%Y/%m/%d %H:%M"), "2026/03/05 07:08");
  EXPECT_EQ(t.Format(""), "");
  // Minus one is also what mktime returns on failure, and it formats as empty text rather than as
  // 1969 or 1970.
  EXPECT_EQ(CTime(-1).Format("%Y"), "");
}

TEST(CTime, DayWindowsOf25000DaysAreExact) {
  const CTime now(2026, 12, 18, 12, 0, 0);
  const CTimeSpan window(25000, 0, 0, 0);
  // 25000 days are 2,160,000,000 seconds, just over the signed 32-bit limit of 2,147,483,647,
  // hence the 64-bit product.
  EXPECT_EQ(window.GetTotalSeconds(), 25000LL * 86400);
  EXPECT_EQ((now + window - now).GetDays(), 25000);
  // Subtracts exact seconds. Germany had no summer time in 1958, so winter noon still lands on
  // noon.
  const CTime past = now - window;
  EXPECT_EQ(past.Format("%Y/%m/%d %H:%M"), "1958/07/08 12:00");
  EXPECT_LT(past, now);
  const CTime future = now.AddDays(25000);
  EXPECT_EQ(future.Format("%Y/%m/%d %H:%M"), "2095/05/30 12:00");
  // Calendar days keep the wall clock across a change of daylight saving.
  const CTime beforeChange(2026, 3, 28, 12, 0, 0);
  EXPECT_EQ(beforeChange.AddDays(1).GetHour(), 12);
  // Clocks go forward on 29 March, so noon to noon is 23 hours though it is one calendar day.
  EXPECT_EQ((beforeChange.AddDays(1) - beforeChange).GetTotalHours(), 23);
  EXPECT_EQ(CTime(2026, 3, 29, 15, 0, 0).LocalMidnight().Format("%d %H:%M"), "29 00:00");
  const CTimeSpan span(1, 2, 3, 4);
  EXPECT_EQ(span.GetHours(), 2);
  EXPECT_EQ(span.GetMinutes(), 3);
  EXPECT_EQ(span.GetSeconds(), 4);
}

TEST(CTime, NowComesFromTheInjectedClockOrThePinnedEnvironment) {
  SetClock([] { return time_t{1234567890}; });
  EXPECT_EQ(CTime::GetCurrentTime().GetTime(), 1234567890);
  // An empty function removes the injected clock; the environment is consulted from here on.
  SetClock({});
  setenv("QUILLET_NOW", "2026/12/18 09:15", 1);
  EXPECT_EQ(CTime::GetCurrentTime(), CTime(2026, 12, 18, 9, 15, 0));
  setenv("QUILLET_NOW", "2026/12/18 09:15:30", 1);
  EXPECT_EQ(CTime::GetCurrentTime().GetSecond(), 30);
  // An impossible date, wrong separators, an hour out of range and plain words: none may be
  // normalised or partly accepted.
  for (const char* bad : {"2026/02/30 10:00", "2026-12-18 09:15", "2026/12/18 25:00", "soon"}) {
    setenv("QUILLET_NOW", bad, 1);
    EXPECT_GT(CTime::GetCurrentTime().GetYear(), 2020) << bad << " must fall back to the system clock";
    EXPECT_NE(CTime::GetCurrentTime(), CTime(2026, 12, 18, 9, 15, 0));
  }
  unsetenv("QUILLET_NOW");
}

}  // namespace
