/*
 * Builds the command strings that change or delete one task, each naming it by its message id. The
 * field setters choose a field token and leave the layout to SetText or Flag; ids and free text
 * pass through Quoted, while tokens go in as they are. Nothing is sent here.
 */
#include "tasklink/TaskCommands.h"

#include <cstdio>

#include "LANTRIX32/GWCommand.h"

namespace tasklink {

// Escapes only; the surrounding quotes are the caller's. The copy supplies the terminating zero
// that a string_view need not have.
std::string Quoted(std::string_view text) { return GWEscapeText(std::string(text).c_str()).str(); }

namespace {

std::string Flag(std::string_view id, const char* field, bool yes) {
  return "ItemSetAttribute(\"" + Quoted(id) + "\";" + field + (yes ? ";Yes!)" : ";No!)");
}

std::string SetText(std::string_view id, const char* field, std::string_view text) {
  return "ItemSetText(\"" + Quoted(id) + "\";" + field + ";\"" + Quoted(text) + "\";No!)";
}

std::string Moment(time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  // Five ints of at most 11 characters, ten quotes and four semicolons make 69, so with the
  // closing zero at most 70 bytes are used.
  char text[80];
  std::snprintf(text, sizeof text, "\"%d\";\"%d\";\"%d\";\"%d\";\"%d\"", local.tm_mday, local.tm_mon + 1,
                local.tm_year + 1900, local.tm_min, local.tm_hour);
  return text;
}

}  // namespace

std::string SubjectCommand(std::string_view id, std::string_view description) {
  return SetText(id, "Subject!", description);
}
std::string MessageCommand(std::string_view id, std::string_view text) { return SetText(id, "Message!", text); }
std::string PriorityCommand(std::string_view id, std::string_view priority) {
  return SetText(id, "TaskPriority!", priority);
}
std::string PrivateCommand(std::string_view id, bool isPrivate) { return Flag(id, "Private!", isPrivate); }
std::string CompletedCommand(std::string_view id, bool completed) { return Flag(id, "Completed!", completed); }

std::string DateCommand(std::string_view id, time_t start, time_t due) {
  return "ItemSetDate(\"" + Quoted(id) + "\";" + Moment(start) + ";" + Moment(due) + ")";
}

std::string DeleteCommand(std::string_view id) { return "ItemDelete(\"" + Quoted(id) + "\";No!)"; }

// The 1 goes in without quotes, whereas PriorityCommand sends its value quoted.
std::string PriorityRepairCommand(std::string_view id) {
  return "ItemSetText(\"" + Quoted(id) + "\";TaskPriority!;1;No!)";
}

}  // namespace tasklink
