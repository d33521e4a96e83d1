// HotSyncSession: the host's side of the Sync Manager and the HotSync log.
//
// One HotSync at a time per process: OpenSession binds the Sync Manager
// calls (SyncManager.h) to a handheld directory and the log calls
// (HotSyncLog.h) to the user's log file; CloseSession writes every database
// still open back to its .pdb file (atomically) and handheld.ini, then
// unbinds. Databases are also written when a conduit closes them.
//
// After a communication error (the fault switch below) nothing more is
// written to the handheld: what was closed before stays, what was open is
// dropped, as when the cable is pulled mid-HotSync.
//
// Fault switch: QUILLET_HH_FAULT=CALL:N makes the Nth Sync Manager call
// named CALL (e.g. SyncWriteRec), or the Nth call of any name for `any`,
// answer SYNCERR_COMM_LOST, and every later call as well.
//
// Log: each entry is appended to the log file at once, one line each, so a
// crash loses nothing already logged. One HotSync (the sessions sharing one
// SessionCounters) writes its "HotSync started" line once, however many
// conduits run.
#pragma once

#include "platform/win/WinDef.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace quillet::palm {

// Counters that may live in memory shared with child processes, so that a
// HotSync run whose conduits run in separate processes keeps one fault count
// and one lost-cable state across them.
struct SessionCounters {
  std::atomic<std::uint32_t> faultCalls{0};  // calls matching the fault switch so far
  std::atomic<std::uint32_t> commLost{0};    // non-zero once the cable is gone
  std::atomic<std::uint32_t> records{0};     // records read or written in this run
  std::atomic<std::uint32_t> startEntries{0};    // start entries (activity 19) of this HotSync
  std::atomic<std::uint32_t> problemEntries{0};  // message entries (0..17) and "finished with problems" ends
};

struct SessionOptions {
  std::filesystem::path handheldDir;
  std::filesystem::path logFile;  // <desktop>/<user>/HotSync.log; empty: no log
  DWORD pcId = 0;                 // this desktop's id, stored by SyncResetSyncFlags
  SessionCounters* counters = nullptr;           // null: the session keeps its own
  std::function<std::int64_t()> clock;           // Unix seconds; null: the system clock
  std::function<void(std::uint32_t)> onRecord;   // called with the records count after each record call
  const char* faultSwitch = nullptr;             // null: QUILLET_HH_FAULT from the environment
};

// False, with a message, when a session is already open, the handheld
// directory does not exist, its handheld.ini is unreadable or the fault
// switch is malformed.
QUILLET_EXPORT bool OpenSession(const SessionOptions& options, std::string& error);
// Writes back and unbinds; false when a write failed (the session is closed
// anyway, the failed file keeps its previous content).
QUILLET_EXPORT bool CloseSession(std::string& error);
QUILLET_EXPORT bool SessionIsOpen();
// True once a communication error was answered in this session.
QUILLET_EXPORT bool SessionCommLost();
// Messages about damaged or unwritable files met during the session.
QUILLET_EXPORT std::string SessionProblems();

}  // namespace quillet::palm
