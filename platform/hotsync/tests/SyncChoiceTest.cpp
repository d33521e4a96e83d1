/*
 * Checks DecideSync through tables of cases, one call a row. An explicit type wins over the
 * conduit's choice, and a choice wins over the automatic rule, which picks fast only when the
 * handheld last synced with this PC and the data file exists. The first-sync indicator follows
 * from the last PC's id alone, whichever source supplied the type.
 */
#include "platform/hotsync/SyncChoice.h"

#include <gtest/gtest.h>

namespace quillet::hotsync {
namespace {

// With us = 77, a last PC of 0 gives indicator 2, 12 gives 1 and 77 gives 0. The row with last PC
// 12 and choice 3 therefore expects type 3 and still indicator 1.
TEST(SyncChoice, TypeAndFirstSyncIndicator) {
  const DWORD us = 77, other = 12;
  const ConduitChoice standingSlow{1, true}, nextPcToHh{3, false}, nothing{6, true};
  struct Case {
    const char* what;
    std::optional<LONG> type;
    std::optional<ConduitChoice> choice;
    DWORD lastPc;
    bool dataFile;
    LONG wantType, wantFirst;
    bool wantSkip;
  } cases[] = {
      {"never synced", {}, {}, 0, false, 1, 2, false},
      {"never synced, desktop file there", {}, {}, 0, true, 1, 2, false},
      {"synced here, file there", {}, {}, us, true, 0, 0, false},
      {"synced here, file gone", {}, {}, us, false, 1, 0, false},
      {"synced elsewhere", {}, {}, other, true, 1, 1, false},
      {"standing choice beats auto", {}, standingSlow, us, true, 1, 0, false},
      {"next-only choice", {}, nextPcToHh, other, true, 3, 1, false},
      {"do nothing", {}, nothing, us, true, 6, 0, true},
      {"explicit type beats a choice", 2, nothing, us, true, 2, 0, false},
  };
  for (const auto& c : cases) {
    SyncDecision d = DecideSync(c.type, c.choice, c.lastPc, us, c.dataFile);
    EXPECT_EQ(d.syncType, c.wantType) << c.what;
    EXPECT_EQ(d.firstSync, c.wantFirst) << c.what;
    EXPECT_EQ(d.skip, c.wantSkip) << c.what;
  }
}

// Last PC and data file are set so that the automatic type would be fast; the final true argument
// alone turns 0 into 1. A chosen 3 and an explicit 0 stay as they are, and neither counts as
// recovering.
TEST(SyncChoice, UnfinishedLastRunTurnsOnlyAFastSyncSlow) {
  const DWORD us = 77;
  const ConduitChoice standingFast{0, true}, standingPcToHh{3, true};
  struct Case {
    const char* what;
    std::optional<LONG> type;
    std::optional<ConduitChoice> choice;
    LONG wantType;
    bool wantRecovering;
  } cases[] = {
      {"automatic fast", {}, {}, 1, true},
      {"chosen fast", {}, standingFast, 1, true},
      {"chosen overwrite", {}, standingPcToHh, 3, false},
      {"explicit fast", 0, {}, 0, false},
  };
  for (const auto& c : cases) {
    SyncDecision d = DecideSync(c.type, c.choice, us, us, true, true);
    EXPECT_EQ(d.syncType, c.wantType) << c.what;
    EXPECT_EQ(d.recovering, c.wantRecovering) << c.what;
  }
}

}  // namespace
}  // namespace quillet::hotsync
