// Sweep: one HotSync of both conduits broken at one fault point after
// another, each followed by clean HotSyncs, compared with an unbroken run.
//
// Each run happens in a World (tests/support/World.h). The scenario makes a
// world whose three sides were synced once and then changed (adds,
// edits and deletions on the handheld and in GroupWise, for the Date Book
// and the To Do List). Each fault point runs in a copy of that world.
//
// Contents are compared by their Text() projection (tests/support/
// Projection.h): record and item ids, dirty marks and the GroupWise id a
// task carries in its note are left out, since they legitimately differ from
// run to run.
//
// Fault kinds (the switches the stand-ins read):
//   hh      QUILLET_HH_FAULT=any:N      the Nth Sync Manager call and all later fail
//   file    QUILLET_FILE_FAULT=replace:N the Nth file replace and all later fail
//   crash   QUILLET_FILE_CRASH=replace:N hotsync is killed before the Nth rename
//   gwfail  QUILLET_GW_FAIL_AFTER=N      every GroupWise command after the Nth fails
//   gwdie   QUILLET_GW_DIE_AT=N          the server dies at the Nth command
//   gwlost  QUILLET_GW_DIE_AFTER=N       the server dies after doing the Nth command,
//                                        before its answer (what it did stays)
//   jcrash  QUILLET_FILE_CRASH=append:N  a conduit is killed at its Nth journal append
//   jfull   QUILLET_FILE_FAULT=append:N  the Nth journal append and all later fail (disk full)
// The GroupWise commands are counted over the whole HotSync (QUILLET_GW_COUNTER).
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/support/World.h"

namespace sweep {

namespace fs = std::filesystem;

enum class Fault { kHandheld, kFile, kCrash, kGwFail, kGwDie, kGwLost, kAppendCrash, kAppendFull };
const char* FaultName(Fault f);
std::vector<Fault> AllFaults();

using quillet::testing::RunResult;
using quillet::testing::World;

// One HotSync of both conduits (ok: SyncedOk of World.h).
RunResult HotSync(const World& w, std::vector<std::string> env = {});

// What a world holds, side by side: canonical texts of each record or item,
// with the key (description or subject) each is known by.
struct Entry {
  std::string key, text;
  bool operator<(const Entry& o) const { return text < o.text; }
};
struct Contents {
  std::map<std::string, std::vector<Entry>> sides;  // "hh datebook", "hh todo", "groupwise"
  std::string error;                                // a listing that failed
};
Contents Read(const World& w);

// The differences of `got` from `want`, classified.
struct Verdict {
  std::vector<std::string> lost, duplicated, diverged;
  bool Clean() const { return lost.empty() && duplicated.empty() && diverged.empty(); }
  std::string Describe() const;
};
Verdict Compare(const Contents& want, const Contents& got);

// Builds the changed world in `root` (made fresh). `autoDelete` is the
// settings' AutoDelete. Returns an empty string or what went wrong.
std::string MakeScenario(const fs::path& root, bool autoDelete);

// One fault point's outcome.
struct Point {
  Fault fault;
  long n = 0;
  bool autoDelete = false;
  int faultedStatus = 0;
  Verdict verdict;
  bool unloadable = false;  // the last clean HotSync or a listing failed
  std::string note;  // a clean HotSync that failed, a listing that failed
};

class Sweep {
 public:
  // `work` is a scratch folder; `cleanSyncs` HotSyncs follow each fault.
  Sweep(fs::path work, bool autoDelete, int cleanSyncs = 3);
  // Makes the scenario and the reference; an empty string or what went wrong.
  std::string Prepare();
  // How many points a kind has in this scenario (the count of calls,
  // replaces or commands of an unbroken HotSync).
  long Count(Fault f);
  // Runs one fault point in a fresh copy of the scenario.
  Point Run(Fault f, long n);
  const Contents& Reference() const { return reference_; }

 private:
  std::vector<std::string> FaultEnv(const World& w, Fault f, long n) const;
  fs::path NewRoot();

  fs::path work_;
  bool autoDelete_;
  int cleanSyncs_;
  World scenario_;
  Contents reference_;
  long gwCommands_ = 0;
  std::map<Fault, long> counts_;
  std::atomic<long> next_{0};
};

// Runs `points` on `jobs` threads; `done` is called after each (from the
// worker thread, serialised).
std::vector<Point> RunAll(Sweep& s, const std::vector<std::pair<Fault, long>>& points, int jobs,
                          const std::function<void(const Point&)>& done);

}  // namespace sweep
