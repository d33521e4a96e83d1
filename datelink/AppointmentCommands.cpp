/*
 * Fills printf-style patterns through FormatCommand, one GroupWise token command per call; nothing
 * is sent here and no state is kept between calls.
 */
#include "datelink/AppointmentCommands.h"

#include "LANTRIX32/GWCommand.h"
#include "datelink/GwiseCommands.h"

namespace datelink {

CString SubjectCommand(const CString& id, const CString& subject) {
  return FormatCommand("ItemSetText(\"%s\";Subject!;\"%s\";No!)", GWEscapeText(id).GetString(),
                       GWEscapeText(subject).GetString());
}

CString MessageCommand(const CString& id, const CString& text) {
  return FormatCommand("ItemSetText(\"%s\";Message!;\"%s\";No!)", GWEscapeText(id).GetString(),
                       GWEscapeText(text).GetString());
}

CString PrivateCommand(const CString& id, bool isPrivate) {
  return FormatCommand(
      isPrivate ? "ItemSetAttribute(\"%s\";Private!;Yes!)" : "ItemSetAttribute(\"%s\";Private!;No!)",
      GWEscapeText(id).GetString());
}

CString DateCommand(const CString& id, time_t start, time_t end) {
  std::tm s{}, e{};
  // localtime_r fills the caller's own struct, so the second call cannot overwrite the first
  // result, as localtime's shared buffer would allow.
  localtime_r(&start, &s);
  localtime_r(&end, &e);
  // tm_mon counts from 0 and tm_year from 1900: May 2026 is held as 4 and 126 and sent as 5 and
  // 2026.
  return FormatCommand(
      "ItemSetDate(\"%s\";\"%d\";\"%d\";\"%d\";\"%d\";\"%d\";\"%d\";\"%d\";\"%d\";\"%d\";\"%d\")",
      GWEscapeText(id).GetString(), s.tm_mday, s.tm_mon + 1, s.tm_year + 1900, s.tm_min, s.tm_hour, e.tm_mday,
      e.tm_mon + 1, e.tm_year + 1900, e.tm_min, e.tm_hour);
}

CString DeleteCommand(const CString& id) {
  return FormatCommand("ItemDelete(\"%s\";No!)", GWEscapeText(id).GetString());
}

}  // namespace datelink
