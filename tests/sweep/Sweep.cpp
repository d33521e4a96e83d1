#include "tests/sweep/Sweep.h"

#include <algorithm>
#include <fstream>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "tests/support/TestEnv.h"

namespace sweep {

namespace {

constexpr const char* kNow = "QUILLET_NOW=2003/12/01 14:05";

using Object = std::vector<std::pair<std::string, std::string>>;

// One object a line, as palmdb and gwctl print their --json listings. String
// values are unescaped; others (numbers, null, true, arrays) kept as written.
std::vector<Object> ParseListing(const std::string& json) {
  std::vector<Object> out;
  std::istringstream lines(json);
  for (std::string line; std::getline(lines, line);) {
    size_t i = line.find('{');
    if (i == std::string::npos) continue;
    Object o;
    ++i;
    while (i < line.size()) {
      const size_t k = line.find('"', i);
      if (k == std::string::npos) break;
      const size_t ke = line.find('"', k + 1);
      std::string key = line.substr(k + 1, ke - k - 1);
      i = line.find(':', ke) + 1;
      while (i < line.size() && line[i] == ' ') ++i;
      std::string value;
      if (i < line.size() && line[i] == '"') {
        for (++i; i < line.size() && line[i] != '"'; ++i) {
          if (line[i] == '\\' && i + 1 < line.size()) {
            ++i;
            value += line[i] == 'n' ? '\n' : line[i] == 'r' ? '\r' : line[i] == 't' ? '\t' : line[i];
          } else {
            value += line[i];
          }
        }
        ++i;
      } else {
        int depth = 0;
        bool quoted = false;
        for (; i < line.size(); ++i) {
          const char c = line[i];
          if (quoted) {
            if (c == '\\') ++i;
            else if (c == '"') quoted = false;
          } else if (c == '"') {
            quoted = true;
          } else if (c == '[' || c == '{') {
            ++depth;
          } else if (c == ']' || (c == '}' && depth > 0)) {
            --depth;
          } else if ((c == ',' || c == '}') && depth == 0) {
            break;
          }
          value += c;
        }
      }
      o.emplace_back(std::move(key), std::move(value));
      const size_t next = line.find_first_of(",}", i);
      if (next == std::string::npos || line[next] == '}') break;
      i = next + 1;
    }
    out.push_back(std::move(o));
  }
  return out;
}

std::string Field(const Object& o, const std::string& key) {
  for (const auto& [k, v] : o)
    if (k == key) return v;
  return {};
}

// The GroupWise id a task keeps at the head of its handheld note.
std::string WithoutTaskId(const std::string& note) {
  static const std::regex head(R"(^[0-9A-Fa-f]+\.[0-9A-Fa-f]+<<~\n?)");
  return std::regex_replace(note, head, "", std::regex_constants::format_first_only);
}

std::string Canonical(const Object& o, const std::set<std::string>& skip, bool taskNote) {
  std::string text;
  for (const auto& [k, v] : o) {
    if (skip.count(k)) continue;
    text += k + "=" + (taskNote && k == "note" ? WithoutTaskId(v) : v) + "; ";
  }
  return text;
}

void WriteText(const fs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

std::string ReadText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string Trim(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

}  // namespace

const char* FaultName(Fault f) {
  switch (f) {
    case Fault::kHandheld: return "hh";
    case Fault::kFile: return "file";
    case Fault::kCrash: return "crash";
    case Fault::kGwFail: return "gwfail";
    case Fault::kGwDie: return "gwdie";
  }
  return "?";
}

std::vector<Fault> AllFaults() {
  return {Fault::kHandheld, Fault::kFile, Fault::kCrash, Fault::kGwFail, Fault::kGwDie};
}

std::vector<std::string> World::Env() const {
  const std::string h = (root / "home").string();
  return {"HOME=" + h,
          "XDG_CONFIG_HOME=" + h + "/.config",
          "XDG_DATA_HOME=" + h + "/.local/share",
          "XDG_STATE_HOME=" + h + "/.local/state",
          "QUILLET_WINDIR=" + (root / "windows").string(),
          "QUILLET_DRIVE_C=" + (root / "drive_c").string(),
          "QUILLET_GROUPWISE_STORE=" + (root / "groupwise.db").string(),
          "TZ=Europe/Berlin",
          kNow};
}

Ran Program(const World& w, const std::string& name, std::vector<std::string> args, std::vector<std::string> env) {
  args.insert(args.begin(), quillet::testing::Program(name).string());
  std::vector<std::string> all = w.Env();
  all.insert(all.end(), env.begin(), env.end());
  const quillet::testing::RunResult r = quillet::testing::Run(args, all);
  return {r.status, r.out, r.err};
}

Ran HotSync(const World& w, std::vector<std::string> env) {
  return Program(w, "hotsync", {"--handheld", w.Handheld().string(), "--desktop", w.Desktop().string()},
                 std::move(env));
}

bool SyncedOk(const Ran& r) {
  return r.status == 0 && r.out.find("OK Quillet Date Book") != std::string::npos &&
         r.out.find("OK To Do List") != std::string::npos;
}

Contents Read(const World& w) {
  Contents c;
  const std::set<std::string> hhSkip = {"id", "categoryIndex", "dirty", "busy"};
  for (const char* db : {"datebook", "todo"}) {
    const Ran r = Program(w, "palmdb", {"list", w.Handheld().string(), db, "--json"});
    if (r.status != 0) {
      c.error += std::string("palmdb list ") + db + ": " + r.err;
      continue;
    }
    auto& side = c.sides[std::string("hh ") + db];
    for (const Object& o : ParseListing(r.out))
      side.push_back({Field(o, "description"), Canonical(o, hhSkip, std::string(db) == "todo")});
  }
  const Ran g = Program(w, "gwctl", {"list", "--json"});
  if (g.status != 0) {
    c.error += "gwctl list: " + g.err;
  } else {
    auto& side = c.sides["groupwise"];
    for (const Object& o : ParseListing(g.out)) side.push_back({Field(o, "subject"), Canonical(o, {"id"}, false)});
  }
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

Verdict Compare(const Contents& want, const Contents& got) {
  Verdict v;
  if (!got.error.empty()) v.diverged.push_back("a listing failed: " + got.error);
  std::set<std::string> names;
  for (const auto& [n, _] : want.sides) names.insert(n);
  for (const auto& [n, _] : got.sides) names.insert(n);
  for (const std::string& name : names) {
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
      const int w = wantText[t], g = gotText[t];
      if (w == g) continue;
      const std::string& key = keyOf[t];
      const std::string what = name + ": " + t;
      if (g < w) {
        // Missing in this form: lost when nothing of that name is left.
        if (gotKey[key] < wantKey[key]) v.lost.push_back(what);
        else v.diverged.push_back("missing this form " + what);
      } else if (gotKey[key] > wantKey[key]) {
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
  fs::remove_all(root);
  World w{root};
  for (const char* d : {"home", "windows", "drive_c"}) fs::create_directories(root / d);
  WriteText(
      root / "windows" / "quillet.ini",
      "[GROUPWISE]\nCalendar=1\nTodo=1\nDaysInPast=7\nDaysInFuture=30\nDaysInPastTodo=7\nDaysInFutureTodo=30\n"
      "GWiseID=ann\nCONFLICT=1001\nLOGLEVEL=9\nAutoDelete=" +
          std::string(autoDelete ? "1" : "0") + "\n");
  std::string problems;
  auto run = [&](const std::string& name, std::vector<std::string> args) {
    const Ran r = Program(w, name, std::move(args));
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
    const Ran r = HotSync(w);
    if (!SyncedOk(r)) return "setup HotSync failed: " + r.out + r.err;
  }
  // Now every side changes.
  std::map<std::string, std::string> dbIds, todoIds;
  for (const Object& o : ParseListing(run("palmdb", {"list", hh, "datebook", "--json"})))
    dbIds[Field(o, "description")] = Field(o, "id");
  for (const Object& o : ParseListing(run("palmdb", {"list", hh, "todo", "--json"})))
    todoIds[Field(o, "description")] = Field(o, "id");
  for (const char* need : {"Dentist", "Lunch with Bob", "Review"})
    if (dbIds[need].empty()) return std::string("after setup the handheld lacks ") + need;
  for (const char* need : {"Report", "Milk", "Invoices"})
    if (todoIds[need].empty()) return std::string("after setup the handheld lacks the task ") + need;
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

World Copy(const World& from, const fs::path& to) {
  fs::remove_all(to);
  fs::copy(from.root, to, fs::copy_options::recursive);
  return World{to};
}

Sweep::Sweep(fs::path work, bool autoDelete, int cleanSyncs)
    : work_(std::move(work)), autoDelete_(autoDelete), cleanSyncs_(cleanSyncs) {}

fs::path Sweep::NewRoot() { return work_ / ("run" + std::to_string(next_++)); }

std::string Sweep::Prepare() {
  fs::create_directories(work_);
  scenario_ = World{work_ / "scenario"};
  if (std::string e = MakeScenario(scenario_.root, autoDelete_); !e.empty()) return e;
  const World ref = Copy(scenario_, work_ / "reference");
  const fs::path counter = ref.root / "gwcount";
  for (int i = 0; i < 1 + cleanSyncs_; ++i) {
    const Ran r = HotSync(ref, i == 0 ? std::vector<std::string>{"QUILLET_GW_COUNTER=" + counter.string()}
                                      : std::vector<std::string>{});
    if (!SyncedOk(r)) return "reference HotSync failed: " + r.out + r.err;
  }
  gwCommands_ = std::atol(ReadText(counter).c_str());
  reference_ = Read(ref);
  if (!reference_.error.empty()) return reference_.error;
  fs::remove_all(ref.root);
  return {};
}

std::vector<std::string> Sweep::FaultEnv(const World& w, Fault f, long n) const {
  const std::string N = std::to_string(n);
  const std::string counter = "QUILLET_GW_COUNTER=" + (w.root / "gwcount").string();
  switch (f) {
    case Fault::kHandheld: return {"QUILLET_HH_FAULT=any:" + N};
    case Fault::kFile: return {"QUILLET_FILE_FAULT=replace:" + N};
    case Fault::kCrash: return {"QUILLET_FILE_CRASH=replace:" + N};
    case Fault::kGwFail: return {counter, "QUILLET_GW_FAIL_AFTER=" + N};
    case Fault::kGwDie: return {counter, "QUILLET_GW_DIE_AT=" + N};
  }
  return {};
}

long Sweep::Count(Fault f) {
  if (auto it = counts_.find(f); it != counts_.end()) return it->second;
  long count = 0;
  if (f == Fault::kGwFail || f == Fault::kGwDie) {
    count = gwCommands_;
  } else if (f == Fault::kCrash) {
    count = Count(Fault::kFile);
  } else {
    // A point past the last call or replace leaves the HotSync whole: find
    // the first such by doubling, then halving.
    auto whole = [&](long n) {
      const World w = Copy(scenario_, NewRoot());
      const Ran r = HotSync(w, FaultEnv(w, f, n));
      fs::remove_all(w.root);
      return SyncedOk(r);
    };
    long lo = 0, hi = 1;  // whole(lo) is false (or lo == 0), whole(hi) unknown
    while (!whole(hi) && hi < (1L << 20)) lo = hi, hi *= 2;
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
  const World w = Copy(scenario_, NewRoot());
  const Ran faulted = HotSync(w, FaultEnv(w, f, n));
  p.faultedStatus = faulted.status;
  for (int i = 0; i < cleanSyncs_; ++i) {
    const Ran r = HotSync(w);
    if (i == cleanSyncs_ - 1 && !SyncedOk(r)) p.note = "the last clean HotSync failed: " + Trim(r.out + r.err);
  }
  const Contents got = Read(w);
  p.verdict = Compare(reference_, got);
  p.unloadable = !p.note.empty() || !got.error.empty();
  if (!p.note.empty()) p.verdict.diverged.push_back(p.note);
  if (p.verdict.Clean() && !std::getenv("QUILLET_KEEP_TEST_DIRS")) fs::remove_all(w.root);
  else p.note += (p.note.empty() ? "" : "; ") + std::string("kept in ") + w.root.string();
  return p;
}

std::vector<Point> RunAll(Sweep& s, const std::vector<std::pair<Fault, long>>& points, int jobs,
                          const std::function<void(const Point&)>& done) {
  std::vector<Point> out(points.size());
  std::atomic<size_t> next{0};
  std::mutex mu;
  auto worker = [&] {
    for (size_t i; (i = next++) < points.size();) {
      out[i] = s.Run(points[i].first, points[i].second);
      std::lock_guard lock(mu);
      if (done) done(out[i]);
    }
  };
  std::vector<std::thread> threads;
  for (int j = 0; j < std::max(1, jobs); ++j) threads.emplace_back(worker);
  for (auto& t : threads) t.join();
  return out;
}

}  // namespace sweep
