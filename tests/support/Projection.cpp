/*
 * Renders handheld records and GroupWise items as single lines of text that a test can compare.
 * Text writes a record out in detail. Common writes what both sides can hold, in the same wording
 * for either, so an appointment or task and its counterpart give equal strings. HandheldOnly and
 * GroupWiseOnly write details that Common leaves out, and HandheldCanHold tells whether an item
 * fits the handheld's range at all.
 */
#include "tests/support/Projection.h"

#include <cstdio>

namespace quillet::testing {

namespace {

const char* Flag(bool b) { return b ? "1" : "0"; }

std::string Join(const std::vector<std::string>& v) {
  std::string s;
  for (const std::string& x : v) s += (s.empty() ? "" : ",") + x;
  return s;
}

// "YYYY/MM/DD HH:MM" -> "YYYY-MM-DD" and "HH:MM".
std::string DayOf(const std::string& gw) {
  std::string d = gw.substr(0, 10);
  for (char& c : d)
    if (c == '/') c = '-';
  return d;
}
// The time sits at offset 11, after ten characters of date and a space; text too short to hold one
// gives an empty string.
std::string TimeOf(const std::string& gw) { return gw.size() >= 16 ? gw.substr(11, 5) : std::string(); }

// Text too short for a year gives 0, which fails the range check in HandheldCanHold.
int YearOf(const std::string& date) { return date.size() >= 4 ? std::atoi(date.substr(0, 4).c_str()) : 0; }

// The handheld keeps an item of whole days as a daily repeat from 00:00 to
// 23:59 up to the item's last day.
bool MultiDay(const Appointment& a) {
  // An exception would leave a hole in the run of days, which a span of first and last day cannot
  // express.
  if (a.untimed || a.start != "00:00" || a.end != "23:59" || !a.exceptions.empty()) return false;
  const Repeat r = RepeatOf(a);
  return r.type == "daily" && r.every == 1 && !r.until.empty();
}

bool MultiDay(const GwItem& g) {
  const auto b = LocalSeconds(g.begin), e = LocalSeconds(g.end);
  // One full day is the threshold: 00:00 to 23:59 on the same day is 86340 seconds and stays a
  // timed item.
  return b && e && *e - *b >= 86400;
}

// The '?' keeps an unexpected value from matching: the handheld side prints a plain number, so
// "A1" becomes "?A1" and shows up as a difference.
std::string Priority(const std::string& text) {
  if (text.empty()) return "1";  // the to-do conduit gives such a task priority 1
  if (text.size() == 1 && text[0] >= '1' && text[0] <= '5') return text;
  return "?" + text;
}

}  // namespace

std::optional<std::time_t> LocalSeconds(const std::string& text) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0;
  char sep1 = 0, sep2 = 0;
  // Five conversions are the date with its two separators; the time is optional and stays 00:00
  // when absent. Both "2024/03/05 14:30" and "2024-03-05" are read, but mixed separators are
  // refused.
  if (std::sscanf(text.c_str(), "%4d%c%2d%c%2d %2d:%2d", &y, &sep1, &mo, &sep2, &d, &h, &mi) < 5 ||
      sep1 != sep2 || (sep1 != '/' && sep1 != '-'))
    return std::nullopt;
  std::tm t{};
  t.tm_year = y - 1900;
  t.tm_mon = mo - 1;
  t.tm_mday = d;
  t.tm_hour = h;
  t.tm_min = mi;
  // A negative value makes mktime work out for itself whether daylight saving time applies on that
  // date.
  t.tm_isdst = -1;
  return std::mktime(&t);
}

// Removes a leading id line that ends in the marker, so "X1<<~\r\nCall" becomes "Call". A note of
// any other shape comes back unchanged.
std::string UserNote(const std::string& note) {
  const size_t marker = note.find("<<~");
  if (marker == std::string::npos) return note;
  // Without a line break the search gives npos, which is larger than any marker position, so such
  // a note goes on to the checks below.
  if (note.find_first_of("\r\n") < marker) return note;  // the id is one line
  size_t rest = marker + 3;
  if (note.compare(rest, 2, "\r\n") == 0) rest += 2;
  else if (note.compare(rest, 1, "\n") == 0) rest += 1;
  else return note;  // no line break after the marker: not the conduit's shape
  return note.substr(rest);
}

// Evens out line endings and trailing blanks, so that notes differing only in these compare equal:
// "a  \r\nb " becomes "a\nb". Carriage returns are dropped first, which leaves the blanks next to
// the newline that trims them.
std::string NormalNote(const std::string& note) {
  std::string out;
  for (char c : note) {
    if (c == '\r') continue;
    if (c == '\n')
      while (!out.empty() && out.back() == ' ') out.pop_back();
    out += c;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::string Text(const Appointment& a) {
  return "category=" + a.category + "; deleted=" + Flag(a.deleted) + "; archived=" + Flag(a.archived) +
         "; private=" + Flag(a.isPrivate) + "; date=" + a.date + "; start=" + a.start + "; end=" + a.end +
         "; untimed=" + Flag(a.untimed) + "; alarm=" + a.alarm + "; repeat=" + a.repeat +
         "; exceptions=" + Join(a.exceptions) + "; description=" + a.description + "; note=" + a.note +
         (a.error.empty() ? "" : "; error=" + a.error);
}

// The note goes through UserNote, so a different id line alone does not change the text.
std::string Text(const Task& t) {
  return "category=" + t.category + "; deleted=" + Flag(t.deleted) + "; archived=" + Flag(t.archived) +
         "; private=" + Flag(t.isPrivate) + "; due=" + t.due + "; priority=" + std::to_string(t.priority) +
         "; completed=" + Flag(t.completed) + "; description=" + t.description + "; note=" + UserNote(t.note) +
         (t.error.empty() ? "" : "; error=" + t.error);
}

std::string Text(const GwItem& g) {
  return g.kind + "; subject=" + g.subject + "; message=" + g.message + "; place=" + g.place + "; to=" + g.to +
         "; begin=" + g.begin + "; end=" + g.end + "; due=" + g.due + "; priority=" + g.priority +
         "; private=" + Flag(g.isPrivate) + "; completed=" + Flag(g.completed) + "; accepted=" + Flag(g.accepted) +
         "; source=" + g.source;
}

// The span takes one of three forms: first and last day joined by "..", an untimed day as
// 00:00-00:00, or a day with its times. The GwItem overload must build the same forms, as the
// strings are compared whole.
std::string Common(const Appointment& a) {
  std::string span;
  if (MultiDay(a)) span = a.date + ".." + RepeatOf(a).until;
  else if (a.untimed) span = a.date + " 00:00-00:00";
  else span = a.date + " " + a.start + "-" + a.end;
  return "appointment; " + a.description + "; " + NormalNote(a.note) + "; private=" + Flag(a.isPrivate) + "; " +
         span;
}

std::string Common(const Task& t) {
  return "task; " + t.description + "; " + NormalNote(UserNote(t.note)) + "; private=" + Flag(t.isPrivate) +
         "; completed=" + Flag(t.completed) + "; priority=" + std::to_string(t.priority) +
         "; due=" + (t.due.empty() ? "none" : t.due);
}

std::string Common(const GwItem& g) {
  if (g.kind == "task")
    return "task; " + g.subject + "; " + NormalNote(g.message) + "; private=" + Flag(g.isPrivate) +
           "; completed=" + Flag(g.completed) + "; priority=" + Priority(g.priority) +
           "; due=" + (g.due.empty() ? "none" : DayOf(g.due));
  std::string span;
  // Whole days are tested first, so the last branch gets only items shorter than 86400 seconds:
  // 2024/03/01 22:00 to 2024/03/02 01:00 gives "2024-03-01 22:00-23:59".
  if (MultiDay(g)) span = DayOf(g.begin) + ".." + DayOf(g.end);
  else if (DayOf(g.begin) == DayOf(g.end)) span = DayOf(g.begin) + " " + TimeOf(g.begin) + "-" + TimeOf(g.end);
  // Over midnight, less than a day: the handheld shows it to the end of its first day.
  else
    span = DayOf(g.begin) + " " + TimeOf(g.begin) + "-23:59";
  return "appointment; " + g.subject + "; " + NormalNote(g.message) + "; private=" + Flag(g.isPrivate) + "; " +
         span;
}

// For an item of whole days the repeat only encodes the span, which Common already shows, so
// repeat and untimed are left out.
std::string HandheldOnly(const Appointment& a) {
  std::string s = "category=" + a.category + "; alarm=" + a.alarm + "; exceptions=" + Join(a.exceptions);
  if (!MultiDay(a)) s += "; repeat=" + a.repeat + "; untimed=" + Flag(a.untimed);
  return s;
}

std::string HandheldOnly(const Task& t) { return "category=" + t.category; }

// Adds the times that Common drops: it gives a task's due date and a span of days without their
// hours.
std::string GroupWiseOnly(const GwItem& g) {
  std::string s = "place=" + g.place + "; to=" + g.to + "; accepted=" + Flag(g.accepted) + "; source=" + g.source;
  if (g.kind == "task") s += "; due at " + TimeOf(g.due);
  else if (MultiDay(g))
    s += "; from " + TimeOf(g.begin) + " to " + TimeOf(g.end);
  return s;
}

// A task without a due date fits. An appointment needs two readable times, with the end not before
// the begin, though they may be equal; both years must lie from 1904 to 2031 inclusive.
bool HandheldCanHold(const GwItem& g) {
  auto inRange = [](const std::string& d, int first) { return YearOf(d) >= first && YearOf(d) <= 2031; };
  // Both conduits keep dates before 1970 as they are, back to the
  // handheld's first year.
  if (g.kind == "task") return g.due.empty() || inRange(g.due, 1904);
  const auto b = LocalSeconds(g.begin), e = LocalSeconds(g.end);
  return b && e && *e >= *b && inRange(g.begin, 1904) && inRange(g.end, 1904);
}

}  // namespace quillet::testing
