// TableErrors: the result codes of the table library.
//
// Every table-library operation returns 0 for success or one of these codes;
// callers pass them through unchanged. Nothing in the library throws across
// its boundary.
#pragma once

#include "platform/win/WinDef.h"

constexpr LONG TBL_OK = 0;
// The record is not bound to a row, the row has no field at that position, or
// the field is of another kind than the accessor's (24577).
constexpr LONG TBLERR_NO_FIELD = 0x6001;
// A value or argument was refused: a status outside 0/1/2/4/8, a field kind
// the table cannot make, records of incompatible tables.
constexpr LONG TBLERR_BAD_VALUE = 0x6002;
// The file exists but is not a table of this kind: damaged, truncated,
// foreign, or written for another schema. The file is left untouched.
constexpr LONG TBLERR_BAD_FILE = 0x6003;
// No record with that record id.
constexpr LONG TBLERR_NOT_FOUND = 0x6004;
// The file could not be written; the old file is left whole.
constexpr LONG TBLERR_WRITE = 0x6005;
// No such file (24582).
constexpr LONG TBLERR_NO_SUCH_FILE = 0x6006;
// The file exists but could not be read (permissions, I/O error).
constexpr LONG TBLERR_READ = 0x6007;
// A walk has no (further) record.
constexpr LONG TBLERR_END = 0x600C;
