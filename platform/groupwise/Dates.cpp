/*
 * Checks dates and converts them to and from fixed-width text such as "2024/03/05 14:30". Zero
 * padding and the order from year to minute make the texts sort by time. Parsing and FormatDate
 * apply the same validity check, while FormatDateTime prints what it is given.
 */
#include "platform/groupwise/Dates.h"

#include <cstdio>

namespace quillet::gw {

namespace {

// The month must be 1 to 12, as it indexes the table; IsValid tests it before calling.
int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Thus 2000 and 2024 are leap years and 1900 is not.
  if (month == 2 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0)) return 29;
  return kDays[month - 1];
}

bool Digits(std::string_view t, size_t pos, size_t n, int* out) {
  int v = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (t[i] < '0' || t[i] > '9') return false;
    v = v * 10 + (t[i] - '0');
  }
  *out = v;
  return true;
}

}  // namespace

bool IsValid(const DateTime& d) {
  return d.year >= 1900 && d.year <= 9999 && d.month >= 1 && d.month <= 12 && d.day >= 1 &&
         d.day <= DaysInMonth(d.year, d.month) && d.hour >= 0 && d.hour <= 23 && d.minute >= 0 &&
         d.minute <= 59;
}

std::optional<DateTime> ParseDateTime(std::string_view t) {
  // The exact length is tested first, so the fixed positions below exist.
  if (t.size() != 16 || t[4] != '/' || t[7] != '/' || t[10] != ' ' || t[13] != ':') return std::nullopt;
  DateTime d;
  if (!Digits(t, 0, 4, &d.year) || !Digits(t, 5, 2, &d.month) || !Digits(t, 8, 2, &d.day) ||
      !Digits(t, 11, 2, &d.hour) || !Digits(t, 14, 2, &d.minute) || !IsValid(d))
    return std::nullopt;
  return d;
}

std::string FormatDateTime(const DateTime& d) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d/%02d/%02d %02d:%02d", d.year, d.month, d.day, d.hour, d.minute);
  return buf;
}

std::string FormatDate(int year, int month, int day) {
  if (!IsValid(DateTime{year, month, day, 0, 0})) return {};
  char buf[40];  // room for any int, though a valid date needs 11
  std::snprintf(buf, sizeof buf, "%04d/%02d/%02d", year, month, day);
  return buf;
}

}  // namespace quillet::gw
