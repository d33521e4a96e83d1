// Settings: the conduits' reader of the settings file "quillet.ini".
//
// The file lives in the Windows directory and has one section, "GROUPWISE";
// the configurator writes it, the conduits read it once per HotSync and each
// writes one informational key back, "LibVer". File and key names match
// without regard to case, so the configurator's "Conflict" is the conduits'
// "CONFLICT". The reader never fails: a missing file or key gives the
// defaults below, a non-numeric number reads as 0.
//
// The two conduits read the same keys except for their window pair and
// their switch; CGwiseSettingsKind names the one being read:
//   calendar: "DaysInPast", "DaysInFuture", ... , "Calendar"
//   to-do:    "DaysInPastTodo", "DaysInFutureTodo", ... , "Todo"
#pragma once

#include <string>

#include "gwsync/ActionCodes.h"
#include "gwsync/TraceLog.h"
#include "platform/win/WinDef.h"

// What a conduit keeps of the settings file.
struct CGwiseSettings {
  LONG m_DaysInPast = 0;                       // window: days before today
  LONG m_DaysInFuture = 0;                     // window: days after today
  LONG m_AutoAccept = 0;                       // read and logged only
  LONG m_AutoDelete = 0;                       // non-zero: delete in GroupWise what the handheld deleted
  LONG m_LogLevel = CTraceLog::kDefaultLevel;  // trace threshold
  std::string m_GWiseID;                       // the user's GroupWise id, at most kMaxGWiseID characters
  std::string m_Lang;                          // language code, at most kMaxLang characters
  LONG m_Conflict = CONFLICT_ADD;              // conflict mode, passed on as stored
  BOOL m_Selected = FALSE;                     // "Calendar" (or "Todo") is exactly 1

  static constexpr std::size_t kMaxGWiseID = 9;
  static constexpr std::size_t kMaxLang = 9;
};

// Which conduit reads, and how it names itself in "LibVer".
struct CGwiseSettingsKind {
  const char* pastKey;      // "DaysInPast" / "DaysInPastTodo"
  const char* futureKey;    // "DaysInFuture" / "DaysInFutureTodo"
  const char* switchKey;    // "Calendar" / "Todo"
  const char* switchTrace;  // "Calandar Selected" / "Todo Selected"
  const char* libVersion;   // "Lib Version - 1.07" / "Lib Version - 1.05"
};
extern const CGwiseSettingsKind kCalendarSettings;
extern const CGwiseSettingsKind kTodoSettings;

constexpr const char* kSettingsFileName = "quillet.ini";
constexpr const char* kSettingsSection = "GROUPWISE";

// The settings file's path: Windows directory + "\" + "quillet.ini". A
// Windows directory of any length works.
std::string SettingsFilePath();

// "LOGLEVEL" alone (default 1). The monitors use it to filter their start
// line, which is written before the full read.
LONG ReadLogLevelSetting();

// Reads every key of `kind` in its order into `out`, sets log's threshold to
// "LOGLEVEL", writes "LibVer" as "<libVersion> - <buildDate> <buildTime>"
// and traces what it read at level 9. The build stamp defaults to the
// compilation date and time of the caller's file. Always returns 0.
LONG ReadGwiseSettings(const CGwiseSettingsKind& kind, CGwiseSettings& out, CTraceLog& log,
                       const char* buildDate = __DATE__, const char* buildTime = __TIME__);

// What a conduit monitor does first: the log's threshold from "LOGLEVEL"
// alone, so that a level below 0 silences even the start line; the start
// line "GroupWise sync Started..." (kTraceAlways); then ReadGwiseSettings.
void StartGwiseSync(const CGwiseSettingsKind& kind, CGwiseSettings& out, CTraceLog& log,
                    const char* buildDate = __DATE__, const char* buildTime = __TIME__);
