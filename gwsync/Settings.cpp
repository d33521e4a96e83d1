/*
 * Loads one conduit's settings from the profile file and reports them to the log. StartGwiseSync
 * sets the log's level, writes the start line and calls ReadGwiseSettings, which fills the struct
 * key by key, stamps the library version into the file and then traces the values. The two key
 * tables at the top are all that tells a calendar read from a to-do read. The file's path is
 * worked out anew by each reader, so a changed Windows directory is noticed at the next call.
 */
#include "gwsync/Settings.h"

#include <cstdio>
#include <vector>

#include "platform/win/Profile.h"
#include "platform/win/WinDir.h"

const CGwiseSettingsKind kCalendarSettings = {"DaysInPast", "DaysInFuture", "Calendar", "Calandar Selected",
                                              "Lib Version - 1.07"};
const CGwiseSettingsKind kTodoSettings = {"DaysInPastTodo", "DaysInFutureTodo", "Todo", "Todo Selected",
                                          "Lib Version - 1.05"};

namespace {

// The Windows directory, whatever its length: the buffer grows until the
// whole path fits.
std::string WindowsDirectory() {
  std::vector<char> buf(260);
  for (;;) {
    UINT n = GetWindowsDirectory(buf.data(), static_cast<UINT>(buf.size()));
    if (n == 0) return std::string();
    // GetWindowsDirectory answers the length without the terminator when the path fits, but the
    // size needed when it does not. So n < buf.size() means success, and otherwise the next round
    // has room enough.
    if (n < buf.size()) return std::string(buf.data(), n);
    buf.assign(std::size_t(n) + 1, '\0');
  }
}

// A text key, as long as it is stored, cut to `limit` characters.
std::string ReadText(const char* key, const char* def, const std::string& file, std::size_t limit) {
  std::vector<char> buf(256);
  for (;;) {
    DWORD n = GetPrivateProfileString(kSettingsSection, key, def, buf.data(), static_cast<DWORD>(buf.size()),
                                      file.c_str());
    // A cut value is reported as buffer size minus one, so 255 in the first 256 bytes means "try
    // again" with 1024. Growth stops at 1 MiB, where whatever was read is taken, so the loop ends
    // for a value of any length.
    if (n + 2 < buf.size() || buf.size() >= (1u << 20)) {
      std::string value(buf.data(), n);
      if (value.size() > limit) value.resize(limit);
      return value;
    }
    buf.assign(buf.size() * 4, '\0');
  }
}

LONG ReadInt(const char* key, LONG def, const std::string& file) {
  // The profile call returns an unsigned number; the cast brings a stored -1 back as -1, which the
  // signed level comparison in the log depends on.
  return static_cast<LONG>(GetPrivateProfileInt(kSettingsSection, key, def, file.c_str()));
}

std::string Format(const char* fmt, long value) {
  char buf[64];
  std::snprintf(buf, sizeof buf, fmt, value);
  return buf;
}

}  // namespace

std::string SettingsFilePath() { return WindowsDirectory() + "\\" + kSettingsFileName; }

LONG ReadLogLevelSetting() { return ReadInt("LOGLEVEL", CTraceLog::kDefaultLevel, SettingsFilePath()); }

LONG ReadGwiseSettings(const CGwiseSettingsKind& kind, CGwiseSettings& out, CTraceLog& log,
                       const char* buildDate, const char* buildTime) {
  const std::string file = SettingsFilePath();

  out.m_DaysInPast = ReadInt(kind.pastKey, 0, file);
  out.m_DaysInFuture = ReadInt(kind.futureKey, 0, file);
  out.m_AutoAccept = ReadInt("AutoAccept", 0, file);
  out.m_AutoDelete = ReadInt("AutoDelete", 0, file);
  out.m_LogLevel = ReadInt("LOGLEVEL", CTraceLog::kDefaultLevel, file);
  out.m_GWiseID = ReadText("GWiseID", "", file, CGwiseSettings::kMaxGWiseID);
  out.m_Lang = ReadText("LANG", "UK", file, CGwiseSettings::kMaxLang);
  out.m_Conflict = ReadInt("CONFLICT", CONFLICT_ADD, file);
  // Only 1 counts as on: a stored 2 gives FALSE.
  out.m_Selected = ReadInt(kind.switchKey, 0, file) == 1 ? TRUE : FALSE;

  const std::string libVer = std::string(kind.libVersion) + " - " + buildDate + " " + buildTime;
  WritePrivateProfileString(kSettingsSection, "LibVer", libVer.c_str(), file.c_str());

  // The level must be set before the lines below, because they are filtered by the value just
  // read: with LOGLEVEL=9 they appear, with 8 none does.
  log.SetLevel(out.m_LogLevel);
  log.Trace(Format("PastDays = %ld", out.m_DaysInPast), kTraceStep);
  log.Trace(Format("FutureDays = %ld", out.m_DaysInFuture), kTraceStep);
  log.Trace(Format("AutoAccept = %ld", out.m_AutoAccept), kTraceStep);
  log.Trace(Format("AutoDelete = %ld", out.m_AutoDelete), kTraceStep);
  log.Trace(Format("LogLevel = %ld", out.m_LogLevel), kTraceStep);
  log.Trace("GWiseID = " + out.m_GWiseID, kTraceStep);
  log.Trace("Language = " + out.m_Lang, kTraceStep);
  log.Trace(Format("Conflict = %ld", out.m_Conflict), kTraceStep);
  if (out.m_Selected) log.Trace(kind.switchTrace, kTraceStep);
  return 0;
}

void StartGwiseSync(const CGwiseSettingsKind& kind, CGwiseSettings& out, CTraceLog& log,
                    const char* buildDate, const char* buildTime) {
  log.SetLevel(ReadLogLevelSetting());
  log.Trace("GroupWise sync Started...", kTraceAlways);
  ReadGwiseSettings(kind, out, log, buildDate, buildTime);
}
