// LogMessages: the string table both conduit libraries carry, and the ids
// the HotSync log messages are built from.
//
// Each conduit library registers the same table under its own module handle
// (RegisterConduitStrings, called when the library loads) and loads its
// texts through that handle, so the two libraries never share state. The
// message writers themselves are operations of CConduitMonitor.
#pragma once

#include "platform/win/WinDef.h"

enum ConduitStringId : UINT {
  IDS_DATEBOOK_NAME = 3301,        // "Quillet Date Book"
  IDS_TODO_NAME = 3304,            // "To Do List"
  IDS_TODO_DUE = 3305,
  IDS_TODO_NO_DUE_DATE = 3306,
  IDS_TODO_PRIORITY = 3307,
  IDS_AM = 3308,
  IDS_PM = 3309,
  IDS_UNTIMED = 3310,
  IDS_CHECK_CONNECTIONS = 3311,
  IDS_HH_MAY_BE_FULL = 3312,
  IDS_PC_MAY_BE_FULL = 3313,
  IDS_DESKTOP = 3314,
  IDS_COPY_TO_HH_FAILED = 3315,
  IDS_PURGE_HH_FAILED = 3316,
  IDS_DELETE_HH_FAILED = 3317,
  IDS_MODIFY_HH_FAILED = 3318,
  IDS_COPY_TO_PC_FAILED = 3319,
  IDS_MOVE_CATEGORY_FAILED = 3320,
  IDS_MOVE_CATEGORY_TAIL = 3321,
  IDS_READ_NEXT_FAILED = 3322,
  IDS_TOO_MANY_CATEGORIES = 3323,
  IDS_CHANGED_TO_UNFILED = 3324,
  IDS_CATEGORY = 3325,
  IDS_HAS_BEEN_DELETED = 3326,
  IDS_MODIFIED_BOTH = 3328,
  IDS_MODIFIED_BOTH_2 = 3329,
  IDS_MODIFIED_BOTH_3 = 3330,
  IDS_MODIFIED_BOTH_ARCHIVE = 3331,
  IDS_MODIFIED_BOTH_ARCHIVE_2 = 3332,
  IDS_MODIFIED_BOTH_ARCHIVE_3 = 3333,
  IDS_MODIFIED_DELETED = 3334,
  IDS_MODIFIED_DELETED_2 = 3335,
  IDS_EVENT_BEFORE_1970 = 3336,
  IDS_EVENT_BEFORE_1970_2 = 3337,
  IDS_NOT_COPIED_TO_PC = 3338,
  IDS_NOT_COPIED_TO_PC_2 = 3339,
  IDS_NOT_COPIED_TO_PC_3 = 3340,
  IDS_NOT_COPIED_TO_HH = 3341,
  IDS_NOT_COPIED_TO_HH_2 = 3342,
  IDS_NOT_SORTED = 3345,
  IDS_NOT_ARCHIVED = 3346,
  IDS_SAVE_FAILED = 3347,
  IDS_CLEAR_FLAGS_FAILED = 3348,
  IDS_TODO_BEFORE_1970 = 3356,
  IDS_TODO_BEFORE_1970_2 = 3357,
};

// Fixed words of the log lines.
inline constexpr const char* kPalmPilotWord = "PalmPilot";
inline constexpr const char* kLogHeaderPrefix = "-- ";
inline constexpr const char* kCountLineFormat = "     %s = %ld, %s = %ld";
// Second lines of a failed desktop write whose disk is not full.
inline constexpr const char* kReadOnlyLine =
    "     The Desktop folder or file is read-only.  Make it writable and HotSync again.";
inline constexpr const char* kNotWrittenLine =
    "     The Desktop file could not be written.  Check the disk and HotSync again.";

// Activity codes of the messages (the log library's values, passed unchanged).
enum LogActivity : int {
  ACT_MODIFIED_BOTH = 0,           // 3328
  ACT_MODIFIED_BOTH_ARCHIVE = 1,   // 3331
  ACT_MODIFIED_DELETED = 2,        // 3334
  ACT_TOO_MANY_CATEGORIES = 3,     // 3323
  ACT_CATEGORY_DELETED = 4,
  ACT_BEFORE_1970 = 5,             // 3336, 3356
  ACT_MOVE_CATEGORY_FAILED = 7,    // 3320
  ACT_READ_NEXT_FAILED = 8,        // 3322
  ACT_COPY_TO_HH_FAILED = 9,       // 3315
  ACT_PURGE_HH_FAILED = 10,        // 3316, and 3348 (a handheld operation that failed)
  ACT_MODIFY_HH_FAILED = 11,       // 3318
  ACT_DELETE_HH_FAILED = 12,       // 3317
  ACT_COPY_TO_PC_FAILED = 13,      // 3319
  ACT_COUNT_MISMATCH = 14,         // 3338, 3341
  ACT_NOT_SORTED = 15,             // 3345
  ACT_NOT_ARCHIVED = 16,           // 3346
  ACT_SAVE_FAILED = 17,            // 3347
};

// The text of one id in the table, or nullptr.
const char* ConduitStringText(UINT id);
// Registers the whole table for `module` with the string-resource service.
void RegisterConduitStrings(HMODULE module);
void UnregisterConduitStrings(HMODULE module);
