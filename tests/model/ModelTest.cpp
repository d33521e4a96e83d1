// The randomised model test (Walk.h) as tests.
//
// ShortRun (in `make test`): a few fixed seeds and every walk that ever
// failed, kept as regression cases. LongRun (`make model`): MODEL_SEEDS
// seeds from MODEL_FIRST_SEED, MODEL_STEPS steps each, MODEL_JOBS at once;
// with MODEL_SHRINK=1 each failing walk is shrunk to the fewest steps that
// still fail. Replay: MODEL_REPLAY="SEED/STEPS" or "SEED/i,j,k," replays one
// walk step by step, printing each step (QUILLET_KEEP_TEST_DIRS=1 keeps its
// world). Every failure prints the replay that shows it.
//
// A violation of a fault that is recorded and not yet mended is excused only
// by an entry of kKnown below, named after its finding; an excused
// violation is reported and the walk goes on. Remove an entry as soon as its
// fault is mended.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/model/Walk.h"
#include "tests/support/TestEnv.h"

namespace model {
namespace {

struct Known {
  const char* finding;  // the section of the findings list
  const char* what;
  std::function<bool(const Violation&)> match;
};

// Whether the rule that judged the violation says `text`.
[[maybe_unused]] bool RuleSays(const Violation& v, const char* text) {
  for (const std::string& t : v.tags)
    if (t.rfind("rule:", 0) == 0 && t.find(text) != std::string::npos) return true;
  return false;
}

// Recorded faults not yet mended, each matched as narrowly as it shows.
const std::vector<Known>& KnownFaults() {
  static const std::vector<Known> known = {};
  return known;
}

std::string KnownAs(const Violation& v) {
  for (const Known& k : KnownFaults())
    if (k.match(v)) return std::string(k.finding) + ": " + k.what;
  return {};
}

// The short run: fixed seeds, and every walk that ever failed.
const std::vector<std::string> kShortRun = {"1/40", "2/40", "3/40", "4/40"};
// Shrunk walks that once failed, each with the finding it showed; once that
// finding is mended its walk must pass without an excuse.
const std::vector<std::string> kRegressions = {
    "1008/8,20,27",                // F1
    "1002/28,34,39",               // F2
    "1006/7,8,9,20",               // F3
    "1000/11,12,13",               // F4
    "1001/25,29",                  // F5
    "1024/9,",                     // F6
    "1009/3,",                     // F8
    "1005/7,",                     // F9
    "1012/22,",                    // F10
    "1013/14,",                    // F10
    "1015/0,2",                    // F11
    "1014/21,28,48,51",            // F12
    "1004/8,25,27,28",             // F13
    "1020/3,4,9,14,16",            // F14
    "1028/3,4,24",                 // F15
    "1014/11,51,55,58",            // F16
    "1027/3,5,9,10",               // F17
    "4/23,25,36",                  // F18
    "1016/39,40,41,43,46",         // F19
    "1016/28,31,40",               // F20
    "1023/2,9,14,18",              // F16, a fast HotSync with a handheld that last synced elsewhere
    "1030/3,6,13,14,16",           // F16, and an item GroupWise deleted and made again
    "1078/2,4,6,24",               // F20, F31: a desktop that last synced before the item existed
    "1012/25,26,39",               // F22
    "1027/69,70,75,76",            // F23
    "1051/7,8,10,12,15",           // F24
    "1052/4,7,15,30,32,35,37,38",  // F25
    "2004/20,21",                  // a CR LF note on a new desktop folder
    "2007/1,3,6,27,34",            // a handheld appointment of whole days reaching GroupWise
    "2009/3,4,6,7,13,14",          // marked changed on the handheld without a change, deleted in GroupWise
    "2015/7,8,11,12",              // both versions kept of an appointment over midnight
    "2021/35,62,63",               // a handheld time change of an appointment over midnight
    "1069/0,",                     // F28, a GroupWise appointment of whole days before 1970
    "1041/17,",                    // F28
    "1009/78,80,83",               // F33, the to-do conduit reads GroupWise when the handheld overwrites
    "1077/10,12,13",               // F34, a HotSync of one conduit leaves the other's database new
    "1030/39,40,42,43,46,48",      // F35, a handheld mark without a change
    "1008/28,29,45,46,48",         // F36, a removed due date coming back meets a handheld change
    "1027/68,74,84",               // F36, GroupWise keeps its due date when the handheld removes it
    "1127/9,22,24",                // F36
    "1018/4,11,12,14,26,32,44",    // F37, a record another desktop wrote to the handheld anew
    "1012/39,43,44,49,51",         // F37, and its item moved out of the window
    "1026/17,20,22,23,34,40",      // F38, the desktop keeps a handheld move out of the window
    "4030/33,42,43,44,50",         // F39, two versions another desktop kept stay two
};

int EnvInt(const char* name, int otherwise) {
  const char* v = std::getenv(name);
  return v && *v ? std::atoi(v) : otherwise;
}

struct Outcome {
  std::string replay;
  WalkResult result;
  std::vector<int> shrunk;
};

Outcome RunOne(const std::string& replay, const std::filesystem::path& root, bool shrink, bool verbose) {
  Outcome out{replay, {}, {}};
  WalkOptions o;
  if (!ParseReplay(replay, o.seed, o.steps, o.only)) {
    out.result.violations.push_back({-1, "model", "cannot read the replay " + replay, {}, {}});
    return out;
  }
  o.root = root;
  o.known = KnownAs;
  // MODEL_NO_EXCUSES=1: no violation is excused, to see which findings still show.
  if (EnvInt("MODEL_NO_EXCUSES", 0)) o.known = nullptr;
  // MODEL_CONTINUE=1: every violation is let through, to see them all.
  if (EnvInt("MODEL_CONTINUE", 0))
    o.known = [](const Violation& v) {
      const std::string k = KnownAs(v);
      return k.empty() ? "not judged yet: " + v.kind : k;
    };
  o.verbose = verbose;
  out.result = Walk(o);
  if (shrink && out.result.Failure())
    out.shrunk = Shrink(o, *out.result.Failure(), EnvInt("MODEL_SHRINK_BUDGET", 150));
  return out;
}

std::string ReplayCommand(const std::string& replay) {
  return "MODEL_REPLAY=" + replay + " build/tests/model_test --gtest_filter=ModelWalk.Replay";
}

// Runs the walks on `jobs` threads; returns the outcomes in order.
std::vector<Outcome> RunAll(const std::vector<std::string>& replays, const std::filesystem::path& work,
                            int jobs, bool shrink) {
  std::vector<Outcome> out(replays.size());
  std::atomic<size_t> next{0};
  std::mutex mu;
  auto worker = [&] {
    for (size_t i; (i = next++) < replays.size();) {
      Outcome o = RunOne(replays[i], work / ("walk" + std::to_string(i)), shrink, false);
      std::lock_guard lock(mu);
      const Violation* f = o.result.Failure();
      if (const char* file = std::getenv("MODEL_TRIAGE")) {
        // Every violation with its replay, for sorting them out by hand.
        if (FILE* t = std::fopen(file, "a")) {
          for (const Violation& v : o.result.violations)
            std::fprintf(t, "=== %s step %d [%s]\n%s\n", replays[i].c_str(), v.step, v.known.c_str(),
                         v.what.c_str());
          std::fclose(t);
        }
      }
      std::printf("[model] %s: %d steps, %d HotSyncs, %zu excused, %s\n", replays[i].c_str(),
                  o.result.stepsRun, o.result.hotSyncs,
                  size_t(std::count_if(o.result.violations.begin(), o.result.violations.end(),
                                       [](const Violation& v) { return !v.known.empty(); })),
                  f ? "FAILED" : "ok");
      std::fflush(stdout);
      out[i] = std::move(o);
    }
  };
  std::vector<std::thread> threads;
  for (int j = 0; j < std::max(1, jobs); ++j) threads.emplace_back(worker);
  for (auto& t : threads) t.join();
  return out;
}

void Summarise(const std::vector<Outcome>& outcomes) {
  long steps = 0, syncs = 0;
  std::map<std::string, int> excused;
  int failed = 0;
  for (const Outcome& o : outcomes) {
    steps += o.result.stepsRun;
    syncs += o.result.hotSyncs;
    for (const Violation& v : o.result.violations)
      if (!v.known.empty()) ++excused[v.known];
    if (const Violation* f = o.result.Failure()) {
      ++failed;
      std::string replay = o.replay;
      if (!o.shrunk.empty()) {
        std::uint64_t seed = 0;
        int n = 0;
        std::vector<int> only;
        ParseReplay(o.replay, seed, n, only);
        replay = ReplayText(seed, n, o.shrunk);
      }
      ADD_FAILURE() << f->what << "\n  replay: " << ReplayCommand(replay) << "\n  steps:\n    " << [&] {
        std::string s;
        for (const std::string& l : o.result.log) s += l + "\n    ";
        return s;
      }();
    }
  }
  std::printf("[model] %zu walks, %ld steps, %ld HotSyncs, %d failed\n", outcomes.size(), steps, syncs,
              failed);
  for (const auto& [k, n] : excused) std::printf("[model]   excused %d x %s\n", n, k.c_str());
  std::fflush(stdout);
}

class ModelWalk : public quillet::testing::TempDirTest {};

TEST_F(ModelWalk, ShortRun) {
  std::vector<std::string> replays = kShortRun;
  replays.insert(replays.end(), kRegressions.begin(), kRegressions.end());
  Summarise(RunAll(replays, Root(), EnvInt("MODEL_JOBS", 2), false));
}

TEST_F(ModelWalk, LongRun) {
  const int seeds = EnvInt("MODEL_SEEDS", 0);
  if (seeds <= 0) GTEST_SKIP() << "MODEL_SEEDS is not set (make model)";
  const int first = EnvInt("MODEL_FIRST_SEED", 1000);
  const int steps = EnvInt("MODEL_STEPS", 100);
  std::vector<std::string> replays;
  for (int s = first; s < first + seeds; ++s)
    replays.push_back(std::to_string(s) + "/" + std::to_string(steps));
  const int jobs =
      EnvInt("MODEL_JOBS", static_cast<int>(std::max(1u, std::thread::hardware_concurrency() / 2)));
  Summarise(RunAll(replays, Root(), jobs, EnvInt("MODEL_SHRINK", 0) != 0));
}

TEST_F(ModelWalk, Replay) {
  const char* replay = std::getenv("MODEL_REPLAY");
  if (!replay || !*replay) GTEST_SKIP() << "MODEL_REPLAY is not set";
  const Outcome o = RunOne(replay, Root() / "replay", EnvInt("MODEL_SHRINK", 0) != 0, true);
  Summarise({o});
}

}  // namespace
}  // namespace model
