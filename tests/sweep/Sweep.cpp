/*
 * Builds a world with changes pending on the handheld and in GroupWise, records what unbroken
 * HotSyncs make of it, then replays it in fresh copies with one fault each and compares the
 * outcome with that reference. Faults reach the HotSync only through environment variables.
 * Prepare must succeed before Count or Run, which copy its scenario and use its command count or
 * reference contents. Count also writes its cache without a lock, so it belongs on one thread
 * before RunAll; Run changes no member but the atomic folder counter.
 */
#include "tests/sweep/Sweep.h"

#include <algorithm>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include "tests/support/Projection.h"

namespace sweep {

namespace {

using quillet::testing::Settings;
using quillet::testing::SyncedOk;

// Strips only line ends, so that an id printed by a tool can be passed on as an argument.
std::string Trim(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

}  // namespace

// SweepTest matches these names in QUILLET_SWEEP_POINTS and QUILLET_SWEEP_KINDS, so they must stay
// distinct and hold no space or colon.
const char* FaultName(Fault f) {
  switch (f) {
    case Fault::kHandheld: return "hh";
    case Fault::kFile: return "file";
    case Fault::kCrash: return "crash";
    case Fault::kGwFail: return "gwfail";
    case Fault::kGwDie: return "gwdie";
    case Fault::kGwLost:
      return "gwlost";
    case Fault::kAppendCrash:
      return "jcrash";
    case Fault::kAppendFull:
      return "jfull";
  }
  return "?";
}

std::vector<Fault> AllFaults() {
  return {Fault::kHandheld, Fault::kFile,   Fault::kCrash,       Fault::kGwFail,
          Fault::kGwDie,    Fault::kGwLost, Fault::kAppendCrash, Fault::kAppendFull};
}

RunResult HotSync(const World& w, std::vector<std::string> env) {
  return w.HotSync({.env = std::move(env)});
}

Contents Read(const World& w) {
  Contents c;
  const auto appointments = w.Appointments();
  const auto tasks = w.Tasks();
  const auto items = w.GroupWise();
  // A failed listing does not stop the read: its message is kept and the other sides are still
  // filled.
  for (const std::string* e : {&appointments.error, &tasks.error, &items.error}) c.error += *e;
  // operator[] creates the side even when nothing is listed, so an empty datebook is still present
  // by name.
  auto& dates = c.sides["hh datebook"];
  for (const auto& a : appointments.records) dates.push_back({a.description, Text(a)});
  auto& todos = c.sides["hh todo"];
  for (const auto& t : tasks.records) todos.push_back({t.description, Text(t)});
  auto& gw = c.sides["groupwise"];
  for (const auto& g : items.records) gw.push_back({g.subject, Text(g)});
  for (auto& [name, side] : c.sides) std::sort(side.begin(), side.end());
  return c;
}

std::string Verdict::Describe() const {
  std::string s;
  for (const auto& x : lost) s += "  lost: " + x + "\n";
  for (const auto& x : duplicated) s += "  duplicated: " + x + "\n";
  for (const auto& x : diverged) s += "  diverged: " + x + "\n";
  return s;
}

// Compares each side as a multiset, counting entries by text and by key. The text counts find a
// difference, the key counts classify it. One Dentist wanted and one found with another time gives
// two diverged lines: the old text is "missing this form", the new one "other form".
Verdict Compare(const Contents& want, const Contents& got) {
  Verdict v;
  // Only got.error is looked at here; Prepare has already refused a reference with an error.
  if (!got.error.empty()) v.diverged.push_back("a listing failed: " + got.error);
  std::set<std::string> names;
  for (const auto& [n, _] : want.sides) names.insert(n);
  for (const auto& [n, _] : got.sides) names.insert(n);
  for (const std::string& name : names) {
    // Stands in for a side that one of the two lacks. It is static and const, so a and b can refer
    // to it without a copy.
    static const std::vector<Entry> none;
    const auto wi = want.sides.find(name), gi = got.sides.find(name);
    const std::vector<Entry>& a = wi == want.sides.end() ? none : wi->second;
    const std::vector<Entry>& b = gi == got.sides.end() ? none : gi->second;
    std::map<std::string, int> wantText, gotText, wantKey, gotKey;
    std::map<std::string, std::string> keyOf;
    for (const Entry& e : a) ++wantText[e.text], ++wantKey[e.key], keyOf[e.text] = e.key;
    for (const Entry& e : b) ++gotText[e.text], ++gotKey[e.key], keyOf[e.text] = e.key;
    std::set<std::string> texts;
    for (const auto& [t, _] : wantText) texts.insert(t);
    for (const auto& [t, _] : gotText) texts.insert(t);
    for (const std::string& t : texts) {
      // operator[] yields 0 for a text that only the other side has.
      const int w = wantText[t], g = gotText[t];
      if (w == g) continue;
      const std::string& key = keyOf[t];
      const std::string what = name + ": " + t;
      if (g < w) {
        // Missing in this form: lost when nothing of that name is left.
        if (gotKey[key] < wantKey[key]) v.lost.push_back(what);
        else v.diverged.push_back("missing this form " + what);
      } else if (gotKey[key] > wantKey[key]) {
        // Wanted once and found twice is a duplicate. A key the reference lacks altogether, such
        // as a deleted record that came back, is a divergence instead.
        if (wantKey[key] > 0) v.duplicated.push_back(what);
        else v.diverged.push_back("not in the reference " + what);
      } else {
        v.diverged.push_back("other form " + what);
      }
    }
  }
  return v;
}

std::string MakeScenario(const fs::path& root, bool autoDelete) {
  const World w = World::Make(root, Settings{.autoDelete = autoDelete ? 1 : 0});
  std::string problems;
  // Collects failures instead of stopping. The tool's name is added even when stderr is empty, so
  // a failing command always leaves problems non-empty.
  auto run = [&](const std::string& name, std::vector<std::string> args) {
    const RunResult r = w.Run(name, std::move(args));
    if (r.status != 0) problems += name + ": " + r.err;
    return Trim(r.out);
  };
  const std::string hh = w.Handheld().string();
  run("palmdb", {"init", hh, "--user", "Ann"});
  run("palmdb", {"add", hh, "datebook", "--date", "2003-12-03", "--start", "09:00", "--end", "10:00",
                 "--description", "Dentist", "--note", "bring card"});
  run("palmdb", {"add", hh, "datebook", "--date", "2003-12-04", "--start", "12:00", "--end", "13:00",
                 "--description", "Lunch with Bob"});
  run("palmdb", {"add", hh, "datebook", "--date", "2003-12-05", "--start", "18:00", "--end", "19:00",
                 "--description", "Gym", "--private"});
  run("palmdb", {"add", hh, "todo", "--description", "Report", "--due", "2003-12-05", "--priority", "2",
                 "--note", "draft"});
  run("palmdb", {"add", hh, "todo", "--description", "Milk", "--priority", "3"});
  run("palmdb", {"add", hh, "todo", "--description", "Passport", "--due", "2003-12-20"});
  // The add command's output is kept as the item's id for the edit and the deletion further down.
  const std::string review = run("gwctl", {"add", "appointment", "--subject", "Review", "--begin",
                                           "2003/12/08 10:00", "--end", "2003/12/08 11:00", "--message", "room 4"});
  const std::string call = run("gwctl", {"add", "appointment", "--subject", "Old call", "--begin",
                                         "2003/12/09 15:00", "--end", "2003/12/09 15:30"});
  run("gwctl", {"add", "appointment", "--subject", "Board", "--begin", "2003/12/10 09:00", "--end",
                "2003/12/10 10:00", "--place", "Hall"});
  const std::string invoices = run("gwctl", {"add", "task", "--subject", "Invoices", "--begin", "2003/12/02 09:00",
                                             "--due", "2003/12/06 17:00", "--priority", "2"});
  const std::string chairs = run("gwctl", {"add", "task", "--subject", "Chairs", "--begin", "2003/12/02 09:00",
                                           "--due", "2003/12/07 17:00"});
  run("gwctl", {"add", "task", "--subject", "Plan", "--begin", "2003/12/03 09:00", "--due", "2003/12/12 17:00",
                "--message", "the plan"});
  if (!problems.empty()) return problems;
  // Two HotSyncs: the first merges both sides, the second brings GroupWise's
  // ids for the handheld's records to the handheld.
  for (int i = 0; i < 2; ++i) {
    const RunResult r = HotSync(w);
    if (!SyncedOk(r)) return "setup HotSync failed: " + r.out + r.err;
  }
  // Now every side changes.
  std::map<std::string, std::string> dbIds, todoIds;
  // The ids are read only after the HotSyncs, keyed by description, which must therefore be unique
  // within each list.
  for (const auto& a : w.Appointments().records) dbIds[a.description] = std::to_string(a.id);
  for (const auto& t : w.Tasks().records) todoIds[t.description] = std::to_string(t.id);
  // Review is not changed by its handheld id; its presence shows that GroupWise's appointments
  // reached the handheld. Invoices does the same for tasks.
  for (const char* need : {"Dentist", "Lunch with Bob", "Review"})
    if (dbIds[need].empty()) return std::string("after setup the handheld lacks ") + need;
  for (const char* need : {"Report", "Milk", "Invoices"})
    if (todoIds[need].empty()) return std::string("after setup the handheld lacks the task ") + need;
  // Each side gets one add, one edit and one deletion per kind, on different records, so no record
  // is changed on both sides. Gym, Board, Passport and Plan stay untouched and must survive as
  // they are.
  run("palmdb", {"add", hh, "datebook", "--date", "2003-12-11", "--start", "14:00", "--end", "15:00",
                 "--description", "Hh new", "--note", "from the handheld"});
  run("palmdb", {"edit", hh, "datebook", dbIds["Dentist"], "--start", "09:30", "--end", "10:30", "--note",
                 "bring card and form"});
  run("palmdb", {"delete", hh, "datebook", dbIds["Lunch with Bob"]});
  run("palmdb", {"add", hh, "todo", "--description", "Hh task", "--due", "2003-12-09", "--priority", "4",
                 "--note", "new on the handheld"});
  run("palmdb", {"edit", hh, "todo", todoIds["Report"], "--priority", "1", "--note", "final"});
  run("palmdb", {"delete", hh, "todo", todoIds["Milk"]});
  run("gwctl", {"add", "appointment", "--subject", "Gw new", "--begin", "2003/12/12 11:00", "--end",
                "2003/12/12 12:00", "--message", "from GroupWise"});
  run("gwctl", {"edit", review, "--message", "room 5"});
  run("gwctl", {"delete", call});
  run("gwctl", {"add", "task", "--subject", "Gw task", "--begin", "2003/12/02 09:00", "--due", "2003/12/10 17:00",
                "--priority", "3"});
  run("gwctl", {"edit", invoices, "--due", "2003/12/08 17:00"});
  run("gwctl", {"delete", chairs});
  return problems;
}

Sweep::Sweep(fs::path work, bool autoDelete, int cleanSyncs)
    : work_(std::move(work)), autoDelete_(autoDelete), cleanSyncs_(cleanSyncs) {}

// The atomic counter gives parallel runs folders of their own: run0, run1 and so on.
fs::path Sweep::NewRoot() { return work_ / ("run" + std::to_string(next_++)); }

std::string Sweep::Prepare() {
  fs::create_directories(work_);
  scenario_ = World{work_ / "scenario"};
  if (std::string e = MakeScenario(scenario_.Root(), autoDelete_); !e.empty()) return e;
  // The reference runs in a copy because a HotSync would use up the pending changes that each
  // later copy of the scenario needs.
  const World ref = scenario_.Copy(work_ / "reference");
  const fs::path counter = ref.Root() / "gwcount";
  // As many HotSyncs as Run makes: one in place of the faulted one, then the clean ones, so four
  // by default. Only the first is counted, since only that one gets a fault.
  for (int i = 0; i < 1 + cleanSyncs_; ++i) {
    const RunResult r = HotSync(ref, i == 0 ? std::vector<std::string>{"QUILLET_GW_COUNTER=" + counter.string()}
                                      : std::vector<std::string>{});
    if (!SyncedOk(r)) return "reference HotSync failed: " + r.out + r.err;
  }
  std::ifstream count(counter);
  // If the counter file cannot be read the count stays 0, and Count then reports no GroupWise
  // points.
  count >> gwCommands_;
  reference_ = Read(ref);
  if (!reference_.error.empty()) return reference_.error;
  fs::remove_all(ref.Root());
  return {};
}

std::vector<std::string> Sweep::FaultEnv(const World& w, Fault f, long n) const {
  const std::string N = std::to_string(n);
  // The counter file lies in the world's own folder, so runs in parallel do not add to each
  // other's count.
  const std::string counter = "QUILLET_GW_COUNTER=" + (w.Root() / "gwcount").string();
  switch (f) {
    case Fault::kHandheld: return {"QUILLET_HH_FAULT=any:" + N};
    case Fault::kFile: return {"QUILLET_FILE_FAULT=replace:" + N};
    case Fault::kCrash: return {"QUILLET_FILE_CRASH=replace:" + N};
    case Fault::kGwFail: return {counter, "QUILLET_GW_FAIL_AFTER=" + N};
    case Fault::kGwDie: return {counter, "QUILLET_GW_DIE_AT=" + N};
    case Fault::kGwLost:
      return {counter, "QUILLET_GW_DIE_AFTER=" + N};
    case Fault::kAppendCrash:
      return {"QUILLET_FILE_CRASH=append:" + N};
    case Fault::kAppendFull:
      return {"QUILLET_FILE_FAULT=append:" + N};
  }
  return {};
}

// Returns the cached count, or finds it and caches it. GroupWise kinds use the count from Prepare;
// the others search with real HotSyncs, which is slow.
long Sweep::Count(Fault f) {
  if (auto it = counts_.find(f); it != counts_.end()) return it->second;
  long count = 0;
  if (f == Fault::kGwFail || f == Fault::kGwDie || f == Fault::kGwLost) {
    count = gwCommands_;
  } else if (f == Fault::kCrash) {
    // Both kinds number the same file replaces, so one search serves both; the two append kinds
    // share theirs likewise.
    count = Count(Fault::kFile);
  } else if (f == Fault::kAppendFull) {
    count = Count(Fault::kAppendCrash);
  } else if (f == Fault::kAppendCrash) {
    // Appends of each conduit's process: a point past the last one kills no
    // conduit.
    auto whole = [&](long n) {
      const World w = scenario_.Copy(NewRoot());
      const RunResult r = HotSync(w, FaultEnv(w, f, n));
      fs::remove_all(w.Root());
      // Looks only for a killed process in the error output, so a HotSync that fails in some other
      // way still counts as whole.
      return r.err.find("signal 9") == std::string::npos;
    };
    // With five points, 1, 2 and 4 break the run and 8 does not, leaving lo=4 and hi=8. Halving
    // tries 6 (whole), then 5 (broken), and ends with lo=5, the count. If point 1 is already
    // whole, lo stays 0.
    long lo = 0, hi = 1;
    while (!whole(hi) && hi < (1L << 20)) lo = hi, hi *= 2;
    while (hi - lo > 1) {
      const long mid = (lo + hi) / 2;
      (whole(mid) ? hi : lo) = mid;
    }
    count = lo;
  } else {
    // A point past the last call or replace leaves the HotSync whole: find
    // the first such by doubling, then halving.
    auto whole = [&](long n) {
      // Each probe needs its own copy, as a HotSync changes the world it runs in.
      const World w = scenario_.Copy(NewRoot());
      const RunResult r = HotSync(w, FaultEnv(w, f, n));
      fs::remove_all(w.Root());
      return SyncedOk(r);
    };
    long lo = 0, hi = 1;  // whole(lo) is false (or lo == 0), whole(hi) unknown
    while (!whole(hi) && hi < (1L << 20)) lo = hi, hi *= 2;
    // Halving relies on every point up to the last one breaking the HotSync and none after it
    // doing so.
    while (hi - lo > 1) {
      const long mid = (lo + hi) / 2;
      (whole(mid) ? hi : lo) = mid;
    }
    count = lo;
  }
  counts_[f] = count;
  return count;
}

Point Sweep::Run(Fault f, long n) {
  Point p{f, n, autoDelete_, 0, {}, false, {}};
  const World w = scenario_.Copy(NewRoot());
  const RunResult faulted = HotSync(w, FaultEnv(w, f, n));
  // Recorded for the report only; a faulted HotSync may fail without counting against the point.
  p.faultedStatus = faulted.status;
  for (int i = 0; i < cleanSyncs_; ++i) {
    const RunResult r = HotSync(w);
    // Earlier clean HotSyncs may still fail while recovering; only the last one has to succeed.
    if (i == cleanSyncs_ - 1 && !SyncedOk(r)) p.note = "the last clean HotSync failed: " + Trim(r.out + r.err);
  }
  const Contents got = Read(w);
  p.verdict = Compare(reference_, got);
  // Must be set before the "kept in" text joins the note, or each kept folder would make its point
  // look unloadable.
  p.unloadable = !p.note.empty() || !got.error.empty();
  if (!p.note.empty()) p.verdict.diverged.push_back(p.note);
  if (p.verdict.Clean() && !std::getenv("QUILLET_KEEP_TEST_DIRS")) fs::remove_all(w.Root());
  else p.note += (p.note.empty() ? "" : "; ") + std::string("kept in ") + w.Root().string();
  return p;
}

std::vector<Point> RunAll(Sweep& s, const std::vector<std::pair<Fault, long>>& points, int jobs,
                          const std::function<void(const Point&)>& done) {
  // Sized up front, so each worker writes its own slot and results keep the order of points,
  // whichever finishes first.
  std::vector<Point> out(points.size());
  std::atomic<size_t> next{0};
  std::mutex mu;
  auto worker = [&] {
    // Fetching and incrementing in one atomic step hands each index to one worker only.
    for (size_t i; (i = next++) < points.size();) {
      out[i] = s.Run(points[i].first, points[i].second);
      // Taken after the run, so HotSyncs overlap and only the callback is serialised.
      std::lock_guard lock(mu);
      if (done) done(out[i]);
    }
  };
  std::vector<std::thread> threads;
  for (int j = 0; j < std::max(1, jobs); ++j) threads.emplace_back(worker);
  // The workers use locals of this function by reference, so all must end before it returns.
  for (auto& t : threads) t.join();
  return out;
}

}  // namespace sweep
