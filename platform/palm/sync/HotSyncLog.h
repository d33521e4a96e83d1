// HotSyncLog: the log the user reads after a HotSync.
//
// Entries of the running session are appended to <desktop>/<user>/HotSync.log
// by the host (HotSyncSession.h). Each entry's text is its own line, exactly
// as given. The start entry (activity 19) reads "HotSync started" with the
// date and time; an end entry reads "OK <text>" for 20 and
// "<text>: finished with problems" for 21. Calls with no session do nothing.
#pragma once

#include "platform/win/WinDef.h"

// Activity codes passed with entries.
constexpr int LOG_ACTIVITY_TEXT = -1;          // plain continuation line
constexpr int LOG_ACTIVITY_SYNC_START = 19;
constexpr int LOG_ACTIVITY_SYNC_OK = 20;
constexpr int LOG_ACTIVITY_SYNC_PROBLEMS = 21;
// Message activities 0..17 are passed through unchanged.

// Adds one entry. `timestamp` non-zero prefixes the time of day.
QUILLET_EXPORT LONG LogAddEntry(const char* text, int activity, BOOL timestamp);

// How many message entries (activities 0..17 and -1) the running conduit has
// added since its start entry; 0 tells the conduit its header line is due.
QUILLET_EXPORT WORD LogConduitMessageCount();
