// ConfigureConduit: what the to-do conduit does at the next HotSync, asked
// through the HotSync action dialog.
//
// The dialog is titled with the conduit's name (string 3304 of `module`) and
// starts on the choice of prefs->syncType (SyncChoice.h). On OK the record's
// sync type becomes the chosen one and its preference kind 1 (the standing
// choice, default box ticked) or 2 (the next HotSync only): result 0.
// Cancel, or any other close, leaves the sync type as it was with preference
// kind 0: result -1. Bytes 0..515 of the record are the host's and are not
// touched. A null record is -1.
#pragma once

#include "platform/palm/Conduit.h"
#include "platform/win/WinDef.h"

LONG ConfigureToDoConduit(ConduitPreferences* prefs, HMODULE module);
