// Rules: what one clean HotSync may leave of an entity on the handheld and
// in GroupWise, given what both held before it and what the desktop it ran
// against saw at its own last clean HotSync.
//
// The rules are the system's sound behaviour, seen from its user: a change
// made on one side since that desktop's last HotSync reaches the other side;
// a change made on both sides keeps both versions on both sides; a deletion
// on one side deletes on the other (from GroupWise only with AutoDelete on)
// unless the other side changed the item, which then survives everywhere;
// what lies outside the window is not carried, and what lies on its edges
// may or may not be; a conflict mode that refuses overlapping appointments
// may keep either side's version; "the handheld overwrites the desktop"
// keeps what the handheld holds and may delete from GroupWise (AutoDelete)
// what it no longer holds; "the desktop overwrites the handheld" drops the
// handheld's changes. A side may hold an entity in one of the listed
// alternatives, each an exact set of versions (Observe.h matches them); an
// entity that both sides lose must be one a deletion rule removed.
#pragma once

#include <ctime>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/model/Observe.h"
#include "tests/support/World.h"

namespace model {

enum class SyncKind { kNormal, kHandheldOverwrites, kDesktopOverwrites };

// What a desktop saw of an entity after its last clean HotSync.
struct Seen {
  std::vector<Version> hh, gw;
};

struct Context {
  quillet::testing::Settings settings;
  std::time_t now = 0;
  SyncKind kind = SyncKind::kNormal;
  // The desktop's picture, or nullptr for a desktop that never synced with
  // this handheld (a new desktop folder, or a new handheld).
  const std::map<int, Seen>* seen = nullptr;
  // The kinds whose database the handheld never synced (a new handheld, or
  // one whose HotSyncs so far ran the other conduit only).
  std::set<Kind> fresh;
};

enum class Win { kIn, kOut, kEdge };
Win Classify(const Version& v, const Context& c);

struct Expectation {
  std::vector<std::vector<Version>> hh, gw;  // alternatives
  bool mayVanish = false;                    // a deletion rule may leave it on neither side
  bool copies = false;                       // a conflict rule keeps two versions
  std::string rule;                          // which rule decided, for the report
};

// `overlaps`: the entity is an appointment whose time overlaps another's.
Expectation Expect(const std::vector<Version>& hhBefore, const std::vector<Version>& gwBefore,
                   const Seen* seen, const Context& c, bool overlaps);

// Whether the alternatives hold `got` (same versions, any order).
bool Fits(const std::vector<std::vector<Version>>& alternatives, const std::vector<Version>& got);

}  // namespace model
