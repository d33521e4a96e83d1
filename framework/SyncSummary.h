// SyncSummary: what one synchronization of a conduit changed on each side,
// told to the user in one HotSync log line right after the conduit's end
// entry ("   Summary: handheld 2 added, 1 changed, 0 deleted; desktop ...;
// GroupWise ...").
//
// The framework counts the handheld side (every record written to or
// deleted from the handheld) and the desktop side as far as the handheld
// changed it (records the passes added, replaced or dropped). A conduit that
// keeps a third side in step (its "server", named by the conduit) adds, in
// CConduitMonitor::CompleteSummary, what it did there and what went wrong.
// A summary with problems (the server not reached, a change it refused, a
// record kept out or left out) ends the conduit's run with the "finished
// with problems" end entry.
#pragma once

#include <string>

#include "platform/win/WinDef.h"

struct CSideCounts {
  LONG added = 0;
  LONG changed = 0;
  LONG deleted = 0;
};

struct CSyncSummary {
  enum class Server {
    kNone,    // the conduit has no third side
    kOff,     // switched off in the settings
    kNotRun,  // on, but the run ended before it got there
    kReached,
    kNotReached,  // it did not answer (or failed a command it needed)
  };

  CSideCounts handheld;
  CSideCounts desktop;
  std::string serverName;  // "GroupWise"
  Server serverState = Server::kNone;
  CSideCounts server;      // changes the server took
  LONG serverFailed = 0;   // changes it was sent and refused
  std::string serverNote;  // added after the server's counts when not empty
  LONG serverWaiting = 0;  // changes held back: the server could not be read whole
  LONG keptOut = 0;        // records a policy of the conduit kept out
  LONG leftOut = 0;        // records one side cannot hold, left out

  bool HasProblems() const {
    return serverState == Server::kNotReached || serverFailed > 0 || serverWaiting > 0 || keptOut > 0 ||
           leftOut > 0;
  }
};

// The summary line, starting with LOG_SUMMARY_PREFIX (HotSyncLog.h).
std::string SummaryLine(const CSyncSummary& summary);

// Fills the server's side of a summary from a conduit's counters: `on` says
// whether its server work is switched on, `tried` whether it ran, `failed`
// whether the server failed it; `attempts` are the changes the conduit set
// out to send, `failures` those whose commands failed, `held` those it kept
// back on purpose (told in `heldNote`).
void FillServerSummary(CSyncSummary& s, const std::string& name, bool on, bool tried, bool failed,
                       const CSideCounts& attempts, const CSideCounts& failures, LONG held,
                       const std::string& heldNote);
