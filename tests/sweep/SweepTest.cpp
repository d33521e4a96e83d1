// The fault-point sweep as a test: the scenario of Sweep.h with AutoDelete
// on and off, broken at a sample of the points of every fault kind (every
// point with QUILLET_SWEEP=all, or the ones QUILLET_SWEEP_POINTS names), each followed by clean HotSyncs that must
// reach the unbroken run's contents on the handheld and in GroupWise with
// every desktop file loading. Any difference fails, unless it lies in one of
// the open findings below, which are reported with their reasons.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>

#include "tests/support/TestEnv.h"
#include "tests/sweep/Sweep.h"

namespace sweep {
namespace {

// Open findings: the points where the conduits' own order of steps still
// loses, duplicates or changes records after a cut, each with its reason.
// A point inside one of these ranges is reported with its reason and does
// not fail the test, so the sweep can run in CI while they are mended; a
// difference at any other point fails, and so does a clean HotSync or a
// listing that fails after a cut (a file that no longer loads) anywhere.
// Narrow a range, or remove it, as soon as its cause is mended.
struct Known {
  Fault fault;
  long from, to;     // points from..to
  int autoDelete;    // -1: either
  bool loses;        // the cut may lose a record (else a loss still fails)
  bool duplicates;   // the cut may duplicate a record (else a duplicate still fails)
  const char* reason;
};
// The first entry that holds a point decides, so the narrow ones come first.
const Known kKnown[] = {
    {Fault::kGwFail, 0, 1L << 20, 1, false, false,
     "with AutoDelete on, a handheld deletion whose GroupWise delete failed is brought back from GroupWise "
     "by the next extraction: the deletion is undone rather than lost, and the item is there to delete "
     "again"},
    {Fault::kGwDie, 1, 1L << 20, 1, false, false,
     "a GroupWise server dying in the write-back: as for a failed command"},
    {Fault::kGwLost, 1, 1L << 20, 1, false, false,
     "a GroupWise server lost after a command in the write-back: as for a failed command"},
    {Fault::kAppendCrash, 1, 1L << 20, 1, false, false,
     "a conduit killed in its write-back before the deletions: a handheld deletion is undone rather than "
     "lost, as for a failed delete command"},
};

const Known* KnownFor(const Point& p) {
  for (const Known& k : kKnown)
    if (k.fault == p.fault && p.n >= k.from && p.n <= k.to && (k.autoDelete < 0 || k.autoDelete == p.autoDelete))
      return &k;
  return nullptr;
}

// QUILLET_SWEEP_POINTS="hh:16 gwdie:40": only these points (to look at one).
std::vector<std::pair<Fault, long>> Chosen() {
  std::vector<std::pair<Fault, long>> out;
  const char* s = std::getenv("QUILLET_SWEEP_POINTS");
  if (!s) return out;
  std::istringstream words(s);
  for (std::string w; words >> w;) {
    const size_t colon = w.find(':');
    if (colon == std::string::npos) continue;
    for (Fault f : AllFaults())
      if (w.compare(0, colon, FaultName(f)) == 0) out.emplace_back(f, std::atol(w.c_str() + colon + 1));
  }
  return out;
}

bool Full() {
  const char* s = std::getenv("QUILLET_SWEEP");
  return s && std::string(s) == "all";
}

int Jobs() {
  if (const char* j = std::getenv("QUILLET_SWEEP_JOBS"); j && std::atoi(j) > 0) return std::atoi(j);
  if (!Full()) return 2;
  return static_cast<int>(std::clamp(std::thread::hardware_concurrency() / 2, 1u, 6u));
}

// The points of one kind: all of them, or about `perKind` spread evenly with
// the first and the last always in.
std::vector<long> Sample(long first, long last, int perKind, long offset) {
  std::vector<long> out;
  if (last < first) return out;
  if (Full() || last - first + 1 <= perKind) {
    for (long n = first; n <= last; ++n) out.push_back(n);
    return out;
  }
  const long stride = (last - first + perKind - 1) / perKind;
  out.push_back(first);
  for (long n = first + 1 + offset % stride; n < last; n += stride) out.push_back(n);
  out.push_back(last);
  return out;
}

class FaultSweep : public quillet::testing::TempDirTest, public ::testing::WithParamInterface<bool> {};

TEST_P(FaultSweep, EveryFaultPointRecovers) {
  const bool autoDelete = GetParam();
  Sweep s(Root() / "sweep", autoDelete);
  const std::string prepared = s.Prepare();
  ASSERT_EQ(prepared, "");

  std::vector<std::pair<Fault, long>> points = Chosen();
  const bool chosen = !points.empty();
  // QUILLET_SWEEP_KINDS="gwlost jcrash": only these kinds.
  const char* kinds = std::getenv("QUILLET_SWEEP_KINDS");
  for (Fault f : AllFaults()) {
    if (chosen) break;
    if (kinds &&
        (" " + std::string(kinds) + " ").find(std::string(" ") + FaultName(f) + " ") == std::string::npos)
      continue;
    // The kinds that break a journal or lose an answer are tried in full by
    // `make sweep`; the recovery tests cover their points that matter.
    const bool fullOnly = f == Fault::kGwLost || f == Fault::kAppendCrash || f == Fault::kAppendFull;
    if (fullOnly && !Full() && !kinds) continue;
    const long count = s.Count(f);
    ASSERT_GT(count, 0) << FaultName(f) << " has no fault points in this scenario";
    // gwfail N: every command after the Nth fails, so 0 .. count-1 cut the run.
    const long first = f == Fault::kGwFail ? 0 : 1, last = f == Fault::kGwFail ? count - 1 : count;
    for (long n : Sample(first, last, f == Fault::kGwFail || f == Fault::kGwDie ? 10 : 8, autoDelete ? 0 : 3))
      points.emplace_back(f, n);
    std::printf("[sweep] AutoDelete=%d %s: %ld points, %s\n", autoDelete, FaultName(f), last - first + 1,
                Full() ? "all tried" : "sampled");
  }

  int lost = 0, duplicated = 0, diverged = 0, known = 0;
  RunAll(s, points, Jobs(), [&](const Point& p) {
    if (p.verdict.Clean()) return;
    // A file that no longer loads after the cut is never excused.
    const Known* k = p.unloadable ? nullptr : KnownFor(p);
    const bool bad = !k || (!p.verdict.lost.empty() && !k->loses) || (!p.verdict.duplicated.empty() && !k->duplicates);
    lost += !p.verdict.lost.empty();
    duplicated += !p.verdict.duplicated.empty();
    diverged += p.verdict.lost.empty() && p.verdict.duplicated.empty();
    known += k != nullptr;
    const std::string what = std::string(FaultName(p.fault)) + ":" + std::to_string(p.n) +
                             " (AutoDelete=" + std::to_string(p.autoDelete) + ", faulted HotSync exit " +
                             std::to_string(p.faultedStatus) + ")";
    if (bad)
      ADD_FAILURE() << what << "\n" << p.verdict.Describe() << p.note;
    else
      std::printf("[sweep] open finding %s: %s\n%s%s%s", what.c_str(), k->reason, p.verdict.Describe().c_str(),
                  p.note.c_str(), p.note.empty() ? "" : "\n");
  });
  std::printf("[sweep] AutoDelete=%d: %zu fault points tried, %d lost, %d duplicated, %d diverged (%d of them open findings)\n",
              autoDelete, points.size(), lost, duplicated, diverged, known);
  std::fflush(stdout);
}

INSTANTIATE_TEST_SUITE_P(AutoDelete, FaultSweep, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "On" : "Off"; });

}  // namespace
}  // namespace sweep
