// TraceLog: the conduits' levelled developer log, "vantrel.log".
//
// One CTraceLog belongs to one conduit monitor. Each Trace call appends one
// entry, "dd/mm/YYYY-HH:MM:SS " + message + "\n", to <directory>vantrel.log,
// where <directory> is the conduit's desktop directory exactly as HotSync
// handed it over (with its trailing separator; nothing is inserted). The file
// is opened, appended to and closed for every entry, so other programs may
// read or append between two entries; it is never truncated. The first entry
// a log writes moves a file past its size limit to "vantrel.log.1"
// (platform/win/LogFile.h), so the log of the running HotSync stays whole.
//
// An entry is written only when its level is at most the threshold (signed
// comparison); the threshold starts at 1 and is set from "LOGLEVEL" by the
// settings reader. A message (Windows-1252, as the conduits hold their
// texts) is written in UTF-8, otherwise as given: line feeds and tabs inside
// it stay, and only its first line carries the time stamp.
//
// Failures (directory missing, file read-only) lose the entry and answer -1;
// they never stop a synchronization. The clock is injectable for tests.
#pragma once

#include <ctime>
#include <functional>
#include <string>
#include <string_view>

#include "platform/win/WinDef.h"

// The levels the conduits trace at ("LOGLEVEL" is the highest one written).
constexpr LONG kTraceAlways = 0;    // the start and the summary of a HotSync
constexpr LONG kTraceDecision = 5;  // what a comparison or the conflict policy decided
constexpr LONG kTraceStep = 9;      // each step in and out, each command and its result
constexpr LONG kTraceHelper = 20;   // the small helpers in and out (the note's parts)
constexpr LONG kTraceData = 30;     // the data a helper saw, and values it could not use

class CTraceLog {
 public:
  static constexpr const char* kFileName = "vantrel.log";
  static constexpr LONG kDefaultLevel = 1;

  using Clock = std::function<std::time_t()>;

  CTraceLog() = default;
  explicit CTraceLog(std::string directory) : m_Directory(std::move(directory)) {}

  void SetDirectory(std::string directory) { m_Directory = std::move(directory); }
  const std::string& Directory() const { return m_Directory; }
  // Full path of the log file: directory text + "vantrel.log".
  std::string Path() const { return m_Directory + kFileName; }

  void SetLevel(LONG level) { m_LogLevel = level; }
  LONG Level() const { return m_LogLevel; }

  // Replaces the wall clock (seconds since 1970); an empty clock restores it.
  void SetClock(Clock clock) { m_Clock = std::move(clock); }

  // Appends one entry when level <= threshold. Returns 0 when the entry was
  // written or filtered out, -1 when the file could not be opened or written.
  LONG Trace(std::string_view message, LONG level) const;

  // The entry as it would be written at time t, line feed included.
  static std::string FormatEntry(std::time_t t, std::string_view message);

 private:
  std::string m_Directory;
  LONG m_LogLevel = kDefaultLevel;
  Clock m_Clock;
  mutable bool m_Rotated = false;
};

// What both conduits trace when a synchronization ends (at kTraceAlways):
// the six counters of what changed on each side.
struct CSyncCounts {
  LONG groupWiseAdded = 0, groupWiseModified = 0, groupWiseDeleted = 0;
  LONG pilotAdded = 0, pilotModified = 0, pilotDeleted = 0;
};
std::string SyncSummaryText(const CSyncCounts& counts);
