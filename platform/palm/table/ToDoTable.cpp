/*
 * Defines the to-do table's layout and converts its packed date words. The table's constructor
 * hands a new schema to the base, so the layout is set before any row exists; blank rows come from
 * the base and then get their due date. Date words pass through TdDateType, which holds the year
 * as an offset from 1904.
 */
#include "platform/palm/table/ToDoTable.h"

#include <algorithm>

IMPLEMENT_SERIAL(CToDoSchema, CBaseSchema, 1)
IMPLEMENT_SERIAL(CToDoTable, CBaseTable, 1)

LONG CToDoSchema::DefineSchema() {
  static constexpr int kKinds[TD_FIELD_COUNT] = {
      eInteger,  // record id
      eInteger,  // status
      eInteger,  // placement
      eString,   // Description
      eDate,     // DueDate
      eBool,     // Completed
      eInteger,  // Priority
      eBool,     // Private
      eInteger,  // Category
      eString,   // Note
  };
  LONG rc = SetFieldCount(TD_FIELD_COUNT);
  // The first refused call ends the loop, and its code is what the caller gets.
  for (int pos = 0; rc == TBL_OK && pos < TD_FIELD_COUNT; ++pos) rc = SetFieldType(pos, kKinds[pos]);
  if (rc == TBL_OK) rc = SetLibraryPositions(TD_RECORD_ID, TD_STATUS, TD_CATEGORY, TD_PLACEMENT);
  return rc;
}

CToDoTable::CToDoTable() : CBaseTable(TODO_TABLE_ID) { SetSchema(new CToDoSchema); }

LONG CToDoTable::AppendBlankRecord(CBaseRecord& record) {
  const LONG rc = CBaseTable::AppendBlankRecord(record);
  if (rc != TBL_OK) return rc;
  // Written on the field itself: a blank record is not a change.
  if (auto* due = dynamic_cast<CDateField*>(record.GetField(TD_DUE_DATE))) due->SetValue(maxDate());
  return TBL_OK;
}

// ---- packed date word --------------------------------------------------------

TdDateType TdDateType::FromWord(WORD word) {
  TdDateType d;
  d.year = static_cast<WORD>(word >> 9);
  d.month = static_cast<WORD>((word >> 5) & 0x0F);
  d.day = static_cast<WORD>(word & 0x1F);
  return d;
}

// 15 March 2024 is year 120, month 3, day 15: 61440 + 96 + 15 = 0xF06F.
WORD TdDateType::ToWord() const {
  return static_cast<WORD>(((year & 0x7F) << 9) | ((month & 0x0F) << 5) | (day & 0x1F));
}

TdDateType TdDateType::FromTime(time_t when) {
  std::tm tm{};
  localtime_r(&when, &tm);
  TdDateType d;
  // Only the year is clamped: 10 May 2035 becomes 10 May 2031.
  const int years = std::clamp(tm.tm_year + 1900 - 1904, 0, 127);
  d.year = static_cast<WORD>(years);
  d.month = static_cast<WORD>(tm.tm_mon + 1);
  d.day = static_cast<WORD>(tm.tm_mday);
  return d;
}

time_t TdDateType::ToTime() const {
  std::tm tm{};
  tm.tm_year = 1904 + year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}
