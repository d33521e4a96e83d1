/*
 * Turns the counters of one synchronization into a single log line. FillServerSummary stores a
 * conduit's counters as the server part of a CSyncSummary, and SummaryLine builds the text from
 * the whole struct. Neither writes to the log or keeps state, so the struct has to be filled
 * before the line is built.
 */
#include "framework/SyncSummary.h"

#include "platform/palm/sync/HotSyncLog.h"

namespace {

std::string Counts(const std::string& side, const CSideCounts& c) {
  return side + " " + std::to_string(c.added) + " added, " + std::to_string(c.changed) + " changed, " +
         std::to_string(c.deleted) + " deleted";
}

}  // namespace

std::string SummaryLine(const CSyncSummary& s) {
  std::string line =
      std::string(LOG_SUMMARY_PREFIX) + Counts("handheld", s.handheld) + "; " + Counts("desktop", s.desktop);
  switch (s.serverState) {
    case CSyncSummary::Server::kNone:
      break;
    case CSyncSummary::Server::kOff:
      line += "; " + s.serverName + " off";
      break;
    case CSyncSummary::Server::kNotRun:
      line += "; " + s.serverName + " not synchronized";
      break;
    case CSyncSummary::Server::kNotReached:
      line += "; " + s.serverName + " not reached";
      break;
    case CSyncSummary::Server::kReached:
      line += "; " + Counts(s.serverName, s.server);
      break;
  }
  // The parts from here on do not look at serverState: when the server was not reached its counts
  // are missing above, but failed changes are still told.
  if (s.serverFailed > 0) line += ", " + std::to_string(s.serverFailed) + " failed";
  if (!s.serverNote.empty()) line += ", " + s.serverNote;
  if (s.serverWaiting > 0) line += ", " + std::to_string(s.serverWaiting) + " waiting (not read completely)";
  if (s.keptOut > 0) line += "; " + std::to_string(s.keptOut) + " kept out by the conflict policy";
  if (s.leftOut > 0) line += "; " + std::to_string(s.leftOut) + " left out (beyond what the handheld holds)";
  return line;
}

void FillServerSummary(CSyncSummary& s, const std::string& name, bool on, bool tried, bool failed,
                       const CSideCounts& attempts, const CSideCounts& failures, LONG held,
                       const std::string& heldNote) {
  s.serverName = name;
  if (!on) {
    s.serverState = CSyncSummary::Server::kOff;
    return;
  }
  if (!tried) {
    s.serverState = CSyncSummary::Server::kNotRun;
    return;
  }
  s.serverState = failed ? CSyncSummary::Server::kNotReached : CSyncSummary::Server::kReached;
  s.server.added = attempts.added - failures.added;
  s.server.changed = attempts.changed - failures.changed;
  // Held deletions are among the attempts, so they come off too: 5 attempted, 1 failed and 2 held
  // leave 2 deleted.
  s.server.deleted = attempts.deleted - failures.deleted - held;
  s.serverFailed = failures.added + failures.changed + failures.deleted;
  s.serverNote = heldNote;
}
