// Walk: the randomised model test of the whole system.
//
// A walk is a seeded sequence of steps a user and an unkind world take on
// one world (tests/support/World.h): one GroupWise store, a handheld (which
// a new, empty one may replace) and one or more desktop folders. Steps add,
// edit and delete appointments and tasks on the handheld (palmdb) and in
// GroupWise (gwctl), change the settings, run HotSyncs of every type against
// a desktop (a new, empty one included), and cut HotSyncs in the middle with
// the stand-ins' fault switches. After every step the sides are listed and
// checked:
//   - nothing is lost and nothing doubled, but as the rules of Rules.h say;
//   - a cut HotSync leaves every entity on each side as it was or as an
//     unbroken run leaves it, and the clean HotSyncs after it reach what the
//     unbroken run's clean HotSyncs reach;
//   - at a settle point (and at the end), clean HotSyncs come to rest, the
//     handheld and GroupWise agree on everything in the window, and one more
//     HotSync of any type changes nothing.
//
// Step i draws every choice from its own generator, seeded by the walk's
// seed and i, and resolves it against the world as it then is. So any
// subset of the steps replays on its own: Shrink() drops steps while the
// same violation still shows, and the kept step numbers are the replay.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace model {

struct Violation {
  int step = -1;
  std::string kind;            // lost, duplicated, changed, diverged, HotSync failed, ...
  std::string what;            // the whole report
  std::set<std::string> tags;  // what was involved: entity kind, features, step, settings
  std::string known;           // the finding it was excused as; empty: not excused
  int entity = -1;             // the entity it is about, if one
  bool Has(const std::string& tag) const { return tags.count(tag) != 0; }
};

struct WalkOptions {
  std::uint64_t seed = 1;
  int steps = 40;
  std::vector<int> only;       // run only these step numbers; empty: 0..steps-1
  std::filesystem::path root;  // the world's folder, made fresh
  // The finding a violation is known as (excused, the walk goes on), or "".
  std::function<std::string(const Violation&)> known;
  bool verbose = false;  // print each step as it runs
};

struct WalkResult {
  std::vector<Violation> violations;  // excused ones and the first one that was not
  std::vector<std::string> log;       // one line a step
  int stepsRun = 0, hotSyncs = 0;
  const Violation* Failure() const;  // the violation that stopped the walk, or nullptr
};

WalkResult Walk(const WalkOptions& options);

// The fewest steps (a subset of `options.only`, or of 0..steps-1) that
// still end in a violation of the same kind with the same entity kind;
// at most `budget` walks are tried.
std::vector<int> Shrink(const WalkOptions& options, const Violation& failure, int budget);

// "SEED/STEPS" (steps 0..STEPS-1) or "SEED/i,j,k," (those steps; a comma
// marks a list, so one step is "SEED/i,"): the text MODEL_REPLAY takes.
std::string ReplayText(std::uint64_t seed, int steps, const std::vector<int>& only);
bool ParseReplay(const std::string& text, std::uint64_t& seed, int& steps, std::vector<int>& only);

}  // namespace model
