// SyncChoice: how the configuration entry translates between the host's sync
// types and the four choices of the HotSync action dialog.
//
//   sync type -> choice: 0 fast and 1 slow -> 0 synchronize; 2 -> 2 handheld
//                        overwrites desktop; 3 -> 1 desktop overwrites
//                        handheld; anything else (taken unsigned) -> 3 do nothing
//   choice -> sync type: 0 -> 0; 1 -> 3; 2 -> 2; anything else -> 6 do nothing
#pragma once

#include "platform/win/WinDef.h"

namespace tasklink {

enum SyncChoice : int {
  CHOICE_SYNCHRONIZE = 0,
  CHOICE_PC_TO_HH = 1,
  CHOICE_HH_TO_PC = 2,
  CHOICE_DO_NOTHING = 3,
};

constexpr LONG SYNC_TYPE_DO_NOTHING = 6;

constexpr int ChoiceFromSyncType(LONG syncType) {
  switch (static_cast<ULONG>(syncType)) {
    case 0:
    case 1: return CHOICE_SYNCHRONIZE;
    case 2: return CHOICE_HH_TO_PC;
    case 3: return CHOICE_PC_TO_HH;
    default: return CHOICE_DO_NOTHING;
  }
}

constexpr LONG SyncTypeFromChoice(int choice) {
  switch (choice) {
    case CHOICE_SYNCHRONIZE: return 0;
    case CHOICE_PC_TO_HH: return 3;
    case CHOICE_HH_TO_PC: return 2;
    default: return SYNC_TYPE_DO_NOTHING;
  }
}

}  // namespace tasklink
