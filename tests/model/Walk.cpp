/*
 * Drives a seeded random walk of user edits, HotSyncs, cut HotSyncs and settings changes over a
 * handheld and GroupWise, and checks what both sides hold afterwards. Run builds the world, then
 * Step picks an action by number; the action changes the World, observes it again and compares the
 * result with now_, the state before it. HotSyncs are judged by Expect and Fits against seen_,
 * each desktop's picture from its last clean HotSync. Differences go to Report, and the first one
 * not known ends the walk. Shrink reruns Walk with fewer steps to shorten a failure, and
 * ReplayText and ParseReplay carry a run as text.
 */
#include "tests/model/Walk.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <sstream>

#include "tests/model/Observe.h"
#include "tests/model/Rules.h"
#include "tests/support/Projection.h"
#include "tests/support/World.h"

namespace model {

using namespace quillet::testing;
namespace fs = std::filesystem;

namespace {

// The walk's clock stands still at this moment: Run gives it to the World and to clock_, and no
// step moves either. Windows and drawn days relative to today are therefore the same in every run
// of a seed.
constexpr const char* kNow = "2003/12/01 14:05";

// The splitmix64 finisher. It spreads neighbouring inputs far apart, so that step 7 and step 8 of
// one seed get unrelated generators, while the same input gives the same output each time.
std::uint64_t Mix(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// Builds its draws from the raw output of mt19937_64, whose sequence the C++ standard fixes. The
// std distributions give no such promise, so using them here could make one seed mean different
// walks with different standard libraries.
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : g_(seed) {}
  // For n of zero or less this returns 0 and uses up no draw, so Between(lo, hi) gives lo when hi
  // lies below it.
  int Below(int n) { return n <= 0 ? 0 : static_cast<int>(g_() % static_cast<std::uint64_t>(n)); }
  int Between(int lo, int hi) { return lo + Below(hi - lo + 1); }
  // The top 53 bits divided by 2^53 give a number from 0 up to but not including 1, so Chance(0)
  // never holds and Chance(1) always does. One draw is used either way.
  bool Chance(double p) { return static_cast<double>(g_() >> 11) / 9007199254740992.0 < p; }
  // The list must not be empty: Below(0) is 0, and element 0 would then be read past the end. The
  // result refers into the list, so when the list is a temporary it has to be copied within the
  // same statement.
  template <class T>
  const T& Pick(const std::vector<T>& v) {
    return v[static_cast<size_t>(Below(static_cast<int>(v.size())))];
  }
  // An index chosen by the weights.
  int Weighted(const std::vector<int>& weights) {
    int total = 0;
    for (int x : weights) total += x;
    // Walks along the weights, taking each off the drawn number until it falls inside one. With
    // {70, 10, 10, 10} a draw of 85 becomes 15, then 5, which is below the third weight, so the
    // index is 2.
    int r = Below(total);
    for (size_t i = 0; i < weights.size(); ++i) {
      if (r < weights[i]) return static_cast<int>(i);
      r -= weights[i];
    }
    // Reached only when the weights add up to nothing, since otherwise the draw is below the total
    // and some weight catches it.
    return 0;
  }

 private:
  std::mt19937_64 g_;
};

// ---- dates ---------------------------------------------------------------------

struct Day {
  int y = 2003, m = 12, d = 1;
};

// Local midnight of the day t falls in. The -1 makes mktime work out for itself whether summer
// time holds at midnight, which may differ from the time of day t had.
std::time_t DayStart(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  tm.tm_hour = tm.tm_min = tm.tm_sec = 0;
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

Day DayOf(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
}

// Counts on the calendar alone: noon, timegm and gmtime_r keep the local zone and its summer time
// out of it. timegm carries a day number outside the month over, so 2003-12-01 with n = -5 becomes
// day -4 of December and comes out as 2003-11-26.
Day AddDays(Day day, long n) {
  std::tm tm{};
  tm.tm_year = day.y - 1900;
  tm.tm_mon = day.m - 1;
  tm.tm_mday = day.d + static_cast<int>(n);
  tm.tm_hour = 12;
  tm.tm_isdst = -1;
  const std::time_t t = timegm(&tm);
  std::tm out{};
  gmtime_r(&t, &out);
  return {out.tm_year + 1900, out.tm_mon + 1, out.tm_mday};
}

std::string HhDay(Day d) {
  char b[48];
  std::snprintf(b, sizeof b, "%04d-%02d-%02d", d.y, d.m, d.d);
  return b;
}

// Slashes here and dashes in HhDay: gwctl is given the one form and palmdb the other. The minutes
// count from midnight and are not carried into the next day, so callers keep them below 1440; 1410
// gives 23:30.
std::string GwTime(Day d, int minutes) {
  char b[64];
  std::snprintf(b, sizeof b, "%04d/%02d/%02d %02d:%02d", d.y, d.m, d.d, minutes / 60, minutes % 60);
  return b;
}

std::string HhClock(int minutes) {
  char b[32];
  std::snprintf(b, sizeof b, "%02d:%02d", minutes / 60, minutes % 60);
  return b;
}

// The years this walk lets a handheld date have. The day choosers replace a handheld day outside
// them by 2031-12-31, and HhAddAppointment leaves out a repeat's end or exception that falls
// outside.
bool HandheldYear(Day d) { return d.y >= 1904 && d.y <= 2031; }

// ---- texts ---------------------------------------------------------------------

const std::vector<std::string> kWords = {"Dentist",  "Lunch \"Bob\"", "Review; room 4", "Café",    "Board",
                                         "Call",     "Report",        "Plan",           "Ärzte",   "50% off",
                                         "a,b",      "Gym",           "Budget (Q4)",    "x=y",     "Müller",
                                         "Invoices", "Tea",           "«quoted»",       "One\tTab"};

// Each description opens with m and the entity's number, the name reports use for it. Edits must
// pass the entity's own n, or the new text would name another entity.
std::string Description(Rng& r, int n) {
  std::string s = "m" + std::to_string(n) + " " + r.Pick(kWords);
  if (r.Chance(0.4)) s += " " + r.Pick(kWords);
  return s;
}

std::string Note(Rng& r, bool groupWise) {
  // GroupWise notes use CRLF half of the time. The chance is drawn only for GroupWise, so a
  // handheld note takes one draw fewer from the generator.
  const std::string lf = groupWise && r.Chance(0.5) ? "\r\n" : "\n";
  switch (r.Weighted({40, 25, 20, 5, 5, 5})) {
    case 0:
      return "";
    case 1:
      return r.Pick(kWords);
    case 2:
      return r.Pick(kWords) + lf + r.Pick(kWords) + (r.Chance(0.5) ? lf + r.Pick(kWords) : "");
    case 3:
      return "x<<~" + r.Pick(kWords);
    case 4: {
      // A long note: words are added until the text has at least 200 bytes, and the closing word
      // makes it visible in a report whether the tail survived.
      std::string s;
      while (s.size() < 200) s += r.Pick(kWords) + " ";
      return s + "end";
    }
    default:
      return "say \"" + r.Pick(kWords) + "\"; then " + r.Pick(kWords);
  }
}

// Offered for to-dos only. Date Book steps use no category but Unfiled.
const std::vector<std::string> kCategories = {"Unfiled", "Business", "Personal"};

// ---- reports -------------------------------------------------------------------

std::string List(const std::vector<Version>& vs) {
  if (vs.empty()) return "(nothing)";
  std::string s;
  for (const Version& v : vs) s += "\n      " + Describe(v);
  return s;
}

std::string Alternatives(const std::vector<std::vector<Version>>& alts) {
  std::string s;
  for (const auto& a : alts) s += "\n    one of:" + List(a);
  return s;
}

// A marked version does not count as held. Wherever the question is whether an entity is still
// there, or what a desktop saw on the handheld, the list goes through here first.
std::vector<Version> Live(const std::vector<Version>& vs) {
  std::vector<Version> out;
  for (const Version& v : vs)
    if (!v.marked) out.push_back(v);
  return out;
}

template <class M>
const std::vector<Version>& Get(const M& m, int n) {
  // An entity missing from the map reads as an empty list, without being added to the map. The
  // shared empty list keeps the returned reference valid; a found one points into the map and
  // lasts only until the observation is replaced.
  static const std::vector<Version> none;
  const auto it = m.find(n);
  return it == m.end() ? none : it->second;
}

// Sorted, so two lists compare equal when they hold the same versions in any order. Duplicates
// stay in, so one copy and two copies of the same text differ.
std::vector<std::string> Texts(const std::vector<Version>& vs) {
  std::vector<std::string> t;
  for (const Version& v : vs) t.push_back(v.text);
  std::sort(t.begin(), t.end());
  return t;
}

// ---- the walker ----------------------------------------------------------------

class Walker {
 public:
  explicit Walker(const WalkOptions& o) : o_(o) {}
  WalkResult Run();

 private:
  void Step(int i);
  void Report(const std::string& kind, const std::string& what, std::set<std::string> tags, int entity = -1);
  void Log(const std::string& line);

  // user steps
  void HhAddAppointment(Rng& r);
  void HhAddTask(Rng& r);
  void GwAddAppointment(Rng& r);
  void GwAddTask(Rng& r);
  void HhEdit(Rng& r, Kind kind);
  void GwEdit(Rng& r, Kind kind);
  void HhDelete(Rng& r);
  void GwDelete(Rng& r);
  void ChangeSettings(Rng& r);
  void NewDesktop(Rng& r);
  void NewHandheld(Rng& r);
  // HotSyncs
  void Sync(Rng& r);
  void Cut(Rng& r);
  void Settle(Rng& r);
  bool CheckedSync(const std::string& desktop, const std::string& type,
                   const std::vector<std::string>& conduits);

  bool UserRun(const std::string& program, std::vector<std::string> args, std::string* out = nullptr);
  void AfterUserStep(int n, bool handheldSide);
  Context ContextFor(const std::string& desktop, const std::string& type) const;
  std::set<int> Overlapping(const Observation& o) const;
  void CheckSync(const Observation& before, const Observation& after, const Context& c,
                 const std::vector<std::string>& conduits, const std::string& desktop,
                 const std::string& label, bool failed);
  std::set<std::string> EntityTags(int n, const std::vector<const std::vector<Version>*>& sides) const;
  std::map<int, Seen> Picture(const Observation& o) const;
  // Same-side texts of every entity no known fault has touched.
  std::vector<std::string> Untainted(const Observation& o) const;
  bool CheckListing(const Observation& o, const std::string& when);
  std::vector<int> Candidates(Kind kind, bool handheld) const;
  std::string DeskChoice(Rng& r);
  std::string TypeChoice(Rng& r);
  std::vector<std::string> FaultEnv(Rng& r, const World& w, std::string* label);
  Day Today() const { return DayOf(clock_); }
  Day AppointmentDay(Rng& r, bool handheld);
  Day TaskDay(Rng& r, bool handheld);

  // Held by reference, so the options must outlive the walker. Walk keeps them alive until Run has
  // returned.
  const WalkOptions& o_;
  World w_;
  Settings settings_;
  std::string hh_ = "hh1";
  int handhelds_ = 1;
  bool freshHh_ = true;  // no conduit synced this handheld yet
  // The kinds whose database no HotSync has synced on this handheld yet.
  std::set<Kind> unsynced_ = {Kind::kAppointment, Kind::kTask};
  std::vector<std::string> desktops_ = {"desk1"};
  // The desktop the user mostly works with: DeskChoice returns it in most draws, and Settle always
  // uses it. NewDesktop and DeskChoice may move it.
  std::string home_ = "desk1";
  // An entity is entered once the program that adds it has succeeded and is never taken out, not
  // even after a deletion, so later HotSyncs are still checked for bringing it back.
  std::map<int, Kind> entities_;
  // Entities that held more than one version on a side once HotSyncs had settled. User steps leave
  // them alone, because an edit could no longer tell which version it means, but the HotSync
  // checks go on looking at them.
  std::set<int> frozen_;
  // Entities already named in a report. Both the checks and the user steps pass them by for the
  // rest of the walk.
  std::set<int> tainted_;
  int next_ = 1;
  // One picture for each desktop. A desktop without an entry has completed no HotSync, and
  // ContextFor then hands the rules nullptr instead of an empty picture.
  std::map<std::string, std::map<int, Seen>> seen_;
  std::map<std::string, std::set<std::string>> typesRun_;  // desktop -> HotSync types run with it
  // What both sides held when last observed. It is the "before" of the next step, so a step that
  // changes the world must end by replacing it.
  Observation now_;
  std::time_t clock_ = 0;
  WalkResult result_;
  // Set at the first violation that is not known. It does not interrupt the step under way; Cut
  // and Settle test it between their phases, and Run before the next step.
  bool stop_ = false;
  int step_ = -1;
  // Tags for whatever is being done now, added to each violation reported meanwhile. Step clears
  // them, so they have to be set before the work that may fail.
  std::set<std::string> stepTags_;
};

void Walker::Log(const std::string& line) {
  const std::string l = "step " + std::to_string(step_) + ": " + line;
  result_.log.push_back(l);
  if (o_.verbose) std::printf("[model] %s\n", l.c_str());
}

// Records one violation and decides whether the walk may go on. It may when o_.known answers with
// a non-empty text; then the entity, if one is given, is tainted and the walk continues around it.
void Walker::Report(const std::string& kind, const std::string& what, std::set<std::string> tags,
                    int entity) {
  Violation v;
  v.step = step_;
  v.entity = entity;
  v.kind = kind;
  v.tags = std::move(tags);
  v.tags.insert(stepTags_.begin(), stepTags_.end());
  std::string tagText;
  for (const std::string& t : v.tags) tagText += (tagText.empty() ? "" : " ") + t;
  v.what = kind + " at step " + std::to_string(step_) + ": " + what + "\n  [" + tagText + "]";
  // Asked after the tags and the text are complete, since the callback gets the whole violation. A
  // "model" violation means that a user step or the set-up went wrong, not a HotSync, so it can
  // never pass as known and always ends the walk.
  if (o_.known && kind != "model") v.known = o_.known(v);
  if (o_.verbose) std::printf("[model] %s%s\n", v.known.empty() ? "VIOLATION " : "known ", v.what.c_str());
  result_.violations.push_back(v);
  if (v.known.empty()) stop_ = true;
  // An entity a known fault has touched is left alone from now on: what
  // the fault made of it would only be reported again and again.
  if (entity >= 0) tainted_.insert(entity);
}

// Reports a failed listing and tells the caller to give up. AfterUserStep and the HotSync steps
// return on false before they assign now_, which thus keeps the last state that could be read.
bool Walker::CheckListing(const Observation& o, const std::string& when) {
  if (!o.error.empty()) {
    Report("unreadable", "a listing failed " + when + ":\n" + o.error, {});
    return false;
  }
  return true;
}

// Runs one user program and returns whether the step took effect. On false the callers leave now_
// as it was and check nothing further. The arguments come by value because the retry below changes
// them.
bool Walker::UserRun(const std::string& program, std::vector<std::string> args, std::string* out) {
  std::string line = program;
  for (const std::string& a : args) line += " '" + a + "'";
  Log(line);
  RunResult r = w_.Run(program, args);
  if (r.status != 0 && program == "palmdb" && r.err.find("no category") != std::string::npos) {
    // The handheld's category names are the user's: a HotSync must not
    // take them away. The step goes on without the category.
    Report("categories lost", "the handheld no longer has a category the user picked: " + r.err,
           {"categories"});
    // Takes out the option together with the value after it. An edit of several changes can name a
    // category more than once, and each erase invalidates the iterator, so the search starts
    // afresh every time.
    for (auto c = std::find(args.begin(), args.end(), "--category"); c != args.end();
         c = std::find(args.begin(), args.end(), "--category"))
      args.erase(c, c + 2);
    r = w_.Run(program, args);
  }
  // Only an edit is judged this way, as it starts from a record already on the handheld. The same
  // complaint about an add would concern the walk's own arguments and goes to the "model" report
  // below.
  if (r.status != 0 && program == "palmdb" && args.front() == "edit" &&
      (r.err.find("lies before the appointment's date") != std::string::npos ||
       r.err.find("ends before it starts") != std::string::npos)) {
    // The record as a HotSync left it is one the handheld's own application
    // cannot make (a repeat that ends before it starts, an end before the
    // start): the user cannot even change it.
    Report("changed", "a HotSync left a Date Book record the handheld cannot hold: " + line + "\n" + r.err,
           {"appointment", "inconsistent-record"});
    return false;
  }
  if (r.status != 0) {
    Report("model", "the user step failed (" + std::to_string(r.status) + "): " + line + "\n" + r.err, {});
    return false;
  }
  if (out) {
    *out = r.out;
    while (!out->empty() && (out->back() == '\n' || out->back() == '\r')) out->pop_back();
  }
  return true;
}

// A user step changes the one entity on the one side, and nothing else.
void Walker::AfterUserStep(int n, bool handheldSide) {
  // Compares the world with now_ over every entity that either observation knows, so one that
  // appeared or vanished shows up as a difference from an empty list. After an edit of m4 on the
  // handheld, m4 may differ there, but m4 in GroupWise and all other entities on both sides may
  // not.
  Observation after = Observe(w_, hh_);
  if (!CheckListing(after, "after a user step")) return;
  std::set<int> all;
  for (const auto& [k, _] : now_.hh) all.insert(k);
  for (const auto& [k, _] : now_.gw) all.insert(k);
  for (const auto& [k, _] : after.hh) all.insert(k);
  for (const auto& [k, _] : after.gw) all.insert(k);
  for (int k : all) {
    const bool hhSame = Texts(Get(now_.hh, k)) == Texts(Get(after.hh, k));
    const bool gwSame = Texts(Get(now_.gw, k)) == Texts(Get(after.gw, k));
    if ((k != n || !handheldSide) && !hhSame)
      Report("model", "a user step changed the handheld's m" + std::to_string(k), {});
    if ((k != n || handheldSide) && !gwSame)
      Report("model", "a user step changed GroupWise's m" + std::to_string(k), {});
  }
  now_ = std::move(after);
}

// The entities a user step may edit or delete: exactly one version on that side, not marked, and
// neither frozen nor tainted. The numbers come in ascending order from the map, so the same state
// and draw pick the same entity.
std::vector<int> Walker::Candidates(Kind kind, bool handheld) const {
  std::vector<int> out;
  for (const auto& [n, k] : entities_) {
    if (k != kind || frozen_.count(n) || tainted_.count(n)) continue;
    const auto& side = handheld ? Get(now_.hh, n) : Get(now_.gw, n);
    if (side.size() == 1 && !side.front().marked) out.push_back(n);
  }
  return out;
}

// Mostly days near today, where the interesting traffic is, and in three tenths of the draws days
// picked to strain the window or the date range.
Day Walker::AppointmentDay(Rng& r, bool handheld) {
  const Day today = Today();
  Day d;
  switch (r.Weighted({70, 10, 10, 10})) {
    case 0:
      d = AddDays(today, r.Between(-5, 25));
      break;
    case 1: {  // near the window's edges
      // Lands on the window's edge or one day to either side. With daysInPast at 7 and today
      // 2003-12-01 the edge is 2003-11-24, and the day drawn is the 23rd, 24th or 25th.
      const long edge = r.Chance(0.5) ? -settings_.daysInPast : settings_.daysInFuture;
      d = AddDays(today, edge + r.Between(-1, 1));
      break;
    }
    case 2:
      d = AddDays(today, r.Chance(0.5) ? -r.Between(60, 800) : r.Between(60, 800));
      break;
    default: {
      const std::vector<Day> edges = {{1970, 1, 1},   {1970, 1, 2}, {1969, 12, 31}, {2031, 12, 30},
                                      {2031, 12, 31}, {2032, 1, 1}, {2033, 6, 1}};
      d = r.Pick(edges);
    }
  }
  // A handheld day is pulled back into the range HandheldYear allows, while GroupWise keeps days
  // such as 2032-01-01 or 2033-06-01. That is how items the handheld has no year for come into the
  // walk.
  if (handheld && !HandheldYear(d)) d = {2031, 12, 31};
  return d;
}

Day Walker::TaskDay(Rng& r, bool handheld) {
  const Day today = Today();
  Day d;
  // The same scheme as AppointmentDay, but measured against the to-do window, which has its own
  // two settings and may be much wider or narrower than the calendar's.
  switch (r.Weighted({75, 10, 5, 10})) {
    case 0:
      d = AddDays(today, r.Between(-5, 25));
      break;
    case 1: {
      const long edge = r.Chance(0.5) ? -settings_.daysInPastTodo : settings_.daysInFutureTodo;
      d = AddDays(today, edge + r.Between(-1, 1));
      break;
    }
    case 2:
      d = AddDays(today, r.Chance(0.5) ? -r.Between(60, 800) : r.Between(60, 800));
      break;
    default: {
      const std::vector<Day> edges = {
          {1970, 1, 2}, {1969, 12, 31}, {2031, 12, 31}, {2032, 1, 2}, {2033, 6, 1}};
      d = r.Pick(edges);
    }
  }
  if (handheld && !HandheldYear(d)) d = {2031, 12, 31};
  return d;
}

// ---- user steps -------------------------------------------------------------------

void Walker::HhAddAppointment(Rng& r) {
  // The number is used up even if the add fails, so two entities can never share one; gaps in the
  // numbering are harmless.
  const int n = next_++;
  const Day day = AppointmentDay(r, true);
  std::vector<std::string> a = {"add",      w_.Handheld(hh_).string(), "datebook",       "--date",
                                HhDay(day), "--description",           Description(r, n)};
  if (r.Chance(0.15)) {
    a.push_back("--untimed");
  } else {
    const int start = r.Between(14, 40) * 30;
    // Starts lie between 07:00 and 20:00 and lengths between nothing and three hours, both in half
    // hours. An appointment of no length is thus possible, and the latest end, 23:00, stays within
    // the day.
    const int end = std::min(start + r.Between(0, 6) * 30, 23 * 60 + 30);
    a.insert(a.end(), {"--start", HhClock(start), "--end", HhClock(end)});
  }
  if (const std::string note = Note(r, false); !note.empty()) a.insert(a.end(), {"--note", note});
  if (r.Chance(0.2)) a.push_back("--private");
  if (r.Chance(0.2)) a.insert(a.end(), {"--alarm", r.Pick(std::vector<std::string>{"5m", "1h", "1d", "10"})});
  if (r.Chance(0.1)) a.insert(a.end(), {"--category", "Unfiled"});
  if (r.Chance(0.2)) {
    const std::string rule =
        r.Pick(std::vector<std::string>{"weekly", "daily", "monthly-date", "yearly-date"});
    a.insert(a.end(), {"--repeat", rule});
    if (rule == "daily") a.insert(a.end(), {"--every", std::to_string(r.Between(2, 3))});
    const Day until = AddDays(day, r.Between(20, 90));
    if (r.Chance(0.5) && HandheldYear(until)) a.insert(a.end(), {"--until", HhDay(until)});
    // An exception for a daily repeat lies 6 days on, a multiple of both intervals drawn above, so
    // it hits an occurrence whether the repeat runs every 2 or every 3 days. For the monthly and
    // yearly rules 400 days lies beyond any end drawn here, which is at most 90 days away.
    const Day except = AddDays(day, rule == "weekly" ? 7 : rule == "daily" ? 6 : 400);
    if (r.Chance(0.3) && HandheldYear(except)) a.insert(a.end(), {"--exception", HhDay(except)});
  }
  std::string id;
  if (!UserRun("palmdb", a, &id)) return;
  // Entered only now that palmdb has accepted the record, so the checks never expect an entity
  // that was not made.
  entities_[n] = Kind::kAppointment;
  AfterUserStep(n, true);
}

void Walker::HhAddTask(Rng& r) {
  const int n = next_++;
  std::vector<std::string> a = {
      "add",        w_.Handheld(hh_).string(),      "todo", "--description", Description(r, n),
      "--priority", std::to_string(r.Between(1, 5))};
  if (!r.Chance(0.15)) a.insert(a.end(), {"--due", HhDay(TaskDay(r, true))});
  if (const std::string note = Note(r, false); !note.empty()) a.insert(a.end(), {"--note", note});
  if (r.Chance(0.2)) a.push_back("--private");
  if (r.Chance(0.15)) a.push_back("--completed");
  if (r.Chance(0.2)) a.insert(a.end(), {"--category", r.Pick(kCategories)});
  if (!UserRun("palmdb", a)) return;
  entities_[n] = Kind::kTask;
  AfterUserStep(n, true);
}

// Begin and end of a GroupWise appointment: mostly within a day, sometimes
// over several days, sometimes over midnight for less than a day.
std::pair<std::string, std::string> GwSpan(Rng& r, Day day) {
  const int start = r.Between(14, 40) * 30;
  switch (r.Weighted({80, 15, 5})) {
    case 0:
      return {GwTime(day, start), GwTime(day, std::min(start + r.Between(0, 6) * 30, 23 * 60 + 30))};
    case 1:
      // The end's time of day is drawn apart from the start's, so the last day may end at an
      // earlier clock time than the first began.
      return {GwTime(day, start), GwTime(AddDays(day, r.Between(1, 4)), r.Between(14, 40) * 30)};
    default:
      // From 22:00 to between 01:00 and 08:00 the next day: 3 to 10 hours, touching two dates
      // without lasting a full day.
      return {GwTime(day, 22 * 60), GwTime(AddDays(day, 1), r.Between(1, 8) * 60)};
  }
}

void Walker::GwAddAppointment(Rng& r) {
  const int n = next_++;
  const auto [begin, end] = GwSpan(r, AppointmentDay(r, false));
  std::vector<std::string> a = {"add",     "appointment", "--subject", Description(r, n),
                                "--begin", begin,         "--end",     end};
  if (const std::string note = Note(r, true); !note.empty()) a.insert(a.end(), {"--message", note});
  if (r.Chance(0.2)) a.push_back("--private");
  if (!UserRun("gwctl", a)) return;
  entities_[n] = Kind::kAppointment;
  AfterUserStep(n, false);
}

void Walker::GwAddTask(Rng& r) {
  const int n = next_++;
  const Day due = TaskDay(r, false);
  // One begin in five is drawn around today without regard to the due date. When the due date lies
  // far back, such a task begins after it is due.
  const Day begin = r.Chance(0.8) ? AddDays(due, -r.Between(0, 3)) : AddDays(Today(), r.Between(-3, 3));
  std::vector<std::string> a = {"add",       "task",
                                "--subject", Description(r, n),
                                "--begin",   GwTime(begin, 9 * 60),
                                "--due",     GwTime(due, r.Chance(0.5) ? 17 * 60 : r.Between(0, 47) * 30)};
  if (r.Chance(0.9)) a.insert(a.end(), {"--priority", std::to_string(r.Between(1, 5))});
  if (const std::string note = Note(r, true); !note.empty()) a.insert(a.end(), {"--message", note});
  if (r.Chance(0.2)) a.push_back("--private");
  if (r.Chance(0.15)) a.push_back("--completed");
  if (!UserRun("gwctl", a)) return;
  entities_[n] = Kind::kTask;
  AfterUserStep(n, false);
}

void Walker::HhEdit(Rng& r, Kind kind) {
  const std::vector<int> c = Candidates(kind, true);
  if (c.empty()) return;
  const int n = r.Pick(c);
  // Refers into now_, which AfterUserStep replaces, so it must not be used after that call.
  const Version& v = now_.hh[n].front();
  std::vector<std::string> a = {"edit", w_.Handheld(hh_).string(), kind == Kind::kTask ? "todo" : "datebook",
                                std::to_string(v.hhId)};
  // Up to three changes go into one command, and the same option may come up twice with different
  // values.
  const int changes = r.Between(1, 3);
  for (int i = 0; i < changes; ++i) {
    if (kind == Kind::kTask) {
      switch (r.Below(7)) {
        case 0:
          a.insert(a.end(), {"--description", Description(r, n)});
          break;
        case 1:
          a.insert(a.end(), {"--note", Note(r, false)});
          break;
        case 2:
          a.insert(a.end(), {"--priority", std::to_string(r.Between(1, 5))});
          break;
        case 3:
          // The switch is chosen from the state before the edit. Drawn twice in one edit it asks
          // for the same thing twice, so the two do not cancel out.
          a.push_back(v.common.find("completed=1") != std::string::npos ? "--not-completed" : "--completed");
          break;
        case 4:
          a.insert(a.end(), {"--due", r.Chance(0.15) ? std::string("none") : HhDay(TaskDay(r, true))});
          break;
        case 5:
          a.push_back(v.common.find("private=1") != std::string::npos ? "--public" : "--private");
          break;
        default:
          a.insert(a.end(), {"--category", r.Pick(kCategories)});
      }
      continue;
    }
    // Date, times and repeat are changed only on a plain one-day appointment. For the others the
    // draw stops at case 4, so their shape stays as it is and only text, privacy, category and
    // alarm change.
    const bool simple = !v.multiDay && v.repeat.empty();
    switch (r.Below(simple ? 9 : 5)) {
      case 0:
        a.insert(a.end(), {"--description", Description(r, n)});
        break;
      case 1:
        a.insert(a.end(), {"--note", Note(r, false)});
        break;
      case 2:
        a.push_back(v.common.find("private=1") != std::string::npos ? "--public" : "--private");
        break;
      case 3:
        a.insert(a.end(), {"--category", "Unfiled"});
        break;
      case 4:
        if (r.Chance(0.3))
          a.push_back("--no-alarm");
        else
          a.insert(a.end(), {"--alarm", r.Pick(std::vector<std::string>{"5m", "1h", "2d"})});
        break;
      case 5:
        a.insert(a.end(), {"--date", HhDay(AppointmentDay(r, true))});
        break;
      case 6: {
        const int start = r.Between(14, 40) * 30;
        a.insert(a.end(),
                 {"--start", HhClock(start), "--end", HhClock(std::min(start + r.Between(0, 6) * 30, 1410))});
        break;
      }
      case 7:
        a.push_back("--untimed");
        break;
      default:
        a.insert(a.end(),
                 {"--repeat", r.Pick(std::vector<std::string>{"weekly", "monthly-date", "yearly-date"})});
    }
  }
  // --untimed and times exclude each other; the last one asked wins.
  const auto lastUntimed = std::find(a.rbegin(), a.rend(), "--untimed");
  const auto lastStart = std::find(a.rbegin(), a.rend(), "--start");
  if (lastUntimed != a.rend() && lastStart != a.rend()) {
    if (lastUntimed < lastStart) {  // --untimed came last: no times
      // Case 6 always adds --start, its time, --end and its time as one run, so each --start found
      // is erased with the three arguments behind it. Adding an option between them would break
      // this.
      for (auto t = std::find(a.begin(), a.end(), "--start"); t != a.end();
           t = std::find(a.begin(), a.end(), "--start"))
        a.erase(t, t + 4);
    } else {
      std::erase(a, std::string("--untimed"));
    }
  }
  if (!UserRun("palmdb", a)) return;
  AfterUserStep(n, true);
}

void Walker::GwEdit(Rng& r, Kind kind) {
  const std::vector<int> c = Candidates(kind, false);
  if (c.empty()) return;
  const int n = r.Pick(c);
  const Version& v = now_.gw[n].front();
  std::vector<std::string> a = {"edit", v.gwId};
  const int changes = r.Between(1, 3);
  for (int i = 0; i < changes; ++i) {
    // An appointment draws from the first five cases and a task from all seven. Cases 3 and 4 mean
    // something different for each kind, and a task's priority comes up under two numbers.
    switch (r.Below(kind == Kind::kTask ? 7 : 5)) {
      case 0:
        a.insert(a.end(), {"--subject", Description(r, n)});
        break;
      case 1:
        a.insert(a.end(), {"--message", Note(r, true)});
        break;
      case 2:
        a.push_back(v.common.find("private=1") != std::string::npos ? "--public" : "--private");
        break;
      case 3:
        if (kind == Kind::kTask) {
          const Day due = TaskDay(r, false);
          a.insert(a.end(), {"--due", GwTime(due, r.Chance(0.5) ? 17 * 60 : 0)});
          // In the remaining draws the due date moves alone and the task keeps the begin it had,
          // which may then lie after the due date.
          if (r.Chance(0.7)) a.insert(a.end(), {"--begin", GwTime(AddDays(due, -r.Between(0, 3)), 9 * 60)});
        } else {
          const auto [begin, end] = GwSpan(r, AppointmentDay(r, false));
          a.insert(a.end(), {"--begin", begin, "--end", end});
        }
        break;
      case 4:
        if (kind == Kind::kAppointment) {
          // Shorten or move within its day: a multi-day item becomes an hour.
          const std::string day = v.text.substr(v.text.find("begin=") + 6, 10);
          // The day is the ten characters that follow "begin=" in the version's text, in the form
          // gwctl takes. The item keeps its first day and runs from 10:00 to 11:00 there, whatever
          // length it had.
          a.insert(a.end(), {"--begin", day + " 10:00", "--end", day + " 11:00"});
        } else {
          a.insert(a.end(), {"--priority", std::to_string(r.Between(1, 5))});
        }
        break;
      case 5:
        a.push_back(v.common.find("completed=1") != std::string::npos ? "--not-completed" : "--completed");
        break;
      default:
        a.insert(a.end(), {"--priority", std::to_string(r.Between(1, 5))});
    }
  }
  if (!UserRun("gwctl", a)) return;
  AfterUserStep(n, false);
}

void Walker::HhDelete(Rng& r) {
  // Both kinds go into one pool, so the kind with more candidates is deleted more often. The
  // chosen version's own kind then says which database the command names.
  std::vector<int> c = Candidates(Kind::kAppointment, true);
  const std::vector<int> t = Candidates(Kind::kTask, true);
  c.insert(c.end(), t.begin(), t.end());
  if (c.empty()) return;
  const int n = r.Pick(c);
  const Version& v = now_.hh[n].front();
  std::vector<std::string> a = {"delete", w_.Handheld(hh_).string(),
                                v.kind == Kind::kTask ? "todo" : "datebook", std::to_string(v.hhId)};
  if (r.Chance(0.35)) a.push_back("--archive");
  if (!UserRun("palmdb", a)) return;
  AfterUserStep(n, true);
}

void Walker::GwDelete(Rng& r) {
  std::vector<int> c = Candidates(Kind::kAppointment, false);
  const std::vector<int> t = Candidates(Kind::kTask, false);
  c.insert(c.end(), t.begin(), t.end());
  if (c.empty()) return;
  const int n = r.Pick(c);
  if (!UserRun("gwctl", {"delete", now_.gw[n].front().gwId})) return;
  AfterUserStep(n, false);
}

void Walker::ChangeSettings(Rng& r) {
  // Sizes and weights pair up by position and must stay the same length. The two largest windows
  // reach beyond 2031 from the walk's date: 11000 days ahead is in 2034 and 25000 days in 2072.
  // Back in time only 25000 days passes 1970, ending in 1935.
  const std::vector<int> sizes = {0, 1, 3, 7, 30, 90, 400, 11000, 25000};
  const std::vector<int> weights = {3, 4, 10, 20, 25, 15, 8, 8, 7};
  switch (r.Weighted({35, 30, 20, 15})) {
    case 0:
      settings_.autoDelete = !settings_.autoDelete;
      break;
    case 1:
      // Settle counts 1002, 1004 and 1005 as the modes that refuse overlapping appointments. Run
      // favours 1001, so much of the rest comes into a walk through this step.
      settings_.conflict = r.Between(1001, 1005);
      break;
    case 2:
      settings_.daysInPast = sizes[static_cast<size_t>(r.Weighted(weights))];
      settings_.daysInFuture = sizes[static_cast<size_t>(r.Weighted(weights))];
      break;
    default:
      settings_.daysInPastTodo = sizes[static_cast<size_t>(r.Weighted(weights))];
      settings_.daysInFutureTodo = sizes[static_cast<size_t>(r.Weighted(weights))];
  }
  // The world's settings and settings_ have to change together: the programs run with the former,
  // while ContextFor gives the latter to the rules. What the desktops saw under the old settings
  // is kept.
  w_.WriteSettings(settings_);
  Log("settings: AutoDelete=" + std::to_string(settings_.autoDelete) + " CONFLICT=" +
      std::to_string(settings_.conflict) + " calendar window -" + std::to_string(settings_.daysInPast) +
      "/+" + std::to_string(settings_.daysInFuture) + " to-do window -" +
      std::to_string(settings_.daysInPastTodo) + "/+" + std::to_string(settings_.daysInFutureTodo));
}

void Walker::NewDesktop(Rng& r) {
  // Desktops are never removed, so counting them gives an unused name.
  const std::string d = "desk" + std::to_string(desktops_.size() + 1);
  desktops_.push_back(d);
  if (r.Chance(0.5)) home_ = d;
  Log("a new, empty desktop folder " + d);
  stepTags_.insert("desktop:new");
  // The new folder gets its first HotSync at once, while seen_ has no entry for it. The rules
  // therefore judge this run without any picture of the past.
  CheckedSync(d, r.Chance(0.8) ? "auto" : TypeChoice(r), {});
}

void Walker::NewHandheld(Rng& r) {
  const std::string h = "hh" + std::to_string(++handhelds_);
  const std::string rom = r.Chance(0.4) ? "1.0" : "3.5";
  Log("a new, empty handheld " + h + " (ROM " + rom + ") replaces " + hh_);
  const RunResult res = w_.InitHandheld(h, "Ann", rom);
  if (res.status != 0) {
    Report("model", "palmdb init failed: " + res.err, {});
    return;
  }
  // The walk moves over only once the new handheld exists. The entities and the desktops' pictures
  // stay, so a desktop may remember items this handheld never held; unsynced_ is what tells the
  // rules that its databases are new.
  hh_ = h;
  freshHh_ = true;
  unsynced_ = {Kind::kAppointment, Kind::kTask};
  now_ = Observe(w_, hh_);
  CheckListing(now_, "after palmdb init");
}

// ---- HotSyncs ----------------------------------------------------------------------

std::string Walker::DeskChoice(Rng& r) {
  // With a single desktop no draw is made. Otherwise a quarter of the calls pick among all
  // desktops, home_ included, and some of those make the picked one the new home.
  if (desktops_.size() == 1 || r.Chance(0.75)) return home_;
  const std::string d = r.Pick(desktops_);
  if (r.Chance(0.3)) home_ = d;
  return d;
}

std::string Walker::TypeChoice(Rng& r) {
  static const std::vector<std::string> types = {"auto", "fast", "slow", "hh-to-pc", "pc-to-hh"};
  return types[static_cast<size_t>(r.Weighted({45, 10, 20, 12, 13}))];
}

// Collects what the rules need to judge one HotSync, and must be called before it. The seen
// pointer leads into seen_ itself, so the context has to be used before that desktop's picture is
// updated. The types auto, fast and slow all count as normal.
Context Walker::ContextFor(const std::string& desktop, const std::string& type) const {
  Context c;
  c.settings = settings_;
  c.now = clock_;
  c.kind = type == "hh-to-pc"   ? SyncKind::kHandheldOverwrites
           : type == "pc-to-hh" ? SyncKind::kDesktopOverwrites
                                : SyncKind::kNormal;
  const auto it = seen_.find(desktop);
  c.seen = it == seen_.end() ? nullptr : &it->second;
  c.fresh = unsynced_;
  return c;
}

// Gathers the spans of both sides in one list, because a conflict may arise between an item on the
// handheld and another in GroupWise. Copies of one entity share a number and never overlap each
// other.
std::set<int> Walker::Overlapping(const Observation& o) const {
  struct Span {
    int n;
    std::time_t s, e;
  };
  std::vector<Span> spans;
  for (const auto* side : {&o.hh, &o.gw})
    for (const auto& [n, vs] : *side)
      for (const Version& v : vs)
        if (v.kind == Kind::kAppointment && !v.marked) {
          spans.push_back({n, v.start, v.end});
          // On the desktop a multi-day item runs from 00:00 of its first day
          // to 23:59 of its last.
          if (v.gwSide && v.multiDay) spans.push_back({n, DayStart(v.start), DayStart(v.end) + 86340});
        }
  std::set<int> out;
  // Spans that merely touch do not overlap: 10:00 to 11:00 and 11:00 to 12:00 pass. Equal starts
  // are tested on their own, since two appointments of no length at 10:00 would slip through the
  // first test.
  for (const Span& a : spans)
    for (const Span& b : spans)
      if (a.n != b.n && ((a.s < b.e && b.s < a.e) || a.s == b.s)) out.insert(a.n);
  return out;
}

// A sorted snapshot of both sides; two equal ones mean that nothing changed. The prefix keeps the
// sides apart, so an item that moved from one to the other shows. Marked versions and strays are
// included. An entity tainted between two snapshots drops out of the second, which Settle takes
// for a change.
std::vector<std::string> Walker::Untainted(const Observation& o) const {
  std::vector<std::string> out;
  for (const auto* side : {&o.hh, &o.gw})
    for (const auto& [n, vs] : *side)
      if (!tainted_.count(n))
        for (const Version& v : vs) out.push_back((side == &o.hh ? "hh " : "gw ") + v.text);
  for (const std::string& x : o.strays) out.push_back("stray " + x);
  std::sort(out.begin(), out.end());
  return out;
}

// What a desktop has seen once a clean HotSync is over. Marked handheld versions are left out, and
// an entity found on neither side gets no entry at all.
std::map<int, Seen> Walker::Picture(const Observation& o) const {
  std::map<int, Seen> p;
  for (const auto& [n, vs] : o.hh) p[n].hh = Live(vs);
  for (const auto& [n, vs] : o.gw) p[n].gw = vs;
  return p;
}

// Describes an entity by what any of its versions shows, on any of the sides and at any of the
// times passed in. A property that was there before a HotSync and is gone after it still yields
// its tag.
std::set<std::string> Walker::EntityTags(int n, const std::vector<const std::vector<Version>*>& sides) const {
  std::set<std::string> t;
  const auto k = entities_.find(n);
  if (k != entities_.end()) t.insert(KindName(k->second));
  for (const auto* side : sides)
    for (const Version& v : *side) {
      if (v.multiDay) t.insert("multi-day");
      if (v.untimed) t.insert("untimed");
      if (!v.repeat.empty() && !v.multiDay) t.insert("repeat");
      if (!v.exceptions.empty()) t.insert("exceptions");
      if (!v.holdable) t.insert("not-holdable");
      if (!v.gwSide && !v.category.empty() && v.category[0] >= '0' && v.category[0] <= '9')
        t.insert("category-lost");
      if (v.common.find("due=none") != std::string::npos) t.insert("no-due");
      if (v.common.find('\n') != std::string::npos) t.insert("multi-line-note");
      if (v.gwSide && v.text.find('\r') != std::string::npos) t.insert("crlf-note");
      // Looks at the last 14 characters, the length of "due=2031-12-31". The size is tested first
      // because a shorter text would make the start position wrap round and compare throw.
      if (v.common.size() >= 14 && v.common.compare(v.common.size() - 14, 14, "due=2031-12-31") == 0)
        t.insert("due-2031-12-31");
      if (!v.sendable) t.insert("not-sendable");
      if (v.common.find("<<~") != std::string::npos) t.insert("marker-note");
      // A plain search for the years in the whole text, whichever field they stand in.
      if (v.common.find("1969-") != std::string::npos || v.common.find("1970-") != std::string::npos ||
          v.common.find("2031-") != std::string::npos || v.common.find("2032-") != std::string::npos ||
          v.common.find("2033-") != std::string::npos)
        t.insert("edge-date");
      if (v.gwSide && v.kind == Kind::kAppointment && !v.multiDay) {
        // Takes what follows the last "; " for the time span and counts its blanks; two or more
        // mean that it runs over midnight. The tag depends on the times standing last in common.
        const std::string span = v.common.substr(v.common.rfind("; ") + 2);
        if (std::count(span.begin(), span.end(), ' ') >= 2) t.insert("over-midnight");
      }
    }
  return t;
}

// Judges one HotSync entity by entity. Expect lists the alternatives for each side from the state
// before, and Fits tests the state after; a mismatch is reported with both states and the
// alternatives.
void Walker::CheckSync(const Observation& before, const Observation& after, const Context& c,
                       const std::vector<std::string>& conduits, const std::string& desktop,
                       const std::string& label, bool failed) {
  const std::set<int> overlapping = Overlapping(before);
  // An empty conduit list means that both conduits ran.
  auto synced = [&](Kind k) {
    if (conduits.empty()) return true;
    return std::find(conduits.begin(), conduits.end(), k == Kind::kTask ? "todo" : "datebook") !=
           conduits.end();
  };
  for (const auto& [n, kind] : entities_) {
    if (tainted_.count(n)) continue;
    const auto& hb = Get(before.hh, n);
    const auto& gb = Get(before.gw, n);
    const auto& ha = Get(after.hh, n);
    const auto& ga = Get(after.gw, n);
    Expectation e;
    if (!synced(kind)) {
      e.rule = "its conduit did not run: unchanged";
      e.hh = {hb};
      e.gw = {gb};
    } else {
      // Stays null both when the desktop has no picture at all and when its picture lacks this
      // entity. Expect can tell the two apart through c.seen.
      const Seen* seen = nullptr;
      if (c.seen) {
        const auto it = c.seen->find(n);
        if (it != c.seen->end()) seen = &it->second;
      }
      e = Expect(hb, gb, seen, c, overlapping.count(n) != 0);
    }
    if (failed) {
      // A HotSync that could not finish may leave either side as it was.
      e.hh.push_back(hb);
      e.gw.push_back(gb);
      if (!Live(hb).empty()) e.hh.push_back(Live(hb));
      e.rule += "; or as it was, since the HotSync failed";
    }
    const bool okH = Fits(e.hh, ha), okG = Fits(e.gw, ga);
    if (okH && okG) continue;
    // The sizes of the smallest and largest alternative serve only to name the failure; that there
    // is one is already settled.
    size_t maxH = 0, maxG = 0, minH = 99, minG = 99;
    for (const auto& a : e.hh) maxH = std::max(maxH, a.size()), minH = std::min(minH, a.size());
    for (const auto& a : e.gw) maxG = std::max(maxG, a.size()), minG = std::min(minG, a.size());
    const bool was = !Live(hb).empty() || !gb.empty();
    const bool gone = Live(ha).empty() && ga.empty();
    // Gone from both sides without a deletion rule comes first, then too many versions, then too
    // few, and the right number with wrong contents is "changed". If the alternatives hold one or
    // two versions, three are "duplicated" and two with a wrong text are "changed". Shrink
    // compares this name, so the order matters there too.
    std::string kindText;
    if (was && gone && !e.mayVanish)
      kindText = "lost";
    else if ((!okH && ha.size() > maxH) || (!okG && ga.size() > maxG))
      kindText = "duplicated";
    else if ((!okH && Live(ha).size() < minH) || (!okG && ga.size() < minG))
      kindText = "lost";
    else
      kindText = "changed";
    std::string what = std::string(KindName(kind)) + " m" + std::to_string(n) + " after " + label + " with " +
                       desktop + " (" + e.rule + ")\n  before: handheld " + List(hb) +
                       "\n          GroupWise " + List(gb) + "\n  after:  handheld " + List(ha) +
                       "\n          GroupWise " + List(ga);
    if (!okH) what += "\n  the handheld should hold" + Alternatives(e.hh);
    if (!okG) what += "\n  GroupWise should hold" + Alternatives(e.gw);
    static const std::vector<Version> none;
    const Seen* s = nullptr;
    if (c.seen && c.seen->count(n)) s = &c.seen->at(n);
    std::set<std::string> tags = EntityTags(n, {&hb, &gb, &ha, &ga, s ? &s->hh : &none, s ? &s->gw : &none});
    if (overlapping.count(n)) tags.insert("overlap");
    if (e.copies) tags.insert("copies");
    // At least one side is wrong at this point, so a good handheld means that GroupWise is the
    // wrong one.
    tags.insert(okH ? "side:groupwise" : okG ? "side:handheld" : "side:both");
    tags.insert("rule:" + e.rule);
    Report(kindText, what, tags, n);
  }
  // Only growth in number counts, so a stray that was there before is not reported again after
  // every HotSync.
  if (!after.strays.empty() && after.strays.size() > before.strays.size())
    Report("stray", "records without an entity appeared:\n  " + after.strays.back(), {});
}

// One HotSync with everything around it: the context and the old state are taken first, then the
// run, the check and last the new picture. It returns whether the HotSync finished, not whether
// the check passed.
bool Walker::CheckedSync(const std::string& desktop, const std::string& type,
                         const std::vector<std::string>& conduits) {
  SyncOptions so;
  so.handheld = hh_;
  so.desktop = desktop;
  so.type = type == "auto" ? "" : type;
  so.conduits = conduits;
  std::string c;
  for (const std::string& x : conduits) c += " " + x;
  Log("hotsync --type " + type + " with " + desktop + (c.empty() ? "" : " of" + c) +
      (freshHh_ ? " (new handheld)" : ""));
  stepTags_.insert("type:" + type);
  if (!seen_.count(desktop)) stepTags_.insert("desktop:new");
  if (freshHh_) stepTags_.insert("handheld:fresh");
  // The tags name the types run with this desktop earlier, so the present type must be added to
  // the set only after this loop.
  for (const std::string& t : typesRun_[desktop]) stepTags_.insert("since:" + t);
  typesRun_[desktop].insert(type);
  const Context ctx = ContextFor(desktop, type);
  const Observation before = now_;
  const RunResult r = w_.HotSync(so);
  ++result_.hotSyncs;
  Observation after = Observe(w_, hh_);
  if (!CheckListing(after, "after a HotSync")) return false;
  const bool ok = Finished(r);
  if (!ok) Report("HotSync failed", "hotsync exited " + std::to_string(r.status) + "\n" + r.out + r.err, {});
  // A failed run is checked too, with the old contents allowed. CheckSync has to come before seen_
  // is touched, as ctx points into it.
  CheckSync(before, after, ctx, conduits, desktop, "a HotSync (" + type + ")", !ok);
  // Only a finished HotSync moves the desktop's picture and the fresh databases on. After a failed
  // one the rules go on measuring changes from the last clean run, while now_ follows the world in
  // either case.
  if (ok) {
    // The desktop's picture of what the conduits that ran carried.
    std::map<int, Seen> picture = Picture(after);
    // Makes an entry even when no entity exists yet, so from here on the desktop counts as having
    // synced.
    auto& seen = seen_[desktop];
    for (const auto& [n, kind] : entities_) {
      if (!conduits.empty() && std::find(conduits.begin(), conduits.end(),
                                         kind == Kind::kTask ? "todo" : "datebook") == conduits.end())
        continue;
      // The calendar's handheld overwriting the desktop reads nothing from
      // GroupWise: the desktop's picture of GroupWise stays what it was. (The
      // to-do conduit reads GroupWise at every HotSync, this one included,
      // and keeps what it read in its mirror.)
      const bool unread = type == "hh-to-pc" && kind == Kind::kAppointment;
      // A copy, because the entry is overwritten just below and its GroupWise half may have to be
      // put back.
      const std::vector<Version> gwBefore = seen.count(n) ? seen[n].gw : std::vector<Version>{};
      if (picture.count(n))
        seen[n] = picture[n];
      else
        seen.erase(n);
      // (What its write-back made in GroupWise the desktop does know.)
      const bool madeHere = Get(before.gw, n).empty() && !Get(after.gw, n).empty();
      // An unread calendar leaves three cases. What the desktop knew of GroupWise before is put
      // back, even for an entity now gone from both sides. What this run made in GroupWise is kept
      // from the new picture. Anything else there is cleared, so the next HotSync still meets it
      // as unseen.
      if (unread && !gwBefore.empty()) seen[n].gw = gwBefore;
      if (unread && gwBefore.empty() && !madeHere && seen.count(n)) seen[n].gw.clear();
      // An entry empty on both sides would say no more than a missing one, so it is dropped.
      if (seen.count(n) && seen[n].hh.empty() && seen[n].gw.empty()) seen.erase(n);
    }
    for (Kind k : {Kind::kAppointment, Kind::kTask})
      if (conduits.empty() || std::find(conduits.begin(), conduits.end(),
                                        k == Kind::kTask ? "todo" : "datebook") != conduits.end())
        unsynced_.erase(k);
    // The handheld counts as fresh until both kinds have synced. After a first HotSync with the
    // datebook conduit alone, the to-do kind is still in unsynced_ and the flag stays set.
    freshHh_ = !unsynced_.empty();
  }
  now_ = std::move(after);
  return ok;
}

void Walker::Sync(Rng& r) {
  const std::string desk = DeskChoice(r);
  const std::string type = TypeChoice(r);
  std::vector<std::string> conduits;
  if (r.Chance(0.1)) conduits = {r.Chance(0.5) ? "datebook" : "todo"};
  CheckedSync(desk, type, conduits);
}

// Picks one way of breaking a HotSync and returns the environment that causes it. The label has
// the form kind:number; Cut reports it whole and makes a tag of the part before the colon.
std::vector<std::string> Walker::FaultEnv(Rng& r, const World& w, std::string* label) {
  const std::string counter = "QUILLET_GW_COUNTER=" + (w.Root() / "gwcount").string();
  switch (r.Weighted({30, 15, 20, 15, 20})) {
    case 0: {
      const std::string n = std::to_string(r.Between(1, 40));
      *label = "hh:" + n;
      return {"QUILLET_HH_FAULT=any:" + n};
    }
    case 1: {
      const std::string n = std::to_string(r.Between(1, 8));
      *label = "file:" + n;
      return {"QUILLET_FILE_FAULT=replace:" + n};
    }
    case 2: {
      const std::string n = std::to_string(r.Between(1, 8));
      *label = "crash:" + n;
      return {"QUILLET_FILE_CRASH=replace:" + n};
    }
    case 3: {
      const std::string n = std::to_string(r.Between(0, 50));
      *label = "gwfail:" + n;
      return {counter, "QUILLET_GW_FAIL_AFTER=" + n};
    }
    default: {
      const std::string n = std::to_string(r.Between(1, 50));
      *label = "gwdie:" + n;
      return {counter, "QUILLET_GW_DIE_AT=" + n};
    }
  }
}

// A HotSync cut in the middle. The same HotSync runs unbroken in a copy of
// the world (and must keep the rules); after the cut every entity on each
// side is as it was or as the unbroken run left it, and clean HotSyncs then
// reach what clean HotSyncs reach after the unbroken run.
void Walker::Cut(Rng& r) {
  const std::string desk = DeskChoice(r);
  const std::string type = r.Chance(0.7) ? "auto" : TypeChoice(r);
  std::string label;
  const std::vector<std::string> env = FaultEnv(r, w_, &label);
  Log("hotsync --type " + type + " with " + desk + " cut at " + label + (freshHh_ ? " (new handheld)" : ""));
  stepTags_.insert("cut:" + label.substr(0, label.find(':')));
  stepTags_.insert("type:" + type);
  if (!seen_.count(desk)) stepTags_.insert("desktop:new");
  if (freshHh_) stepTags_.insert("handheld:fresh");
  for (const std::string& t : typesRun_[desk]) stepTags_.insert("since:" + t);
  typesRun_[desk].insert(type);

  // Walk deletes a directory of this name together with the root after a walk without failure, so
  // the two names must agree.
  const fs::path refRoot = o_.root.string() + "-ref";
  // Copied before the world itself syncs, so that both runs start from the same state.
  World ref = w_.Copy(refRoot);
  SyncOptions so;
  so.handheld = hh_;
  so.desktop = desk;
  so.type = type == "auto" ? "" : type;
  const Context ctx = ContextFor(desk, type);
  const Observation before = now_;

  // The unbroken run.
  const RunResult unbroken = ref.HotSync(so);
  ++result_.hotSyncs;
  const Observation refAfter = Observe(ref, hh_);
  if (!CheckListing(refAfter, "after the unbroken run of a cut HotSync")) return;
  if (!Finished(unbroken))
    Report("HotSync failed",
           "the unbroken run exited " + std::to_string(unbroken.status) + "\n" + unbroken.out + unbroken.err,
           {});
  CheckSync(before, refAfter, ctx, {}, desk, "the unbroken run of a cut HotSync (" + type + ")",
            !Finished(unbroken));
  // Without a sound unbroken run there is nothing to measure the cut one against.
  if (stop_) return;

  // The cut run.
  fs::remove(w_.Root() / "gwcount");
  so.env = env;
  const RunResult cut = w_.HotSync(so);
  ++result_.hotSyncs;
  Observation got = Observe(w_, hh_);
  if (!CheckListing(got, "after a cut HotSync (" + label + ")")) return;
  std::set<int> all;
  // Collected after the unbroken run was checked, so an entity that run has just tainted is left
  // out of the comparison.
  for (const auto& [n, _] : entities_)
    if (!tainted_.count(n)) all.insert(n);
  for (int n : all) {
    for (bool handheld : {true, false}) {
      const auto& b = Get(handheld ? before.hh : before.gw, n);
      const auto& a = Get(handheld ? refAfter.hh : refAfter.gw, n);
      const auto& g = Get(handheld ? got.hh : got.gw, n);
      // Each entity is judged on each side by itself. m3 may already be new while m4 is still old,
      // or the handheld new and GroupWise old. If the fault number lies beyond what the HotSync
      // does, the run simply matches the unbroken one.
      if (Texts(g) == Texts(b) || Texts(g) == Texts(a)) continue;
      Report(g.size() > std::max(a.size(), b.size())   ? "duplicated"
             : g.size() < std::min(a.size(), b.size()) ? "lost"
                                                       : "changed",
             std::string(KindName(entities_[n])) + " m" + std::to_string(n) + ": a HotSync cut at " + label +
                 " (exit " + std::to_string(cut.status) + ") left " +
                 (handheld ? "the handheld" : "GroupWise") +
                 " holding neither the old nor the new contents\n  old:" + List(b) + "\n  new:" + List(a) +
                 "\n  got:" + List(g),
             EntityTags(n, {&b, &a, &g}), n);
    }
  }
  if (stop_) return;

  // Clean HotSyncs after both.
  auto settle = [&](const World& world, Observation& o) {
    for (int i = 0; i < 4; ++i) {
      SyncOptions clean;
      clean.handheld = hh_;
      clean.desktop = desk;
      const RunResult res = world.HotSync(clean);
      ++result_.hotSyncs;
      Observation next = Observe(world, hh_);
      if (!next.error.empty()) return "a listing failed: " + next.error;
      const bool same = Untainted(next) == Untainted(o);
      o = std::move(next);
      if (!Finished(res) && i == 3)
        return "the last clean HotSync exited " + std::to_string(res.status) + "\n" + res.out + res.err;
      if (same && Finished(res)) return std::string();
    }
    return std::string();
  };
  Observation refSettled = refAfter;
  const std::string refProblem = settle(ref, refSettled);
  const std::string problem = settle(w_, got);
  if (!problem.empty()) Report("HotSync failed", "after a HotSync cut at " + label + ": " + problem, {});
  // The end states are comparable only if both worlds got through. Trouble in the copy skips the
  // comparison without a report of its own.
  if (refProblem.empty() && problem.empty()) {
    for (int n : all) {
      for (bool handheld : {true, false}) {
        const auto& want = Get(handheld ? refSettled.hh : refSettled.gw, n);
        const auto& have = Get(handheld ? got.hh : got.gw, n);
        if (Texts(want) == Texts(have)) continue;
        // Where the unbroken run's own HotSyncs doubled the entity (a fault
        // reported on its own), a cut run that did not is no worse.
        if (want.size() > 1 && have.size() < want.size() && !frozen_.count(n)) continue;
        // A deletion the cut undid brings nothing back that was not there:
        // nothing is lost, the user deletes again.
        if (want.empty() && (!Get(before.hh, n).empty() || !Get(before.gw, n).empty())) continue;
        Report(have.size() > want.size()   ? "duplicated"
               : have.size() < want.size() ? "lost"
                                           : "changed",
               std::string(KindName(entities_[n])) + " m" + std::to_string(n) + ": after a HotSync cut at " +
                   label + " and clean HotSyncs, " + (handheld ? "the handheld" : "GroupWise") +
                   " differs from what clean HotSyncs after an unbroken run reach\n  unbroken:" + List(want) +
                   "\n  got:" + List(have),
               EntityTags(n, {&want, &have}), n);
      }
    }
  }
  fs::remove_all(refRoot);
  // The clean HotSyncs ran without a conduit list, so both kinds were carried and the picture can
  // be taken whole. For the same reason no database of this handheld is fresh any longer.
  seen_[desk] = Picture(got);
  freshHh_ = false;
  unsynced_.clear();
  now_ = std::move(got);
}

// Clean HotSyncs until nothing changes any more; then the handheld and
// GroupWise agree on everything in the window, and one more HotSync of any
// type changes nothing.
void Walker::Settle(Rng& r) {
  const std::string desk = home_;
  Log("settle with " + desk);
  stepTags_.insert("settle");
  bool stable = false;
  std::string changes;
  for (int i = 0; i < 5 && !stop_; ++i) {
    // Each round compares snapshots around one HotSync. The state is stable once a HotSync leaves
    // it as it was, so at least one round always runs.
    const std::vector<std::string> before = Untainted(now_);
    // A HotSync that fails has been reported; settling is then not the point.
    if (!CheckedSync(desk, "auto", {})) return;
    const std::vector<std::string> after = Untainted(now_);
    if (before == after) {
      stable = true;
      break;
    }
    // Keeps only the latest round's differences for the report.
    changes.clear();
    for (const std::string& t : before)
      if (std::find(after.begin(), after.end(), t) == after.end()) changes += "\n  gone: " + t;
    for (const std::string& t : after)
      if (std::find(before.begin(), before.end(), t) == before.end()) changes += "\n  new:  " + t;
  }
  if (stop_) return;
  if (!stable) {
    Report("does not settle", "five clean HotSyncs in a row each changed something; the last one:" + changes,
           {});
    return;
  }
  const Context ctx = ContextFor(desk, "auto");
  const std::set<int> overlapping = Overlapping(now_);
  // Under these modes either side's version of an overlapping appointment may be the one kept, so
  // the sides need not agree on it and the comparison below passes it by.
  const bool refusing =
      settings_.conflict == 1002 || settings_.conflict == 1004 || settings_.conflict == 1005;
  for (const auto& [n, kind] : entities_) {
    if (tainted_.count(n)) continue;
    const auto hh = Live(Get(now_.hh, n));
    const auto& gw = Get(now_.gw, n);
    // Stands before the exceptions below, so that an entity outside the window or overlapping
    // another is frozen as well.
    if (hh.size() > 1 || gw.size() > 1) frozen_.insert(n);
    if (refusing && overlapping.count(n)) continue;
    // Agreement is asked only if at least one version exists and every one lies clearly inside the
    // window and can be held and sent. A version on the window's edge takes the entity out of the
    // test, as it may or may not have been carried.
    bool inWindow = !hh.empty() || !gw.empty();
    for (const auto* side : {&hh, &gw})
      for (const Version& v : *side)
        inWindow = inWindow && Classify(v, ctx) == Win::kIn && v.holdable && v.sendable;
    if (!inWindow) continue;
    // Compared across the sides by common. The full text serves for comparing one side with itself
    // at two times.
    std::vector<std::string> a, b;
    for (const Version& v : hh) a.push_back(v.common);
    for (const Version& v : gw) b.push_back(v.common);
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    if (a == b) continue;
    // Named from the handheld's view: one version there against two in GroupWise is "lost", two
    // against one is "duplicated", and equal numbers with different contents are "diverged".
    Report(
        a.size() != b.size() ? (a.size() < b.size() ? "lost" : "duplicated") : "diverged",
        std::string(KindName(kind)) + " m" + std::to_string(n) +
            ": after clean HotSyncs the handheld and GroupWise disagree\n  handheld:" + List(hh) +
            "\n  GroupWise:" + List(gw),
        [&] {
          auto t = EntityTags(n, {&hh, &gw});
          t.insert(a.size() < b.size() ? "side:handheld" : "side:groupwise");
          return t;
        }(),
        n);
  }
  if (stop_) return;
  // Idempotence.
  const std::string type = TypeChoice(r);
  const std::vector<std::string> before = Untainted(now_);
  SyncOptions so;
  so.handheld = hh_;
  so.desktop = desk;
  so.type = type == "auto" ? "" : type;
  Log("hotsync --type " + type + " with " + desk + " with nothing changed");
  typesRun_[desk].insert(type);
  const RunResult res = w_.HotSync(so);
  ++result_.hotSyncs;
  Observation after = Observe(w_, hh_);
  if (!CheckListing(after, "after a HotSync with nothing changed")) return;
  if (!Finished(res))
    Report("HotSync failed", "hotsync exited " + std::to_string(res.status) + "\n" + res.out + res.err, {});
  if (Untainted(after) != before) {
    std::string diff;
    const std::vector<std::string> now = Untainted(after);
    for (const std::string& t : before)
      if (std::find(now.begin(), now.end(), t) == now.end()) diff += "\n  gone: " + t;
    for (const std::string& t : now)
      if (std::find(before.begin(), before.end(), t) == before.end()) diff += "\n  new:  " + t;
    std::set<std::string> tags = {"idempotence", "type:" + type};
    // The difference may span several entities, so the report names none and gathers the tags of
    // all whose texts changed.
    for (const auto& [n, _] : entities_) {
      if (Texts(Get(now_.hh, n)) == Texts(Get(after.hh, n)) &&
          Texts(Get(now_.gw, n)) == Texts(Get(after.gw, n)))
        continue;
      const auto t =
          EntityTags(n, {&Get(now_.hh, n), &Get(now_.gw, n), &Get(after.hh, n), &Get(after.gw, n)});
      tags.insert(t.begin(), t.end());
    }
    Report("not idempotent",
           "a HotSync (" + type + ") after clean HotSyncs with nothing changed changed:" + diff, tags);
  }
  if (Finished(res)) seen_[desk] = Picture(after);
  now_ = std::move(after);
}

// ---- the walk ------------------------------------------------------------------------

void Walker::Step(int i) {
  step_ = i;
  stepTags_.clear();
  // Every step has a generator of its own, made from the seed and the step's number. Leaving out
  // other steps therefore does not shift this step's draws, which is what makes options.only and
  // Shrink work; just the state it meets may differ.
  Rng r(Mix(o_.seed * 0x100000001B3ull + static_cast<std::uint64_t>(i)));
  // The sixteen weights belong to the cases by position, the last one to the default. They add up
  // to 102, so they are not quite percentages: a plain HotSync comes up in 15 of 102 draws.
  switch (r.Weighted({10, 8, 10, 8, 8, 6, 8, 6, 5, 5, 15, 5, 3, 1, 1, 3})) {
    case 0:
      stepTags_.insert("step:hh-add");
      HhAddAppointment(r);
      break;
    case 1:
      stepTags_.insert("step:hh-add");
      HhAddTask(r);
      break;
    case 2:
      stepTags_.insert("step:gw-add");
      GwAddAppointment(r);
      break;
    case 3:
      stepTags_.insert("step:gw-add");
      GwAddTask(r);
      break;
    case 4:
      stepTags_.insert("step:hh-edit");
      HhEdit(r, Kind::kAppointment);
      break;
    case 5:
      stepTags_.insert("step:hh-edit");
      HhEdit(r, Kind::kTask);
      break;
    case 6:
      stepTags_.insert("step:gw-edit");
      GwEdit(r, Kind::kAppointment);
      break;
    case 7:
      stepTags_.insert("step:gw-edit");
      GwEdit(r, Kind::kTask);
      break;
    case 8:
      stepTags_.insert("step:hh-delete");
      HhDelete(r);
      break;
    case 9:
      stepTags_.insert("step:gw-delete");
      GwDelete(r);
      break;
    case 10:
      stepTags_.insert("step:sync");
      Sync(r);
      break;
    case 11:
      stepTags_.insert("step:cut");
      Cut(r);
      break;
    case 12:
      stepTags_.insert("step:settings");
      ChangeSettings(r);
      break;
    case 13:
      stepTags_.insert("step:new-desktop");
      NewDesktop(r);
      break;
    case 14:
      stepTags_.insert("step:new-handheld");
      NewHandheld(r);
      break;
    default:
      stepTags_.insert("step:settle");
      Settle(r);
      break;
  }
  // Counts a step even if it found no candidate and did nothing.
  ++result_.stepsRun;
}

WalkResult Walker::Run() {
  // The world and its first settings come from the seed itself.
  Rng r(Mix(o_.seed));
  settings_.autoDelete = r.Chance(0.5);
  settings_.conflict = r.Chance(0.6) ? 1001 : r.Between(1002, 1005);
  if (r.Chance(0.15)) settings_.daysInPast = settings_.daysInFuture = 25000;
  if (r.Chance(0.15)) settings_.daysInPastTodo = settings_.daysInFutureTodo = 25000;
  w_ = World::Make(o_.root, settings_);
  w_.SetNow(kNow);
  // The rules' clock must show the same moment as the world's, or windows would be judged from
  // another day than the programs use.
  clock_ = *LocalSeconds(kNow);
  const std::string rom = r.Chance(0.3) ? "1.0" : "3.5";
  const RunResult init = w_.InitHandheld(hh_, "Ann", rom);
  if (init.status != 0) {
    Report("model", "palmdb init failed: " + init.err, {});
    return result_;
  }
  now_ = Observe(w_, hh_);
  Log("a new world: AutoDelete=" + std::to_string(settings_.autoDelete) +
      " CONFLICT=" + std::to_string(settings_.conflict) + " calendar window -" +
      std::to_string(settings_.daysInPast) + "/+" + std::to_string(settings_.daysInFuture) +
      " to-do window -" + std::to_string(settings_.daysInPastTodo) + "/+" +
      std::to_string(settings_.daysInFutureTodo) + ", handheld " + hh_ + " (ROM " + rom + ")");
  // A given list replaces the range from 0 to o_.steps entirely; the numbers in it choose what is
  // done, not merely how many steps there are.
  std::vector<int> steps = o_.only;
  if (steps.empty())
    for (int i = 0; i < o_.steps; ++i) steps.push_back(i);
  for (int i : steps) {
    if (stop_) break;
    Step(i);
  }
  if (!stop_) {
    // The closing settle is numbered one past the last step: after steps 0 to 39 it is step 40.
    // Its generator comes from a fixed number instead, so it draws the same whichever steps were
    // kept.
    step_ = steps.empty() ? 0 : steps.back() + 1;
    stepTags_ = {"step:final"};
    Rng last(Mix(o_.seed * 0x100000001B3ull + 0xFFFFFFull));
    Settle(last);
  }
  return result_;
}

}  // namespace

// The first violation that is not known, or nullptr for a walk that passed. The pointer leads into
// violations and is valid only as long as this result is.
const Violation* WalkResult::Failure() const {
  for (const Violation& v : violations)
    if (v.known.empty()) return &v;
  return nullptr;
}

WalkResult Walk(const WalkOptions& options) {
  Walker w(options);
  WalkResult r = w.Run();
  // After a failure the directories stay behind for inspection, and setting QUILLET_KEEP_TEST_DIRS
  // keeps them after a passing walk too. Removal goes through an error code, so a file that cannot
  // be deleted does not throw.
  if (!r.Failure() && !std::getenv("QUILLET_KEEP_TEST_DIRS")) {
    std::error_code ec;
    fs::remove_all(options.root, ec);
    fs::remove_all(options.root.string() + "-ref", ec);
  }
  return r;
}

// Looks for a shorter list of steps that still fails in the same way, spending at most budget
// walks. The result is the shortest list found, not necessarily the shortest there is.
std::vector<int> Shrink(const WalkOptions& options, const Violation& failure, int budget) {
  std::vector<int> steps = options.only;
  // A failure in the closing settle carries a number past the last real step, so the second bound
  // keeps that number out of the list.
  if (steps.empty())
    for (int i = 0; i <= failure.step && i < options.steps; ++i) steps.push_back(i);
  steps.erase(std::remove_if(steps.begin(), steps.end(), [&](int s) { return s > failure.step; }),
              steps.end());
  // A shorter list counts only if its first failure has the same kind and concerns tasks, or not,
  // as the original did. Otherwise shrinking could drift off to a different failure.
  const std::string kind = failure.kind;
  const bool task = failure.Has("task");
  auto fails = [&](const std::vector<int>& only) {
    // Once the budget is spent every candidate is said not to fail, so no untested list is ever
    // adopted.
    if (budget-- <= 0) return false;
    WalkOptions o = options;
    o.only = only;
    o.verbose = false;
    const WalkResult r = Walk(o);
    const Violation* f = r.Failure();
    return f && f->kind == kind && f->Has("task") == task;
  };
  // Delta debugging: drop ever smaller chunks while the failure remains.
  size_t chunk = std::max<size_t>(1, steps.size() / 2);
  while (budget > 0 && !steps.empty()) {
    bool dropped = false;
    for (size_t at = 0; at < steps.size() && budget > 0;) {
      std::vector<int> fewer = steps;
      fewer.erase(fewer.begin() + static_cast<long>(at),
                  fewer.begin() + static_cast<long>(std::min(steps.size(), at + chunk)));
      // An empty list must never be tried, because Run takes it to mean all steps and would walk
      // the full length.
      if (!fewer.empty() && fails(fewer)) {
        // The position stays where it is: the steps behind the dropped chunk have moved up to it.
        // From {0, 1, 2, 3}, where only 3 matters, chunks of two leave {2, 3}, and chunks of one
        // then leave {3}.
        steps = fewer;
        dropped = true;
      } else {
        at += chunk;
      }
    }
    // Ends once a full pass of single steps drops nothing. The chunk is halved only after a pass
    // without success; after a success the same size is tried again on the shorter list.
    if (chunk == 1 && !dropped) break;
    if (!dropped) chunk = std::max<size_t>(1, chunk / 2);
  }
  return steps;
}

// Writes "7/40" for seed 7 with 40 steps and "7/3,5,9" for chosen steps. A single step gets a
// trailing comma, "7/3,", since ParseReplay would read "7/3" as a walk of three steps.
std::string ReplayText(std::uint64_t seed, int steps, const std::vector<int>& only) {
  std::string s = std::to_string(seed) + "/";
  if (only.empty()) return s + std::to_string(steps);
  for (size_t i = 0; i < only.size(); ++i) s += (i ? "," : "") + std::to_string(only[i]);
  return only.size() == 1 ? s + "," : s;
}

// The inverse of ReplayText, with a comma deciding which form it is. It returns false without a
// slash, for a step count that is not positive and for a list without numbers.
bool ParseReplay(const std::string& text, std::uint64_t& seed, int& steps, std::vector<int>& only) {
  const size_t slash = text.find('/');
  if (slash == std::string::npos) return false;
  seed = std::strtoull(text.substr(0, slash).c_str(), nullptr, 10);
  const std::string rest = text.substr(slash + 1);
  only.clear();
  if (rest.find(',') == std::string::npos) {
    steps = std::atoi(rest.c_str());
    return steps > 0;
  }
  std::stringstream in(rest);
  // Empty items are skipped, so the trailing comma of "7/3," adds nothing and the list is just
  // step 3.
  for (std::string item; std::getline(in, item, ',');)
    if (!item.empty()) only.push_back(std::atoi(item.c_str()));
  // One past the last step listed, so "7/3," gives 4. This counts on the list being in ascending
  // order, as Shrink leaves it when it starts from a full walk.
  steps = only.empty() ? 0 : only.back() + 1;
  return !only.empty();
}

}  // namespace model
