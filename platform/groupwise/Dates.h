// Dates: the one date form of the GroupWise stand-in, "YYYY/MM/DD HH:MM" in
// local wall-clock time, as items are entered, stored and read back. Stored
// texts compare in time order as plain strings. The date part alone
// ("YYYY/MM/DD") is what the begin-date filter compares.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillet::gw {

struct DateTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0;
};

// A real calendar date and time of day; years 1900-9999.
bool IsValid(const DateTime& d);
// Parses exactly "YYYY/MM/DD HH:MM" (a valid date); nothing else.
std::optional<DateTime> ParseDateTime(std::string_view text);
std::string FormatDateTime(const DateTime& d);
// "YYYY/MM/DD", or empty for an invalid date.
std::string FormatDate(int year, int month, int day);

}  // namespace quillet::gw
