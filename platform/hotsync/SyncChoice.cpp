/*
 * Works purely from its arguments and stores nothing, so removing a used next-only choice is left
 * to the caller.
 */
#include "platform/hotsync/SyncChoice.h"

namespace quillet::hotsync {

SyncDecision DecideSync(std::optional<LONG> explicitType, const std::optional<ConduitChoice>& choice,
                        DWORD handheldLastPc, DWORD thisPc, bool dataFileExists,
                        bool lastRunUnfinished) {
  SyncDecision d;
  // With thisPc 7, a handheldLastPc of 0 gives 2, 5 gives 1 and 7 gives 0.
  d.firstSync = handheldLastPc == 0 ? 2 : handheldLastPc != thisPc ? 1 : 0;
  if (explicitType) {
    d.syncType = *explicitType;
  } else if (choice) {
    d.fromChoice = true;
    d.syncType = choice->syncType;
    d.skip = choice->syncType == 6;
  } else {
    d.syncType = handheldLastPc == thisPc && dataFileExists ? 0 : 1;
  }
  if (!explicitType && d.syncType == 0 && lastRunUnfinished) {
    d.syncType = 1;
    d.recovering = true;
  }
  return d;
}

}  // namespace quillet::hotsync
