// TaskCommands: the token-command texts the to-do conduit sends to write a
// task into GroupWise.
//
// Every text placed inside a quoted parameter (message ids, descriptions,
// note texts, priority texts) goes through GWEscapeText, so that a quote in
// it cannot end its parameter or add one. The texts are built as growing
// strings: a long note is sent whole, never cut and never overflowing a
// buffer.
//
// The date command gives two moments broken down in local time, each as day
// of month, month (1-12), four-digit year, minute and hour: first the task's
// start, then its due date. A record due 31 December 2003 written at 14:05
// on 1 December 2003 gives
//   ItemSetDate("id";"1";"12";"2003";"5";"14";"31";"12";"2003";"0";"0")
#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace tasklink {

std::string SubjectCommand(std::string_view id, std::string_view description);
std::string MessageCommand(std::string_view id, std::string_view text);
std::string PriorityCommand(std::string_view id, std::string_view priority);
std::string PrivateCommand(std::string_view id, bool isPrivate);
std::string CompletedCommand(std::string_view id, bool completed);
std::string DateCommand(std::string_view id, time_t start, time_t due);
std::string DeleteCommand(std::string_view id);
// The repair of a priority GroupWise holds and the handheld cannot: 1.
std::string PriorityRepairCommand(std::string_view id);

// A quoted parameter's content.
std::string Quoted(std::string_view text);

}  // namespace tasklink
