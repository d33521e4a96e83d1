// HotSyncLog: the log the user reads after a HotSync.
//
// Entries of the running session are appended to <desktop>/<user>/HotSync.log
// by the host (HotSyncSession.h). Each entry's text is its own line, exactly
// as given, converted from the conduits' Windows-1252 to UTF-8 (the file is
// UTF-8, as a Linux user's tools expect). The first start entry (activity 19)
// of a HotSync reads "HotSync started" with the date and time; later ones
// (the next conduits of the same HotSync) add no line. An end entry reads
// "OK <text>" for 20 and "<text>: finished with problems" for 21. Calls with
// no session do nothing.
#pragma once

#include "platform/win/WinDef.h"

// Activity codes passed with entries.
constexpr int LOG_ACTIVITY_TEXT = -1;          // plain continuation line
constexpr int LOG_ACTIVITY_SYNC_START = 19;
constexpr int LOG_ACTIVITY_SYNC_OK = 20;
constexpr int LOG_ACTIVITY_SYNC_PROBLEMS = 21;
// Message activities 0..17 are passed through unchanged.

// The line a conduit adds after its end entry to say what the run changed
// on each side begins with this text (the host reads it back for its own
// summary at the end of the run).
inline constexpr const char* LOG_SUMMARY_PREFIX = "   Summary: ";

// Adds one entry. `timestamp` non-zero prefixes the time of day.
QUILLET_EXPORT LONG LogAddEntry(const char* text, int activity, BOOL timestamp);

// How many message entries (activities 0..17 and -1) the running conduit has
// added since its start entry; 0 tells the conduit its header line is due.
QUILLET_EXPORT WORD LogConduitMessageCount();
