// GwiseCommands: the small helpers the calendar's GroupWise steps share for
// building token commands, sending them and writing local times.
//
// Command texts are formatted printf-style into a growing text; texts placed
// inside quoted parameters must already be escaped (GWEscapeText). Send
// remembers the text as the step's last command (for the failure traces) and
// answers false when GroupWise failed the command (-10).
#pragma once

#include <cstdarg>
#include <ctime>
#include <string>

#include "LANTRIX32/GWCommand.h"
#include "datelink/GwiseSyncState.h"

inline CString FormatCommand(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
inline CString FormatCommand(const char* fmt, ...) {
  CString text;
  va_list args;
  va_start(args, fmt);
  text.FormatV(fmt, args);
  va_end(args);
  return text;
}

inline bool SendCommand(CGWCommand& command, CGwiseSyncState& state, const CString& text) {
  state.lastCommand = text;
  command.ExecuteCommand(text);
  return command.m_ResultValue != GW_COMMAND_FAILED;
}

// `t` as local time, laid out by strftime's `format`.
inline std::string FormatLocalTime(time_t t, const char* format) {
  std::tm local{};
  localtime_r(&t, &local);
  char buffer[64];
  const std::size_t n = std::strftime(buffer, sizeof buffer, format, &local);
  return std::string(buffer, n);
}
