// GroupWiseLog: the HotSync log texts both conduits write about their
// GroupWise work.
#pragma once

#include <string>

#include "gwsync/ActionCodes.h"
#include "platform/win/WinDef.h"

inline constexpr const char* kGroupWiseName = "GroupWise";
inline constexpr const char* kGroupWiseNotReachedLine =
    "   - GroupWise could not be reached (or failed a command); it was not brought up to date.";
inline constexpr const char* kWriteBackFailedLine =
    "   - GroupWise refused the following record; it is sent again at the next HotSync:";
inline constexpr const char* kChangesWaitLine =
    "   - GroupWise could not be read completely; the handheld's changes of the items not read are sent at "
    "the next HotSync.";
// A record whose item was not made because the id journal beside the
// desktop file, which must hold the intent first, could not be written (the
// journal and why follow the record).
inline constexpr const char* kNotSentLine =
    "   - The following record was not sent to GroupWise; it is sent again at the next HotSync:";
inline constexpr const char* kDeleteFailedLine =
    "   - GroupWise could not delete the item of the following record:";

// The radio-button name of a conflict mode, as the user chose it.
inline std::string ConflictModeName(LONG mode) {
  switch (mode) {
    case CONFLICT_ADD:
      return "Add";
    case CONFLICT_IGNORE:
      return "Ignore";
    case CONFLICT_NOTIFY:
      return "Notify";
    case CONFLICT_PILOT:
      return "Pilot is Master";
    case CONFLICT_GROUPWISE:
      return "GroupWise is Master";
    default:
      return "none chosen (" + std::to_string(mode) + ")";
  }
}

// The summary's word on handheld deletions the write-back did not send.
inline std::string DeletionsNotSentNote(LONG kept) {
  if (kept <= 0) return {};
  return std::to_string(kept) + (kept == 1 ? " deletion" : " deletions") + " not sent (AutoDelete is off)";
}
