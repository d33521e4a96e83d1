// SyncChoice: which kind of HotSync a conduit gets, and its first-sync
// indicator, from the handheld's state and the user's choices.
//
// Type: the command line's explicit type wins; else a choice made with
// `hotsync configure` (standing or for the next HotSync only); else fast when
// the handheld last synced with this desktop and the conduit's data file
// exists, slow otherwise. A conduit whose last run did not finish (it failed,
// crashed or lost the cable) gets a slow sync instead of a fast one, chosen
// or automatic: the handheld may then hold changes the desktop file never
// recorded, and only a slow sync compares every record again.
// The first-sync indicator is 2 for a handheld that
// has never synced, 1 when it last synced with another desktop, else 0.
#pragma once

#include "platform/hotsync/UserState.h"

#include <optional>

namespace quillet::hotsync {

struct SyncDecision {
  LONG syncType = 0;
  LONG firstSync = 0;
  bool fromChoice = false;  // a configured choice was used (a next-only one is then spent)
  bool skip = false;        // the choice says do nothing
  bool recovering = false;  // slow because the last run did not finish
};

SyncDecision DecideSync(std::optional<LONG> explicitType, const std::optional<ConduitChoice>& choice,
                        DWORD handheldLastPc, DWORD thisPc, bool dataFileExists,
                        bool lastRunUnfinished = false);

}  // namespace quillet::hotsync
