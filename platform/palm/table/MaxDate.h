// MaxDate: the latest date the library stores, used as "no date".
//
// maxDate() is 31 December 2031, 23:59:59 local time: the last moment a
// handheld date word (years 1904 + 0..127) can hold, so every date a handheld
// can carry lies at or before it, and it stays inside a 32-bit time value.
// The to-do table's due date uses it for "no due date" and the calendar's
// repeat rules for "no end". It is computed in the current time zone on
// every call.
#pragma once

#include <ctime>

#include "platform/win/WinDef.h"

QUILLET_EXPORT time_t maxDate();
