/*
 * Checks the appointment table, its records and their repeat rules, first in memory and then as
 * archive bytes and files. Most tests take an Appointment, set fields through its record and read
 * them back or compare two such records. A record needs a row before its fields answer, and an
 * exception day needs a repeat rule first. RepeatField() gives direct access to the column that
 * holds the rule and its exception days, which the comparison, copy and file tests rely on.
 */
#include "datelink/GwiseTable.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "platform/palm/table/MaxDate.h"
#include "platform/win/ArchiveFile.h"
#include "tests/support/TestEnv.h"

namespace {

using quillet::testing::TempDirTest;

using quillet::testing::LocalTime;

// The table is declared before the record because the record is built on it; members are also
// destroyed in reverse, so the record goes first.
struct Appointment {
  CGwiseTable table;
  CGwiseRecord rec{table};
  // Appending binds rec to a new row. Without that step its fields would answer TBLERR_NO_FIELD.
  // With tracking at 1 the setters also update the record's status.
  explicit Appointment(int tracking = 0) : rec(table, tracking) { table.AppendBlankAppointment(rec); }
};

TEST(GwiseTable, BlankAppointmentHasTheConduitDefaults) {
  Appointment a;
  // Both start with values other than the expected ones, so a getter that returned 0 without
  // writing its result would be caught.
  LONG advance = 0, unit = 7;
  EXPECT_EQ(a.rec.GetAlarmAdvance(advance), 0);
  EXPECT_EQ(advance, -1);
  EXPECT_EQ(a.rec.GetAlarmAdvanceUnit(unit), 0);
  EXPECT_EQ(unit, 0);
  EXPECT_FALSE(a.rec.IsAlarm());
  EXPECT_FALSE(a.rec.IsUntimed());
  EXPECT_FALSE(a.rec.IsRepeating());
  EXPECT_EQ(a.table.GetMySchema()->GetFieldCount(), 16);
  EXPECT_EQ(a.table.GetTableId(), 0x44420100u);
}

TEST(GwiseTable, UnboundRecordAnswersNoField) {
  CGwiseTable table;
  // Built on a table but given no row. Getters and setters with a result code report the missing
  // field, while the yes-or-no questions simply answer false.
  CGwiseRecord r(table);
  CString s;
  time_t t = 0;
  const CRepeateDayInfo* rule = nullptr;
  EXPECT_EQ(r.SetDescription("x"), TBLERR_NO_FIELD);
  EXPECT_EQ(r.GetStartTime(t), TBLERR_NO_FIELD);
  EXPECT_EQ(r.GetRepeatInfo(rule), TBLERR_NO_FIELD);
  EXPECT_EQ(r.SetRepDaily(CDayName(1, 1, -1, 0)), TBLERR_NO_FIELD);
  EXPECT_FALSE(r.IsUntimed());
  EXPECT_FALSE(r.HasNote());
  EXPECT_EQ(r.CopyFields(r), -1);
}

TEST(GwiseTable, TrackedSettersMarkOnlyRealChanges) {
  Appointment a(1);
  a.rec.SetStatus(fldStatusNONE);
  a.rec.SetDescription("Dentist");
  // The first description may have changed the status, so it is reset here. What follows then
  // shows the effect of setting the same text again.
  a.rec.SetStatus(fldStatusNONE);
  int status = -1;

  a.rec.SetDescription("Dentist");
  a.rec.GetStatus(status);
  EXPECT_EQ(status, fldStatusNONE);

  // Going from no rule to a rule counts as a change.
  a.rec.SetRepDaily(CDayName(2, 1, -1, 0));
  a.rec.GetStatus(status);
  EXPECT_EQ(status, fldStatusUPDATE);

  a.rec.SetStatus(fldStatusNONE);
  // This is a new object with equal values, so the setter has to compare contents and not
  // addresses.
  a.rec.SetRepDaily(CDayName(2, 1, -1, 0));  // the same rule again
  a.rec.GetStatus(status);
  EXPECT_EQ(status, fldStatusNONE);

  // A record that is still new stays ADD when it is edited. Turning it into UPDATE would lose the
  // fact that the other side doesn't have it yet.
  a.rec.SetStatus(fldStatusADD);
  a.rec.SetDescription("Doctor");
  a.rec.GetStatus(status);
  EXPECT_EQ(status, fldStatusADD);

  a.rec.SetStatus(fldStatusNONE);
  a.rec.SetDescription("Doctor's");
  a.rec.GetStatus(status);
  EXPECT_EQ(status, fldStatusUPDATE);
}

TEST(GwiseTable, ExceptionsAreDaysKeptOnceInOrder) {
  Appointment a;
  // Exceptions belong to a repeat rule, so a record without one refuses the day, and asking for
  // the first exception finds no field.
  EXPECT_EQ(a.rec.AddException(LocalTime(1998, 9, 24)), TBLERR_BAD_VALUE);  // no rule yet
  time_t t = 0;
  EXPECT_EQ(a.rec.GetFirstException(t), TBLERR_NO_FIELD);

  a.rec.SetRepDaily(CDayName(3, 1, static_cast<LONG>(maxDate()), 0));
  EXPECT_EQ(a.rec.AddException(LocalTime(1998, 9, 25, 9, 0)), 0);
  // The time of day is dropped before comparing: 17:30 falls on the same day as 09:00 above, so it
  // is refused with -1 and the count ends at 2, not 3.
  EXPECT_EQ(a.rec.AddException(LocalTime(1998, 9, 25, 17, 30)), -1);
  EXPECT_EQ(a.rec.AddException(LocalTime(1998, 9, 24, 12, 0)), 0);
  EXPECT_EQ(a.rec.GetExceptionCount(), 2);
  // The question is asked by day too, so one minute before midnight still hits the exception
  // entered at 12:00.
  EXPECT_TRUE(a.rec.IsException(LocalTime(1998, 9, 24, 23, 59)));
  EXPECT_FALSE(a.rec.IsException(LocalTime(1998, 9, 26)));

  ASSERT_EQ(a.rec.GetFirstException(t), 0);
  // The days come back in the order they were added, not by date: the 25th went in first and is
  // returned before the 24th.
  EXPECT_EQ(t, LocalTime(1998, 9, 25));
  // Continues from the position GetFirstException left, so that call has to come first. After the
  // last day it answers TBLERR_END.
  ASSERT_EQ(a.rec.GetNextException(t), 0);
  EXPECT_EQ(t, LocalTime(1998, 9, 24));
  EXPECT_EQ(a.rec.GetNextException(t), TBLERR_END);

  a.rec.ClearRepeat();
  // Clearing the rule takes its exceptions along, so a rule set later doesn't inherit old days.
  EXPECT_EQ(a.rec.GetExceptionCount(), 0);
  EXPECT_FALSE(a.rec.IsRepeating());
}

TEST(GwiseTable, RecordEqualityIgnoresIdStatusAndGroupWiseId) {
  Appointment a, b;
  for (CGwiseRecord* r : {&a.rec, &b.rec}) {
    r->SetDescription("Lunch");
    r->SetStartTime(LocalTime(2026, 1, 5, 12, 0));
    r->SetEndTime(LocalTime(2026, 1, 5, 13, 0));
  }
  // These three calls make the records differ in exactly the fields that equality must ignore.
  a.rec.SetRecordId(7);
  a.rec.SetStatus(fldStatusUPDATE);
  a.rec.SetGroupWiseId("GW-1");
  EXPECT_TRUE(a.rec.IsRecordEqual(b.rec));

  b.rec.SetCategoryId(3);
  EXPECT_FALSE(a.rec.IsRecordEqual(b.rec));
  // Put back to 0 so that the note is the only difference left for the next check.
  b.rec.SetCategoryId(0);
  b.rec.SetNote("bring money");
  EXPECT_FALSE(a.rec.IsRecordEqual(b.rec));
}

TEST(GwiseTable, RepeatColumnsCompareRuleAndExceptionSet) {
  Appointment a, b;
  const LONG end = static_cast<LONG>(maxDate());
  a.rec.SetRepWeekly(CWeekly(0x22, 1, 1, end, 0));
  b.rec.SetRepWeekly(CWeekly(0x22, 1, 1, end, 0));
  // The same two days go in in opposite order. The lists are stored in different order, yet
  // Compare gives 0, so exceptions are compared as a set.
  a.rec.AddException(LocalTime(2026, 1, 5));
  a.rec.AddException(LocalTime(2026, 1, 12));
  b.rec.AddException(LocalTime(2026, 1, 12));
  b.rec.AddException(LocalTime(2026, 1, 5));
  EXPECT_EQ(a.rec.RepeatField()->Compare(*b.rec.RepeatField()), 0);

  struct Case {
    const char* what;
    std::unique_ptr<CRepeateDayInfo> rule;
  };
  // The four weekly rules each change one value of a's rule. For example, 0x02 lacks one of the
  // two bits set in 0x22, and end - 86400 ends one day earlier. The last entry is a rule of
  // another class.
  Case cases[] = {
      {"other days", std::make_unique<CWeekly>(0x02, 1, 1, end, 0)},
      {"other frequency", std::make_unique<CWeekly>(0x22, 1, 2, end, 0)},
      {"other end", std::make_unique<CWeekly>(0x22, 1, 1, end - 86400, 0)},
      {"other start of week", std::make_unique<CWeekly>(0x22, 1, 1, end, 1)},
      {"other class, same type", std::make_unique<CDayName>(1, 1, end, 0)},
  };
  for (Case& c : cases) {
    // The rule is passed as a plain pointer while the case keeps its ownership.
    b.rec.RepeatField()->SetRule(c.rule.get());
    EXPECT_NE(a.rec.RepeatField()->Compare(*b.rec.RepeatField()), 0) << c.what;
  }

  // A yearly-by-weekday rule never compares equal, not even with itself.
  CDayOfYear yearly(4, 1, 2, 1, end, 0);
  a.rec.SetRepYearlyByDay(yearly);
  EXPECT_NE(a.rec.RepeatField()->Compare(*a.rec.RepeatField()), 0);
}

TEST(GwiseTable, AssignCopiesRuleAndExceptions) {
  Appointment a, b;
  a.rec.SetRepMonthlyByDate(CDateOfMonth(15, 1, -1, 0));
  a.rec.AddException(LocalTime(2026, 2, 15));
  // Copies at column level, without the record's setters. The comparison after it covers both the
  // rule and the exception day.
  ASSERT_EQ(b.rec.RepeatField()->Assign(*a.rec.RepeatField()), 0);
  EXPECT_EQ(b.rec.RepeatField()->Compare(*a.rec.RepeatField()), 0);
  // The copy is its own: changing the source leaves it alone.
  a.rec.AddException(LocalTime(2026, 3, 15));
  // The source now has two exceptions and the copy still one, so the two columns don't share a
  // list.
  EXPECT_EQ(b.rec.GetExceptionCount(), 1);

  // Source without a rule: the rule goes.
  Appointment none;
  // Copying from a column without a rule is a success and not an error; it empties the target.
  ASSERT_EQ(b.rec.RepeatField()->Assign(*none.rec.RepeatField()), 0);
  EXPECT_FALSE(b.rec.IsRepeating());

  // A field of another kind can't be assigned or compared, and both calls answer -1. From Compare,
  // any value other than 0 means not equal.
  CIntegerField other(5);
  EXPECT_EQ(b.rec.RepeatField()->Assign(other), -1);
  EXPECT_EQ(b.rec.RepeatField()->Compare(other), -1);
}

TEST(GwiseTable, SetStartTimeTextStoresThatLocalMinute) {
  Appointment a;
  // The text is read as local time. The expected seconds fit a zone two hours ahead of UTC in
  // September and one hour in December: 14:05 becomes 12:05 UTC and 15:30 becomes 14:30. With a
  // date in each season, a fixed offset would fail one of the checks.
  ASSERT_EQ(a.rec.SetStartTimeText("1998/09/23 14:05"), 0);
  ASSERT_EQ(a.rec.SetEndTimeText("1998/12/23 15:30"), 0);  // winter time
  time_t start = 0, end = 0;
  a.rec.GetStartTime(start);
  a.rec.GetEndTime(end);
  EXPECT_EQ(start, 906552300);  // 12:05 UTC
  EXPECT_EQ(end, 914423400);    // 14:30 UTC
}

TEST(GwiseTable, AppendRecordCopyLeavesGroupWiseIdAndCategoryBehind) {
  Appointment a;
  a.rec.SetRecordId(0x123456);
  a.rec.SetStatus(fldStatusUPDATE);
  a.rec.SetArchiveBit(TRUE);
  a.rec.SetDescription("Review");
  a.rec.SetNote("line 1\r\nline 2");
  a.rec.SetPrivate(TRUE);
  a.rec.SetUntimed(TRUE);
  a.rec.SetStartTime(LocalTime(2026, 4, 1));
  a.rec.SetEndTime(LocalTime(2026, 4, 1));
  a.rec.SetAlarm(TRUE);
  a.rec.SetAlarmAdvance(10);
  a.rec.SetAlarmAdvanceUnit(1);
  a.rec.SetRepYearlyByDate(CDateOfYear(3, 1, 1, -1, 0));
  a.rec.AddException(LocalTime(2027, 4, 1));
  a.rec.SetGroupWiseId("GW-9");
  a.rec.SetCategoryId(4);

  CGwiseTable other;
  CGwiseRecord copy(other);
  // The copy lands in a different table, in a new row that copy is bound to afterwards.
  ASSERT_EQ(other.AppendRecordCopy(a.rec, copy), 0);
  EXPECT_TRUE(copy.IsRecordEqual(a.rec) == FALSE);  // the category is not copied
  copy.SetCategoryId(4);
  // Once the category matches, equality shows that the other compared fields came across, among
  // them the note, the alarm, the rule and its exception.
  EXPECT_TRUE(copy.IsRecordEqual(a.rec));
  // Equality ignores the id and the status, so they have to be read back separately.
  DWORD id = 0;
  int status = 0;
  copy.GetRecordId(id);
  copy.GetStatus(status);
  EXPECT_EQ(id, 0x123456u);
  EXPECT_EQ(status, fldStatusUPDATE);
  EXPECT_TRUE(copy.IsArchived());
  CString gw;
  copy.GetGroupWiseId(gw);
  // The source has "GW-9", but the copy starts without a GroupWise id.
  EXPECT_EQ(gw, "");

  CGwiseRecord unbound(a.table);
  EXPECT_EQ(other.AppendRecordCopy(unbound, copy), -1);
}

TEST(GwiseTable, CopyFieldsTakesEverything) {
  Appointment a, b;
  a.rec.SetRecordId(42);
  a.rec.SetGroupWiseId("GW-2");
  a.rec.SetDescription("x");
  a.rec.SetRepDaily(CDayName(0, 2, -1, 0));
  // Fills a row that already exists. Unlike AppendRecordCopy it takes the GroupWise id too, which
  // is checked by itself because equality would not notice it.
  ASSERT_EQ(b.rec.CopyFields(a.rec), 0);
  DWORD id = 0;
  b.rec.GetRecordId(id);
  CString gw;
  b.rec.GetGroupWiseId(gw);
  EXPECT_EQ(id, 42u);
  EXPECT_EQ(gw, "GW-2");
  EXPECT_TRUE(b.rec.IsRecordEqual(a.rec));
}

TEST(RepeatRules, ByNameObjectsStartFromTheFileDefaults) {
  struct Case {
    const char* name;
    LONG type, frequency;
  } cases[] = {{"CRepeateDayInfo", 0, 0}, {"CDayName", 1, 1},     {"CWeekly", 2, 1},
               {"CDayOfMonth", 3, 1},     {"CDayOfYear", 6, 1},   {"CDateOfMonth", 4, 0},
               {"CDateOfYear", 5, 0}};
  for (const Case& c : cases) {
    // Finds the class by its name in the way an archive reader must, with the common base class as
    // the required kind. The values checked below are those an object has before its members are
    // read from a file.
    const CRuntimeClass* cls = CRuntimeClass::Find(c.name, RUNTIME_CLASS(CRepeateDayInfo));
    ASSERT_NE(cls, nullptr) << c.name;
    EXPECT_EQ(cls->m_wSchema, 1u);
    // CreateObject hands over a plain CObject pointer that the caller must free. The cast then
    // checks that it really is a repeat rule.
    std::unique_ptr<CObject> obj(cls->CreateObject());
    auto* rule = dynamic_cast<CRepeateDayInfo*>(obj.get());
    ASSERT_NE(rule, nullptr);
    EXPECT_EQ(rule->GetRepeatType(), c.type) << c.name;
    EXPECT_EQ(rule->GetFrequency(), c.frequency) << c.name;
    EXPECT_EQ(rule->GetEndDate(), -1) << c.name;
    EXPECT_EQ(rule->GetStartOfWeek(), 0) << c.name;
  }
  EXPECT_EQ(CWeekly().GetDays(), 2);
  EXPECT_EQ(CDayName().GetDay(), 1);
  EXPECT_EQ(CDateOfMonth().GetDate(), 1);
  // A day of the month outside the range falls back to 1, tried here just above it with 32 and
  // just below it with 0.
  EXPECT_EQ(CDateOfMonth(32, 1, -1, 0).GetDate(), 1);
  EXPECT_EQ(CDateOfMonth(0, 1, -1, 0).GetDate(), 1);
}

TEST(RepeatRules, BodyIsLittleEndianMembersBaseFirst) {
  CArchive ar;
  // The values are all different, so swapped members would show. The arguments are not in file
  // order: the body starts with the base members (type 3, frequency 2, the end date as 4 3 2 1,
  // start of week 1) and ends with 5 and then 4.
  CDayOfMonth rule(4, 5, 2, 0x01020304, 1);
  ar.WriteObject(&rule);
  const std::vector<BYTE>& bytes = ar.Buffer();
  const std::string name = "CDayOfMonth";
  // Eight bytes stand before the class name, which has 11 letters, so the body starts at 19. Six
  // members of four bytes follow, 43 bytes in all.
  const std::size_t body = 4 + 2 + 2 + name.size();
  ASSERT_EQ(bytes.size(), body + 24);
  EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 8 + name.size()), name);
  const std::vector<BYTE> expected = {3, 0, 0, 0,  2, 0, 0, 0,  4, 3, 2, 1,
                                      1, 0, 0, 0,  5, 0, 0, 0,  4, 0, 0, 0};
  EXPECT_EQ(std::vector<BYTE>(bytes.begin() + body, bytes.end()), expected);

  CArchive weekly;
  CWeekly w(0x41, 1, 1, 0, 0);
  weekly.WriteObject(&w);
  // The days come last, after 20 bytes of four-byte members. Writing them as a four-byte number
  // would put a 0 at the end and make the body 24 bytes instead of 21.
  EXPECT_EQ(weekly.Buffer().back(), 0x41);  // the days byte is one byte
  EXPECT_EQ(weekly.Buffer().size(), 4 + 2 + 2 + std::string("CWeekly").size() + 20 + 1);
}

class GwiseTableFile : public TempDirTest {};

TEST_F(GwiseTableFile, SaveAndLoadKeepEveryRuleAndTheExceptionOrder) {
  const LONG end = static_cast<LONG>(maxDate());
  // Holds one rule of each concrete class. The list must outlive the first table, because the
  // loaded rules are compared with it later.
  std::vector<std::unique_ptr<CRepeateDayInfo>> rules;
  rules.push_back(std::make_unique<CDayName>(2, 1, end, 0));
  rules.push_back(std::make_unique<CWeekly>(0x7F, 1, 3, end - 86400 * 10, 1));
  rules.push_back(std::make_unique<CDayOfMonth>(4, 5, 1, end, 0));
  rules.push_back(std::make_unique<CDayOfYear>(8, 2, 3, 1, end, 0));
  rules.push_back(std::make_unique<CDateOfMonth>(31, 1, end, 0));
  rules.push_back(std::make_unique<CDateOfYear>(11, 24, 1, end, 1));

  const std::string path = (Root() / "datebook.dat").string();
  {
    CGwiseTable table;
    // Runs one step past the rules on purpose: with six rules there are seven records, and the
    // last stays without one.
    for (std::size_t i = 0; i <= rules.size(); ++i) {
      CGwiseRecord r(table);
      table.AppendBlankAppointment(r);
      r.SetRecordId(static_cast<DWORD>(i + 1));
      r.SetDescription("event " + std::to_string(i));
      if (i == rules.size()) continue;  // one record without a rule
      r.RepeatField()->SetRule(rules[i].get());
      // March is added before January, so a save or load that sorted the days would be noticed.
      r.AddException(LocalTime(2026, 3, 2));
      r.AddException(LocalTime(2026, 1, 7));
    }
    ASSERT_EQ(table.SaveTo(path.c_str()), 0);
  }
  // The table that wrote the file is already gone, so what is found here can come only from the
  // file.
  CGwiseTable loaded;
  ASSERT_EQ(loaded.OpenFrom(path.c_str(), 0), 0);
  ASSERT_EQ(loaded.GetRecordCount(), static_cast<LONG>(rules.size() + 1));
  CGwiseRecord r(loaded);
  for (std::size_t i = 0; i < rules.size(); ++i) {
    ASSERT_EQ(loaded.GetRecordAt(static_cast<LONG>(i), r), 0);
    const CRepeateDayInfo* rule = nullptr;
    ASSERT_EQ(r.GetRepeatInfo(rule), 0);
    // Dereferencing gives the class of the actual object, so a rule loaded as its base class or a
    // sibling would fail here.
    EXPECT_EQ(typeid(*rule), typeid(*rules[i]));
    // Asks the rules directly. The column's Compare would not do, as it never calls a
    // yearly-by-weekday rule equal, and one is in the list.
    EXPECT_TRUE(rule->IsEqual(*rules[i])) << i;
    ASSERT_EQ(r.RepeatField()->Exceptions().GetSize(), 2);
    EXPECT_EQ(r.RepeatField()->Exceptions().GetAt(0), static_cast<DWORD>(LocalTime(2026, 3, 2)));
    EXPECT_EQ(r.RepeatField()->Exceptions().GetAt(1), static_cast<DWORD>(LocalTime(2026, 1, 7)));
  }
  ASSERT_EQ(loaded.GetRecordAt(static_cast<LONG>(rules.size()), r), 0);
  EXPECT_FALSE(r.IsRepeating());

  // Saving what was loaded gives the same bytes.
  const std::string again = (Root() / "again.dat").string();
  ASSERT_EQ(loaded.SaveTo(again.c_str()), 0);
  EXPECT_EQ(ReadFile(path), ReadFile(again));
}

}  // namespace

// A rule belongs to one repeat column. A file whose second column refers back
// to the first column's rule is refused instead of giving the rule two owners.
TEST(GwiseTable, RepeatColumnRefusesARuleSharedWithAnotherColumn) {
  CRepeateEvtField withRule;
  CDayName daily(1, 1, -1, 0);
  withRule.SetRule(&daily);
  CRepeateEvtField withoutRule;

  CArchive out;
  out.WriteObject(&withRule);     // object 1, its rule object 2
  out.WriteObject(&withoutRule);  // ends with a null rule reference
  std::vector<BYTE> bytes = out.Buffer();
  // Makes sure that stepping back four bytes from the end stays inside the buffer.
  ASSERT_GE(bytes.size(), 4u);
  const BYTE backToRule[4] = {2, 0, 0, 0};
  // Overwrites the null reference at the end with 2 in little-endian order, the number of the
  // first column's rule. The rest of the archive stays valid, so the shared rule is the one thing
  // that can be refused.
  std::copy(std::begin(backToRule), std::end(backToRule), bytes.end() - 4);

  // Declared outside the callback, so a column read before the failure is still owned here and
  // freed normally.
  std::vector<std::unique_ptr<CObject>> read;
  const auto result = quillet::win::LoadArchiveBytes(bytes, [&](CArchive& in) {
    for (int i = 0; i < 2; ++i) read.emplace_back(in.ReadObject(RUNTIME_CLASS(CRepeateEvtField)));
  });
  EXPECT_FALSE(result);
  // The first column loads as usual. Reading the second fails before emplace_back can store it, so
  // one entry remains and the rule has a single owner to delete it.
  ASSERT_EQ(read.size(), 1u);  // the second column never reached its owner
}
