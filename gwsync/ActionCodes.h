// ActionCodes: the decision codes both conduits share.
//
// Action codes say what a comparison found and what is to be done with a
// record between the desktop table and GroupWise; conflict check results are
// the answer of the conflict policy to one change; conflict modes are the
// values of the "CONFLICT" setting. The numbers are stored nowhere but are
// written to the trace log by name, so they never change.
#pragma once

#include "platform/win/WinDef.h"

// What a comparison decided for one record.
constexpr LONG GWISE_EXISTS = 9000;      // in the other table and unchanged
constexpr LONG GWISE_ADD = 9001;         // unknown to GroupWise: add it there
constexpr LONG GWISE_MODIFY = 9002;      // changed, times unchanged: update GroupWise
constexpr LONG GWISE_DELETE = 9003;      // gone from the desktop: delete it in GroupWise
constexpr LONG GWISE_DELETE_ADD = 9004;  // changed including its times: replace the item
constexpr LONG PILOT_ADD = 9005;         // GroupWise item new to the desktop table
constexpr LONG PILOT_MODIFY = 9006;      // GroupWise item already in the desktop table

// Answers of the conflict check. Callers only test for RESOLUTION_DENY.
constexpr LONG RESOLUTION_ALLOW = 10001;
constexpr LONG RESOLUTION_DENY = 10002;
constexpr LONG RESOLUTION_NOTIFY = 10003;

// Conflict modes ("CONFLICT"). Any other value is passed on and acts as allow.
constexpr LONG CONFLICT_ADD = 1001;
constexpr LONG CONFLICT_IGNORE = 1002;
constexpr LONG CONFLICT_NOTIFY = 1003;
constexpr LONG CONFLICT_PILOT = 1004;
constexpr LONG CONFLICT_GROUPWISE = 1005;

// The code's name as the trace log writes it ("GWISE_ADD", "CONFLICT_PILOT",
// "RESOLUTION_DENY"), or nullptr for a value that has no name.
const char* ActionCodeName(LONG code);
