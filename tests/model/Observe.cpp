/*
 * Turns the records listed from the handheld and GroupWise into Versions that can be compared
 * across the two sides. Observe reads the three listings, takes each record's number with TokenOf
 * and files what FromHandheld or FromGroupWise makes of it under that number. The common text is
 * compared whatever the side, while hhOnly and gwOnly are filled only for records of their own
 * side. Matches then holds an expected Version against an observed one, and Describe and Texts put
 * the results into words.
 */
#include "tests/model/Observe.h"

#include <algorithm>
#include <cstdlib>

#include "tests/support/Projection.h"

namespace model {

using namespace quillet::testing;

const char* KindName(Kind k) { return k == Kind::kAppointment ? "appointment" : "task"; }

namespace {

// A text that LocalSeconds cannot read becomes 0, the same value as the epoch, so callers need
// another field to tell "no date" apart.
std::time_t Seconds(const std::string& text) {
  const auto s = LocalSeconds(text);
  return s ? *s : 0;
}

int Year(const std::string& date) { return std::atoi(date.substr(0, 4).c_str()); }

std::string Joined(const std::vector<std::string>& v) {
  std::string s;
  for (const std::string& x : v) s += (s.empty() ? "" : ",") + x;
  return s;
}

}  // namespace

// For "m12 lunch" the scan stops at index 3, the space, and characters 1 and 2 give 12. "m12"
// without a space and "m x" without digits both give -1.
int TokenOf(const std::string& description) {
  if (description.size() < 3 || description[0] != 'm') return -1;
  size_t i = 1;
  while (i < description.size() && description[i] >= '0' && description[i] <= '9') ++i;
  if (i == 1 || i >= description.size() || description[i] != ' ') return -1;
  return std::atoi(description.substr(1, i - 1).c_str());
}

Version FromHandheld(const Appointment& a) {
  Version v;
  v.kind = Kind::kAppointment;
  v.common = Common(a);
  v.hhOnly = HandheldOnly(a);
  v.text = Text(a);
  v.marked = a.deleted || a.archived;
  v.hhId = a.id;
  v.multiDay = v.common.find("..") != std::string::npos;
  const bool dayLong = a.untimed || v.multiDay;
  // Whole-day records count from midnight, whatever start time they carry.
  v.start = Seconds(a.date + " " + (dayLong ? "00:00" : a.start));
  // A multi-day record ends at 23:59 of its repeat's last day; an untimed one ends at 00:00, the
  // moment it starts.
  v.end = v.multiDay ? Seconds(RepeatOf(a).until + " 23:59")
                     : Seconds(a.date + " " + (a.untimed ? "00:00" : a.end));
  v.sendable = Year(a.date) >= 1970;
  v.category = a.category;
  v.alarm = a.alarm;
  v.exceptions = Joined(a.exceptions);
  v.repeat = a.repeat;
  v.untimed = a.untimed;
  return v;
}

Version FromHandheld(const Task& t) {
  Version v;
  v.kind = Kind::kTask;
  v.common = Common(t);
  v.hhOnly = HandheldOnly(t);
  v.text = Text(t);
  v.marked = t.deleted || t.archived;
  v.hhId = t.id;
  v.hasDate = !t.due.empty();
  // Without a due date both times are 0, so hasDate must be checked before they are used.
  v.start = v.end = v.hasDate ? Seconds(t.due) : 0;
  v.sendable = !v.hasDate || Year(t.due) >= 1970;
  v.category = t.category;
  return v;
}

Version FromGroupWise(const GwItem& g) {
  Version v;
  // Any kind other than "task" is taken as an appointment.
  v.kind = g.kind == "task" ? Kind::kTask : Kind::kAppointment;
  v.common = Common(g);
  v.gwOnly = GroupWiseOnly(g);
  v.text = Text(g);
  v.gwId = g.id;
  v.gwSide = true;
  v.holdable = HandheldCanHold(g);
  if (v.kind == Kind::kTask) {
    v.hasDate = !g.due.empty();
    v.start = v.end = v.hasDate ? Seconds(g.due) : 0;
    v.begin = Seconds(g.begin);
  } else {
    v.multiDay = v.common.find("..") != std::string::npos;
    v.begin = Seconds(g.begin);
    v.start = v.begin;
    v.end = Seconds(g.end);
  }
  return v;
}

bool Matches(const Version& want, const Version& got) {
  if (want.kind != got.kind || want.marked != got.marked) return false;
  // For a pattern such as "a; *" only the characters before the star are compared; a shorter
  // observed text fails, since compare() stops at its end.
  if (!want.common.empty() && want.common.back() == '*') {
    if (got.common.compare(0, want.common.size() - 1, want.common, 0, want.common.size() - 1) != 0)
      return false;
  } else if (want.common != got.common) {
    return false;
  }
  // A side's own fields count only when the observed record comes from that side, so one
  // expectation can be held against either.
  if (!want.hhOnly.empty() && !got.gwSide && want.hhOnly != got.hhOnly) return false;
  if (!want.gwOnly.empty() && got.gwSide && want.gwOnly != got.gwOnly) return false;
  return true;
}

std::string Describe(const Version& v) {
  std::string s = v.common;
  if (v.gwSide && !v.gwOnly.empty()) s += " {" + v.gwOnly + "}";
  if (!v.gwSide && !v.hhOnly.empty()) s += " {" + v.hhOnly + "}";
  if (v.marked) s += " (marked deleted)";
  return s;
}

std::vector<std::string> Observation::Texts() const {
  std::vector<std::string> out;
  for (const auto& [n, vs] : hh)
    for (const Version& v : vs) out.push_back("hh " + v.text);
  for (const auto& [n, vs] : gw)
    for (const Version& v : vs) out.push_back("gw " + v.text);
  for (const std::string& s : strays) out.push_back("stray " + s);
  // Sorting makes two observations comparable whatever order the records were listed in.
  std::sort(out.begin(), out.end());
  return out;
}

Observation Observe(const World& w, const std::string& handheld) {
  Observation o;
  const auto appointments = w.Appointments(handheld);
  const auto tasks = w.Tasks(handheld);
  const auto items = w.GroupWise();
  // A failed listing is noted, but whatever records it returned are still filed below, so check
  // error before trusting the maps.
  for (const std::string* e : {&appointments.error, &tasks.error, &items.error})
    if (!e->empty()) o.error += *e + "\n";
  for (const Appointment& a : appointments.records) {
    if (!a.error.empty())
      o.error += "unreadable Date Book record " + std::to_string(a.id) + ": " + a.error + "\n";
    // Records sharing a number pile up in one vector, which is how two kept versions of an entity
    // show.
    const int n = TokenOf(a.description);
    if (n < 0)
      o.strays.push_back("handheld appointment " + Text(a));
    else
      o.hh[n].push_back(FromHandheld(a));
  }
  for (const Task& t : tasks.records) {
    if (!t.error.empty())
      o.error += "unreadable To Do record " + std::to_string(t.id) + ": " + t.error + "\n";
    const int n = TokenOf(t.description);
    if (n < 0)
      o.strays.push_back("handheld task " + Text(t));
    else
      o.hh[n].push_back(FromHandheld(t));
  }
  for (const GwItem& g : items.records) {
    const int n = TokenOf(g.subject);
    if (n < 0)
      o.strays.push_back("GroupWise " + Text(g));
    else
      o.gw[n].push_back(FromGroupWise(g));
  }
  return o;
}

}  // namespace model
