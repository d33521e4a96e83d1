// AppointmentCommands: the token-command texts the calendar conduit sends to
// write an appointment into GroupWise and to delete one.
//
// Every text placed inside a quoted parameter (message ids, subjects, note
// texts) goes through GWEscapeText, so that a quote in it cannot end its
// parameter or add one; ids are given as GroupWise gave them. The texts are
// growing strings: what the write-back cuts (a long note), it cuts before.
//
// The date command gives two moments broken down in local time, each as day
// of month, month (1-12), four-digit year, minute and hour: first the
// appointment's start, then its end. One from 14:15 to 16:00 on 4 May 2026
// gives
//   ItemSetDate("id";"4";"5";"2026";"15";"14";"4";"5";"2026";"0";"16")
#pragma once

#include <ctime>

#include "platform/win/String.h"

namespace datelink {

CString SubjectCommand(const CString& id, const CString& subject);
CString MessageCommand(const CString& id, const CString& text);
CString PrivateCommand(const CString& id, bool isPrivate);
CString DateCommand(const CString& id, time_t start, time_t end);
CString DeleteCommand(const CString& id);

}  // namespace datelink
