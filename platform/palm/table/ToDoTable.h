// ToDoTable: the library's to-do table, its schema and iterator.
//
// Every to-do table of the to-do conduit (desktop file, archive, backup,
// handheld image, mirror) is a CToDoTable: ten fields per row,
//
//   0 record id    integer  library bookkeeping (record id position)
//   1 status       integer  library bookkeeping (status position, archive bit)
//   2 placement    integer  library bookkeeping (placement position)
//   3 Description  string
//   4 DueDate      date     seconds since 1970, local; maxDate() = no due date
//   5 Completed    boolean
//   6 Priority     integer  1..5, 0 when none was given
//   7 Private      boolean
//   8 Category     integer  category id (the schema's category-id position)
//   9 Note         string
//
// The table and schema classes are serialisable by name ("CToDoTable",
// "CToDoSchema", schema 1); the table identifier is 0x54440100. A blank
// to-do record has no due date (maxDate()) and every other field blank.
//
// TdDateType is the handheld's packed date word of a to-do item: bits 15-9
// year - 1904, bits 8-5 month, bits 4-0 day; 0xFFFF means no date.
#pragma once

#include <ctime>

#include "platform/palm/table/BaseIterator.h"
#include "platform/palm/table/BaseSchema.h"
#include "platform/palm/table/BaseTable.h"
#include "platform/palm/table/MaxDate.h"
#include "platform/win/WinDef.h"

constexpr int TD_RECORD_ID = 0;
constexpr int TD_STATUS = 1;
constexpr int TD_PLACEMENT = 2;
constexpr int TD_DESCRIPTION = 3;
constexpr int TD_DUE_DATE = 4;
constexpr int TD_COMPLETED = 5;
constexpr int TD_PRIORITY = 6;
constexpr int TD_PRIVATE = 7;
constexpr int TD_CATEGORY = 8;
constexpr int TD_NOTE = 9;
constexpr int TD_FIELD_COUNT = 10;

constexpr DWORD TODO_TABLE_ID = 0x54440100;

class QUILLET_EXPORT CToDoSchema : public CBaseSchema {
  DECLARE_SERIAL(CToDoSchema)

 public:
  CToDoSchema() = default;
  LONG DefineSchema() override;
};

class QUILLET_EXPORT CToDoTable : public CBaseTable {
  DECLARE_SERIAL(CToDoTable)

 public:
  CToDoTable();
  // The base's blank row, with DueDate = maxDate().
  LONG AppendBlankRecord(CBaseRecord& record) override;
};

// A walk over a to-do table (see BaseIterator.h).
class QUILLET_EXPORT CToDoIterator : public CBaseIterator {
 public:
  explicit CToDoIterator(CToDoTable& table) : CBaseIterator(table) {}
};

struct QUILLET_EXPORT TdDateType {
  static constexpr WORD kNoDate = 0xFFFF;

  WORD year = 0;   // years since 1904, 0..127
  WORD month = 1;  // 1..12
  WORD day = 1;    // 1..31

  // Unpacks a date word (0xFFFF gives year 127, month 15, day 31: test with
  // IsNoDate on the word first).
  static TdDateType FromWord(WORD word);
  static bool IsNoDate(WORD word) { return word == kNoDate; }
  // Packs the fields, each cut to its bit width.
  WORD ToWord() const;
  // The local calendar date of `when`; years outside 1904..2031 are clamped.
  static TdDateType FromTime(time_t when);
  // Local midnight of the date (daylight saving as the system decides).
  time_t ToTime() const;
};
