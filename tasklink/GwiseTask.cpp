/*
 * Builds a task's invitee text and group flag, reads priority numbers, and derives day windows
 * around one given time, with no state shared between calls.
 */
#include "tasklink/GwiseTask.h"

#include "platform/win/AsciiText.h"

#include <climits>

void CGwiseTask::SetPeople(std::string_view to, std::string_view userId) {
  m_People = "\nPeople Invited:- \n";
  m_People += to;
  m_Group = !to.empty() && !quillet::win::EqualNoCase(to, userId) ? 1 : 0;
}

namespace tasklink {

long LeadingNumber(std::string_view text) {
  long n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    // Saturates before the multiplication can overflow; once at LONG_MAX, further digits leave it
    // there.
    n = n > (LONG_MAX - 9) / 10 ? LONG_MAX : n * 10 + (c - '0');
  }
  return n;
}

LocalDate LocalDateOf(time_t when) {
  std::tm local{};
  if (localtime_r(&when, &local) == nullptr) return {};
  return {local.tm_mday, local.tm_mon + 1, local.tm_year + 1900};
}

void FilterDates(time_t now, LONG past, LONG future, LocalDate& lower, LocalDate& upper) {
  // Widening before multiplying matters: 25000 days is 2,160,000,000 seconds, more than a signed
  // 32-bit value holds.
  lower = LocalDateOf(now - time_t{past} * 86400);
  upper = LocalDateOf(now + time_t{future} * 86400);
}

void RemovalWindow(time_t now, LONG past, LONG future, time_t& lower, time_t& upper) {
  lower = now - time_t{past} * 86400;
  // The extra 86399 seconds, one short of a day, put this bound later than WriteBackWindow's.
  upper = now + time_t{future} * 86400 + 86399;
}

void WriteBackWindow(time_t now, LONG past, LONG future, time_t& lower, time_t& upper) {
  lower = now - time_t{past} * 86400;
  upper = now + time_t{future} * 86400;
}

}  // namespace tasklink
