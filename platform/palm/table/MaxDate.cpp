/*
 * Fills a broken-down local time and lets mktime settle daylight saving.
 */
#include "platform/palm/table/MaxDate.h"

time_t maxDate() {
  std::tm tm{};
  tm.tm_year = 2031 - 1900;
  tm.tm_mon = 11;
  tm.tm_mday = 31;
  tm.tm_hour = 23;
  tm.tm_min = 59;
  tm.tm_sec = 59;
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}
