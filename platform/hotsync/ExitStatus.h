// ExitStatus: what `hotsync` tells its caller through its exit status.
//
// One set for the whole host, so that every path (a conduit's result, a usage
// error, a lock held by another HotSync) reports through the same values and
// scripts can rely on them:
//   0  every conduit finished cleanly and reached GroupWise where its
//      GroupWise work is on;
//   1  a conduit failed (returned an error, crashed, could not be loaded) or
//      the HotSync could not start;
//   2  the command line was wrong;
//   3  every conduit ran, but with problems: a problem entry in the HotSync
//      log, GroupWise not reached, a write-back command that failed, a
//      record refused;
//   4  refused: another HotSync holds the handheld or the desktop folder.
// When several apply, the most serious wins: 4 and 2 stop the run before any
// conduit, and 1 outranks 3.
#pragma once

namespace quillet::hotsync {

enum class ExitStatus : int {
  kClean = 0,
  kConduitFailed = 1,
  kUsage = 2,
  kProblems = 3,
  kLocked = 4,
};

constexpr int ToInt(ExitStatus s) { return static_cast<int>(s); }

// The more serious of two outcomes of one run (failed > problems > clean).
constexpr ExitStatus Worse(ExitStatus a, ExitStatus b) {
  auto rank = [](ExitStatus s) {
    switch (s) {
      case ExitStatus::kClean: return 0;
      case ExitStatus::kProblems: return 1;
      case ExitStatus::kConduitFailed: return 2;
      case ExitStatus::kUsage: return 3;
      case ExitStatus::kLocked: return 4;
    }
    return 0;
  };
  return rank(a) >= rank(b) ? a : b;
}

}  // namespace quillet::hotsync
