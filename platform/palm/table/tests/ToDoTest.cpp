// The to-do table's layout, its blank record, maxDate() and the packed date
// word.
#include <gtest/gtest.h>

#include <ctime>

#include "platform/palm/table/ToDoTable.h"

namespace {

// Checks what callers of the to-do table depend on: the type and position of its fields, the
// values a blank record starts with, and the packing of a due date into one word. The last two are
// linked, since a record without a due date holds maxDate() and that moment must itself survive
// packing. The date checks use local time.
TEST(ToDoTable, SchemaPlacesTheFieldsAndLibraryPositions) {
  CToDoTable t;
  const CBaseSchema& s = *t.GetMySchema();
  ASSERT_EQ(s.GetFieldCount(), TD_FIELD_COUNT);
  // The list is positional and has ten entries. The loop reads TD_FIELD_COUNT of them, so a field
  // added to the table needs its kind here too.
  const int kinds[] = {eInteger, eInteger, eInteger, eString, eDate,
                       eBool,    eInteger, eBool,    eInteger, eString};
  for (int pos = 0; pos < TD_FIELD_COUNT; ++pos) EXPECT_EQ(s.GetFieldType(pos), kinds[pos]) << pos;
  EXPECT_EQ(s.GetRecordIdPos(), 0);
  EXPECT_EQ(s.GetStatusPos(), 1);
  EXPECT_EQ(s.GetCategoryIdPos(), TD_CATEGORY);
  EXPECT_EQ(s.GetPlacementPos(), 2);
  EXPECT_EQ(t.GetTableId(), TODO_TABLE_ID);
  EXPECT_STREQ(t.GetRuntimeClass()->m_lpszClassName, "CToDoTable");
}

TEST(ToDoTable, BlankRecordHasNoDueDateAndIsUnchanged) {
  CToDoTable t;
  CBaseRecord r(t, 1);  // even with tracking on
  ASSERT_EQ(t.AppendBlankRecord(r), 0);
  // Zero differs from the expected date, so a getter that succeeds without writing its output is
  // caught. The placement and text below start from wrong values for the same reason.
  time_t due = 0;
  ASSERT_EQ(r.GetDateField(TD_DUE_DATE, due), 0);
  EXPECT_EQ(due, maxDate());
  int status = -1;
  ASSERT_EQ(r.GetStatus(status), 0);
  EXPECT_EQ(status, fldStatusNONE);
  LONG placement = 0;
  ASSERT_EQ(r.GetPlacement(placement), 0);
  EXPECT_EQ(placement, -1);
  CString text = "x";
  ASSERT_EQ(r.GetStringField(TD_NOTE, text), 0);
  EXPECT_TRUE(text.IsEmpty());
}

TEST(MaxDate, IsTheLastSecondOf2031LocalTime) {
  const time_t m = maxDate();
  std::tm tm{};
  localtime_r(&m, &tm);
  EXPECT_EQ(tm.tm_year + 1900, 2031);
  EXPECT_EQ(tm.tm_mon, 11);
  EXPECT_EQ(tm.tm_mday, 31);
  EXPECT_EQ(tm.tm_hour, 23);
  EXPECT_EQ(tm.tm_min, 59);
  EXPECT_EQ(tm.tm_sec, 59);
  EXPECT_LT(m, 0x7FFFFFFF);  // fits a 32-bit time value
  // It is the last day a date word can hold.
  EXPECT_EQ(TdDateType::FromTime(m).ToWord(), (127 << 9) | (12 << 5) | 31);
  // The last day packs to 0xFF9F, which has to stay distinct from the marker for no date.
  EXPECT_NE(TdDateType::FromTime(m).ToWord(), TdDateType::kNoDate);
}

TEST(TdDateType, PacksAndUnpacksTheDateWord) {
  // The year field counts from 1904, so 99 is 2003 and the seven-bit maximum, 127, is 2031.
  TdDateType d = TdDateType::FromWord(static_cast<WORD>((99 << 9) | (12 << 5) | 31));
  EXPECT_EQ(d.year, 99);
  EXPECT_EQ(d.month, 12);
  EXPECT_EQ(d.day, 31);
  const time_t midnight = d.ToTime();
  std::tm tm{};
  localtime_r(&midnight, &tm);
  EXPECT_EQ(tm.tm_year + 1900, 2003);
  EXPECT_EQ(tm.tm_hour, 0);
  // Fifteen hours past midnight is still the same day, so the time of day must not reach the word.
  EXPECT_EQ(TdDateType::FromTime(midnight + 3600 * 15).ToWord(), (99 << 9) | (12 << 5) | 31);
  EXPECT_TRUE(TdDateType::IsNoDate(0xFFFF));
  // Years outside the word's range are clamped, never wrapped.
  EXPECT_EQ(TdDateType::FromTime(0).year, 66);
  // 400 days past the end of 2031 falls in 2033, which would be 129 and does not fit in seven
  // bits.
  EXPECT_EQ(TdDateType::FromTime(maxDate() + 86400 * 400).year, 127);
}

}  // namespace
