// CTime over time_t and the process clock.
#include "platform/win/Time.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace quillet::win {
namespace {

// Turns seconds since the epoch into local calendar fields and back, and decides what "now" is.
// Now asks the installed clock first, then the QUILLET_NOW variable through ParseLocalTime, then
// the system. CTime does its calendar work with mktime and localtime_r directly, treating -1 as
// the invalid time throughout. LocalTime and MakeLocalTime do the same conversions but, while a
// TimeMemory is alive on the thread, reuse answers from a per-thread table.
struct ClockState {
  std::mutex mu;
  Clock clock;
};

ClockState& TheClock() {
  static ClockState* s = new ClockState;  // used from static destructors too
  return *s;
}

}  // namespace

bool ParseLocalTime(const char* text, time_t& out) {
  if (!text) return false;
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, used = 0;
  // %n stores how many characters were consumed and is not counted in the result, so a full match
  // yields 5. The rest of the text is then either optional seconds or the end.
  const int n = std::sscanf(text, "%4d/%2d/%2d %2d:%2d%n", &y, &mo, &d, &h, &mi, &used);
  if (n != 5) return false;
  const char* rest = text + used;
  if (*rest == ':') {
    int used2 = 0;
    if (std::sscanf(rest, ":%2d%n", &s, &used2) != 1) return false;
    rest += used2;
  }
  if (*rest != '\0') return false;
  if (y < 1900 || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 59) return false;
  struct tm tm {};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  tm.tm_isdst = -1;
  const time_t t = std::mktime(&tm);
  // mktime's -1 is taken as failure, so the real instant one second before the epoch is refused
  // too. `out` is written only on success.
  if (t == -1) return false;
  // mktime rolls an impossible date over instead of failing: 30 February 2026 comes back as 2
  // March, so the day no longer matches what was typed.
  if (tm.tm_mday != d || tm.tm_mon != mo - 1) return false;  // 2026/02/30 and the like
  out = t;
  return true;
}

Clock SetClock(Clock clock) {
  ClockState& s = TheClock();
  std::lock_guard lock(s.mu);
  Clock prev = std::move(s.clock);
  s.clock = std::move(clock);
  return prev;
}

time_t Now() {
  // The clock is copied under the lock and called outside it, so a clock function may itself call
  // SetClock without deadlocking.
  Clock c;
  {
    ClockState& s = TheClock();
    std::lock_guard lock(s.mu);
    c = s.clock;
  }
  if (c) return c();
  time_t pinned = 0;
  if (ParseLocalTime(std::getenv("QUILLET_NOW"), pinned)) return pinned;
  return std::time(nullptr);
}

}  // namespace quillet::win

CTime::CTime(int year, int month, int day, int hour, int minute, int second, int dst) {
  struct tm tm {};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = dst < 0 ? -1 : (dst > 0 ? 1 : 0);
  t_ = std::mktime(&tm);
}

CTime CTime::GetCurrentTime() { return CTime(quillet::win::Now()); }

bool CTime::GetLocalTm(struct tm* out) const {
  if (!out) return false;
  if (t_ == -1 || !localtime_r(&t_, out)) {
    std::memset(out, 0, sizeof *out);
    return false;
  }
  return true;
}

namespace {
struct tm Local(time_t t) {
  struct tm tm {};
  // A zeroed breakdown is what makes the day, hour, minute and second getters answer 0 for the
  // invalid time.
  if (t == -1 || !localtime_r(&t, &tm)) std::memset(&tm, 0, sizeof tm);
  return tm;
}
}  // namespace

// Year, month and weekday add an offset, so they test for -1 themselves; a zeroed breakdown would
// otherwise read as year 1900.
int CTime::GetYear() const { return t_ == -1 ? 0 : Local(t_).tm_year + 1900; }
int CTime::GetMonth() const { return t_ == -1 ? 0 : Local(t_).tm_mon + 1; }
int CTime::GetDay() const { return Local(t_).tm_mday; }
int CTime::GetHour() const { return Local(t_).tm_hour; }
int CTime::GetMinute() const { return Local(t_).tm_min; }
int CTime::GetSecond() const { return Local(t_).tm_sec; }
int CTime::GetDayOfWeek() const { return t_ == -1 ? 0 : Local(t_).tm_wday + 1; }

CString CTime::Format(const char* pattern) const {
  if (!pattern || !*pattern || t_ == -1) return CString();
  const struct tm tm = Local(t_);
  // No conversion yields more than a few dozen characters, so this bound
  // tells "too small" apart from "empty output".
  const std::size_t most = 256 + std::strlen(pattern) * 64;
  std::string buf(128, '\0');
  while (buf.size() <= most * 4) {
    // strftime returns 0 both for a buffer that is too small and for empty output, so the buffer
    // grows until the bound rules out the first. For "%p" the bound is 384 * 4 = 1536, so sizes
    // 128 and 512 are tried before giving up.
    const std::size_t n = std::strftime(buf.data(), buf.size(), pattern, &tm);
    if (n > 0) {
      buf.resize(n);
      return CString(std::move(buf));
    }
    buf.resize(buf.size() * 4);
  }
  return CString();  // a pattern whose output is empty (e.g. "%p" in some locales)
}

CTime CTime::AddDays(std::int64_t days) const {
  if (t_ == -1) return *this;
  // Counts too large for the int field arithmetic below are added as plain 86400-second days,
  // without daylight-saving adjustment.
  if (days > INT_MAX / 2 || days < -(INT_MAX / 2)) return CTime(t_ + days * 86400);
  struct tm tm = Local(t_);
  tm.tm_mday += static_cast<int>(days);
  // Local filled in the flag of the starting day. Keeping it could shift the result by an hour
  // when a daylight-saving change lies between, so mktime decides afresh.
  tm.tm_isdst = -1;
  return CTime(std::mktime(&tm));
}

CTime CTime::LocalMidnight() const {
  if (t_ == -1) return *this;
  struct tm tm = Local(t_);
  tm.tm_hour = 0;
  tm.tm_min = 0;
  tm.tm_sec = 0;
  tm.tm_isdst = -1;
  return CTime(std::mktime(&tm));
}

namespace quillet::win {
namespace {

// Direct-mapped: each answer has one place, by a hash of its question.
struct Answers {
  static constexpr std::size_t kSize = 1024;
  struct ByTime {
    bool used = false;
    time_t t = 0;
    std::tm fields{};
  };
  struct ByFields {
    bool used = false;
    // The fields as the caller gave them, before mktime normalises them; `fields` below holds the
    // normalised result.
    int key[7] = {};
    time_t t = 0;
    std::tm fields{};
  };
  int open = 0;  // TimeMemory objects alive on the thread
  bool hasZone = false;
  std::string zone;  // the $TZ the answers are for
  ByTime byTime[kSize];
  ByFields byFields[kSize];

  // Forgets everything when $TZ is not what the answers were made for.
  void Check() {
    const char* tz = std::getenv("TZ");
    // hasZone tells an unset TZ from one set to the empty string, which `zone` alone could not.
    if ((tz != nullptr) == hasZone && (tz == nullptr || zone == tz)) return;
    hasZone = tz != nullptr;
    zone = tz != nullptr ? tz : "";
    for (ByTime& e : byTime) e.used = false;
    for (ByFields& e : byFields) e.used = false;
  }
  static std::size_t Slot(std::uint64_t h) {
    // Keeping the top 64 - 54 = 10 bits gives an index from 0 to 1023, so the shift must change
    // together with kSize.
    return static_cast<std::size_t>((h * 0x9E3779B97F4A7C15ull) >> 54);
  }
  ByTime& For(time_t t) { return byTime[Slot(static_cast<std::uint64_t>(t))]; }
  ByFields& For(const int (&key)[7]) {
    std::uint64_t h = 0;
    for (int v : key) h = (h ^ static_cast<std::uint32_t>(v)) * 0x100000001B3ull;
    return byFields[Slot(h)];
  }
};

Answers& Memory() {
  thread_local auto* memory = new Answers;  // threads of a process are few
  return *memory;
}

}  // namespace

TimeMemory::TimeMemory() {
  Answers& m = Memory();
  // Only the outermost object checks TZ. Answers outlive it and serve the next one if the zone is
  // unchanged.
  if (m.open++ == 0) m.Check();
}

TimeMemory::~TimeMemory() { --Memory().open; }

bool LocalTime(time_t t, std::tm& out) {
  Answers& m = Memory();
  if (m.open == 0) return localtime_r(&t, &out) != nullptr;
  Answers::ByTime& e = m.For(t);
  // Different times can share a slot, so the stored time is compared before its answer is used. A
  // miss overwrites the slot.
  if (e.used && e.t == t) {
    out = e.fields;
    return true;
  }
  if (localtime_r(&t, &out) == nullptr) return false;
  e.used = true;
  e.t = t;
  e.fields = out;
  return true;
}

time_t MakeLocalTime(std::tm& tm) {
  Answers& m = Memory();
  if (m.open == 0) return std::mktime(&tm);
  // Taken before mktime rewrites `tm`, since the lookup must match the fields as asked.
  const int key[7] = {tm.tm_year, tm.tm_mon, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, tm.tm_isdst};
  Answers::ByFields& e = m.For(key);
  if (e.used && std::equal(std::begin(key), std::end(key), std::begin(e.key))) {
    // A hit must also reproduce the normalisation: asking for 32 January again leaves 1 February
    // in `tm`.
    tm = e.fields;
    return e.t;
  }
  const time_t t = std::mktime(&tm);
  if (t == -1) return t;
  e.used = true;
  std::copy(std::begin(key), std::end(key), std::begin(e.key));
  e.t = t;
  e.fields = tm;
  // mktime leaves in `tm` what localtime_r gives for its answer.
  Answers::ByTime& back = m.For(t);
  back.used = true;
  back.t = t;
  back.fields = tm;
  return t;
}

}  // namespace quillet::win
