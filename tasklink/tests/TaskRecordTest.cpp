// CTaskRecord: typed accessors, the setter rule and the text forms.
#include "tasklink/TaskRecord.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/palm/table/MaxDate.h"
#include "platform/palm/table/ToDoTable.h"
#include "platform/win/Time.h"
#include "tasklink/ToDoConverter.h"

namespace {

// Checks a record that works on a row of a CToDoTable: AppendBlankRecord binds it to a row, and
// until then its accessors answer an error code. Setters mark a record as updated only while
// change tracking is on and the value really differs. The later tests cover IsRecordEqual and
// CopyFields, which judge values by what the handheld can hold, so that a value it cut neither
// counts as a change nor replaces the desktop's. The table is declared before the record because
// the record is built on it.
class TaskRecordTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(table.AppendBlankRecord(record), 0); }
  CToDoTable table;
  CTaskRecord record{table};
};

TEST_F(TaskRecordTest, AccessorsStoreEveryField) {
  ASSERT_EQ(record.SetDescription("Buy milk"), 0);
  ASSERT_EQ(record.SetDueDate(1072825200), 0);
  ASSERT_EQ(record.SetCompleted(true), 0);
  ASSERT_EQ(record.SetPriority(4), 0);
  ASSERT_EQ(record.SetPrivate(true), 0);
  ASSERT_EQ(record.SetCategoryText("3"), 0);
  ASSERT_EQ(record.SetNote("ID<<~\nline"), 0);

  CString text;
  time_t due = 0;
  int priority = 0;
  EXPECT_EQ(record.GetDescription(text), 0);
  EXPECT_EQ(text, "Buy milk");
  EXPECT_EQ(record.GetDueDate(due), 0);
  EXPECT_EQ(due, 1072825200);
  EXPECT_TRUE(record.IsCompleted());
  EXPECT_EQ(record.GetPriority(priority), 0);
  EXPECT_EQ(priority, 4);
  EXPECT_TRUE(record.IsPrivate());
  int category = -1;
  EXPECT_EQ(record.GetCategoryId(category), 0);
  EXPECT_EQ(category, 3);
  EXPECT_EQ(record.GetNote(text), 0);
  EXPECT_EQ(text, "ID<<~\nline");
}

TEST_F(TaskRecordTest, BlankRecordHasNoDueDate) {
  // Starts at 0, which is not the expected value, so the getter has to write maxDate() itself;
  // that value, not 0, stands for "no due date".
  time_t due = 0;
  ASSERT_EQ(record.GetDueDate(due), 0);
  EXPECT_EQ(due, maxDate());
}

TEST(TaskRecordUnbound, EveryAccessorAnswersNoField) {
  CToDoTable table;
  CTaskRecord record(table);
  // A getter that fails must leave its output alone; the check near the end finds "kept" still
  // there after three failed getters.
  CString text = "kept";
  time_t due = 0;
  int priority = 0;
  EXPECT_EQ(record.GetDescription(text), 24577);
  EXPECT_EQ(record.SetDescription("x"), 24577);
  EXPECT_EQ(record.GetDueDate(due), 24577);
  EXPECT_EQ(record.SetDueDateText("2003/12/31 00:00"), 24577);
  EXPECT_EQ(record.GetPriority(priority), 24577);
  EXPECT_EQ(record.GetPriorityText(text), 24577);
  EXPECT_EQ(record.SetCategoryText("7"), 24577);
  EXPECT_EQ(record.GetNote(text), 24577);
  EXPECT_EQ(record.SetNote("x"), 24577);
  // These two return a plain bool and have no way to report the missing row, so an unbound record
  // looks open and public rather than failing.
  EXPECT_FALSE(record.IsCompleted());
  EXPECT_FALSE(record.IsPrivate());
  EXPECT_EQ(text, "kept");
  EXPECT_EQ(record.CopyFields(record), -1);
}

TEST_F(TaskRecordTest, TrackedSettersMarkOnlyRealChanges) {
  // The order matters: the value is stored first, then the status is cleared, and tracking goes on
  // last, so the setup itself leaves no mark.
  record.SetDescription("same");
  record.SetStatus(fldStatusNONE);
  record.SetChangeTracking(1);

  record.SetDescription("same");
  // A blank record has priority 0 and the text "0" stores 0, so this is the same value again and
  // not a change.
  record.SetPriorityText("0");
  int status = -1;
  record.GetStatus(status);
  EXPECT_EQ(status, fldStatusNONE) << "setting a value again is no change";

  record.SetNote("changed");
  record.GetStatus(status);
  EXPECT_EQ(status, fldStatusUPDATE);

  // A record just added stays added.
  record.SetStatus(fldStatusADD);
  // Completing the task is a real change, but an added record must not drop to updated: the other
  // side does not have it yet.
  record.SetCompleted(true);
  record.GetStatus(status);
  EXPECT_EQ(status, fldStatusADD);
}

TEST_F(TaskRecordTest, UntrackedSettersLeaveTheStatus) {
  record.SetStatus(fldStatusNONE);
  // Tracking was never switched on here, so even a new value leaves the status as it was; code
  // that relies on the status must turn tracking on before it edits.
  record.SetDescription("other");
  int status = -1;
  record.GetStatus(status);
  EXPECT_EQ(status, fldStatusNONE);
}

TEST_F(TaskRecordTest, PriorityText) {
  CString text;
  for (int p = 0; p <= 5; ++p) {
    record.SetPriority(p);
    ASSERT_EQ(record.GetPriorityText(text), 0);
    EXPECT_EQ(text, CString(static_cast<char>('0' + p)));
  }
  // The text still holds "5" from the loop, so a priority without a text form has to empty it, not
  // just leave it.
  record.SetPriority(9);
  record.GetPriorityText(text);
  EXPECT_EQ(text, "");

  const struct {
    const char* text;
    int priority;
  } cases[] = {{"1", 1}, {"3", 3}, {"5", 5}, {"03", 0}, {"0", 0}, {"", 0}, {"6", 0}, {"3 ", 0}};
  for (const auto& c : cases) {
    // No row expects 7, so a setter that ignored the text would be noticed. Only a single digit
    // from 1 to 5 counts: "03" and "3 " store 0 instead of 3.
    record.SetPriority(7);
    ASSERT_EQ(record.SetPriorityText(c.text), 0);
    int priority = -1;
    record.GetPriority(priority);
    EXPECT_EQ(priority, c.priority) << '"' << c.text << '"';
  }
}

TEST_F(TaskRecordTest, CategoryText) {
  CString text;
  record.SetCategoryText("7");
  ASSERT_EQ(record.GetCategoryText(text), 0);
  EXPECT_EQ(text, "7");
  record.SetCategoryId(15);
  record.GetCategoryText(text);
  EXPECT_EQ(text, "15");

  text = "untouched";
  // 15 above still has a text, 16 does not: the call answers 0 all the same and leaves the
  // caller's string as it was, so the return code alone does not tell whether a text was written.
  record.SetCategoryId(16);
  EXPECT_EQ(record.GetCategoryText(text), 0);
  EXPECT_EQ(text, "untouched");

  int id = -1;
  // Leading digits are taken and the rest is dropped, so "12abc" gives 12; a text without leading
  // digits gives 0.
  record.SetCategoryText("12abc");
  record.GetCategoryId(id);
  EXPECT_EQ(id, 12);
  record.SetCategoryText("abc");
  record.GetCategoryId(id);
  EXPECT_EQ(id, 0);
}

TEST_F(TaskRecordTest, DueDateText) {
  const struct {
    const char* text;
    time_t expected;
  } cases[] = {
      {"2003/12/31 00:00", CTime(2003, 12, 31, 0, 0, 0).GetTime()},
      {"2003/12/31 14:30", CTime(2003, 12, 31, 14, 30, 0).GetTime()},
      {"1999-07-05T09:05", CTime(1999, 7, 5, 9, 5, 0).GetTime()},  // separators unchecked
      {"2004/07/01 12:00", CTime(2004, 7, 1, 12, 0, 0).GetTime()},  // summer time
      {"2003/12/31", CTime(2003, 12, 31, 0, 0, 0).GetTime()},
      // No readable date: no due date rather than a made-up one.
      {"", maxDate()},
      {"none", maxDate()},
      {"2003/13/01 00:00", maxDate()},
      {"2003/12/00 00:00", maxDate()},
  };
  for (const auto& c : cases) {
    // Reset to a date no row expects, so an unreadable text must store maxDate() itself. The
    // setter answers 0 even then, and a caller learns of it only from the stored date.
    record.SetDueDate(0);
    ASSERT_EQ(record.SetDueDateText(c.text), 0);
    time_t due = 0;
    record.GetDueDate(due);
    EXPECT_EQ(due, c.expected) << '"' << c.text << '"';
  }
}

TEST_F(TaskRecordTest, EqualityAndCopyCoverTheUserFields) {
  CTaskRecord other(table);
  ASSERT_EQ(table.AppendBlankRecord(other), 0);
  record.SetRecordId(11);
  other.SetRecordId(22);
  EXPECT_TRUE(record.IsRecordEqual(other)) << "record ids are bookkeeping, not content";

  const std::function<void(CTaskRecord&)> changes[] = {
      [](CTaskRecord& r) { r.SetDescription("d"); }, [](CTaskRecord& r) { r.SetDueDate(5); },
      [](CTaskRecord& r) { r.SetCompleted(true); },  [](CTaskRecord& r) { r.SetPriority(2); },
      [](CTaskRecord& r) { r.SetPrivate(true); },    [](CTaskRecord& r) { r.SetCategoryId(4); },
      [](CTaskRecord& r) { r.SetNote("n"); },
  };
  // From the second round on, the record still holds the change copied before, so a copy must
  // bring blank values too: after the description "d", the copy of a record with only a due date
  // has to empty the description again.
  for (const auto& change : changes) {
    CTaskRecord changed(table);
    ASSERT_EQ(table.AppendBlankRecord(changed), 0);
    change(changed);
    EXPECT_FALSE(record.IsRecordEqual(changed));
    ASSERT_EQ(record.CopyFields(changed), 0);
    EXPECT_TRUE(record.IsRecordEqual(changed));
  }
  DWORD id = 0;
  record.GetRecordId(id);
  EXPECT_EQ(id, 0u) << "the copy takes the bookkeeping too";

  // A record without a row equals nothing, not even a blank one, so a missing record cannot pass
  // for an unchanged one.
  CTaskRecord unbound(table);
  EXPECT_FALSE(record.IsRecordEqual(unbound));
}

// The GroupWise identifier at the head of a note is the conduit's: a note
// without it holds the same user text, and a copy without it keeps it.
TEST_F(TaskRecordTest, TheIdentifierInTheNoteIsNotTheUsersContent) {
  CTaskRecord other(table);
  ASSERT_EQ(table.AppendBlankRecord(other), 0);
  struct Case {
    const char *mine, *theirs;
    bool equal;
  } cases[] = {
      {"AB.01<<~\nfinal", "final", true},
      {"final", "AB.01<<~\nfinal", true},
      {"AB.01<<~\nfinal", "draft", false},
      {"AB.01<<~\nfinal", "CD.02<<~\nfinal", false},
      {"AB.01<<~\nfinal", "AB.01<<~\nfinal", true},
      {"AB.01<<~\r\none\r\ntwo", "AB.01<<~\none\ntwo", true},  // as the handheld gives it back
      {"one\r\ntwo", "one two", false},
  };
  for (const auto& c : cases) {
    // Identifiers count only when both notes carry one: AB.01 against none is equal if the text
    // is, AB.01 against CD.02 is not. CR LF and LF are the same line end, but a line end is not a
    // space.
    record.SetNote(c.mine);
    other.SetNote(c.theirs);
    EXPECT_EQ(record.IsRecordEqual(other) != FALSE, c.equal) << c.mine << " / " << c.theirs;
  }
  // The handheld keeps a due date as a day.
  record.SetNote("");
  other.SetNote("");
  record.SetDueDateText("2003/12/06 17:00");
  other.SetDueDateText("2003/12/06 00:00");
  EXPECT_TRUE(record.IsRecordEqual(other));
  other.SetDueDateText("2003/12/07 00:00");
  EXPECT_FALSE(record.IsRecordEqual(other));
  other.SetDueDateText("2003/12/06 00:00");

  // The incoming note has no identifier, so the copy takes its text and puts it behind the
  // identifier already there; losing AB.01 would cut the task's tie to its GroupWise item.
  record.SetNote("AB.01<<~\ndraft");
  other.SetNote("final");
  ASSERT_EQ(record.CopyFields(other), 0);
  CString note;
  record.GetNote(note);
  EXPECT_EQ(note.str(), "AB.01<<~\nfinal");
  other.SetNote("CD.02<<~\nnew");
  ASSERT_EQ(record.CopyFields(other), 0);
  record.GetNote(note);
  EXPECT_EQ(note.str(), "CD.02<<~\nnew") << "an identifier that comes along wins";
}

}  // namespace

namespace {

// What the handheld gives back of a desktop value it could not hold is no
// change, and a copy of the handheld's record keeps the desktop's value; a
// real change on the handheld is taken.
TEST_F(TaskRecordTest, ValuesTheHandheldCannotHoldStayTheDesktops) {
  // 9 characters of identifier and 6000 of text, more than kTextRoom, so the handheld can hold
  // only the start of it.
  const std::string longNote = "AB.01<<~\n" + std::string(6000, 'n');
  const std::string longSubject(5000, 's');
  struct Case {
    const char* name;
    std::function<void(CTaskRecord&)> desktop, handheld;
    bool kept;  // equal, and the copy keeps the desktop's values
  } cases[] = {
      {"year past 2031", [](CTaskRecord& r) { r.SetDueDateText("2035/03/15 00:00"); },
       [](CTaskRecord& r) { r.SetDueDateText("2031/03/15 00:00"); }, true},
      {"time of day", [](CTaskRecord& r) { r.SetDueDateText("2003/12/05 17:00"); },
       [](CTaskRecord& r) { r.SetDueDateText("2003/12/05 00:00"); }, true},
      {"another day", [](CTaskRecord& r) { r.SetDueDateText("2035/03/15 00:00"); },
       [](CTaskRecord& r) { r.SetDueDateText("2031/03/16 00:00"); }, false},
      {"cut note", [&](CTaskRecord& r) { r.SetNote(longNote); },
       [&](CTaskRecord& r) { r.SetNote(longNote.substr(0, CToDoConverter::kTextRoom)); }, true},
      {"note shortened further", [&](CTaskRecord& r) { r.SetNote(longNote); },
       [&](CTaskRecord& r) { r.SetNote(longNote.substr(0, 100)); }, false},
      {"cut description",
       [&](CTaskRecord& r) {
         r.SetDescription(longSubject);
         r.SetNote("AB.01<<~\nm");
       },
       [&](CTaskRecord& r) {
         // The 9 is the length of "AB.01<<~\n": when the description is too long, the identifier
         // part still gets its place and the user's part of the note comes back empty.
         r.SetDescription(longSubject.substr(0, CToDoConverter::kTextRoom - 9));
         r.SetNote("AB.01<<~\r\n");
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CToDoTable t;
    CTaskRecord desktop(t), handheld(t), before(t);
    ASSERT_EQ(t.AppendBlankRecord(desktop), 0);
    ASSERT_EQ(t.AppendBlankRecord(handheld), 0);
    ASSERT_EQ(t.AppendBlankRecord(before), 0);
    c.desktop(desktop);
    c.desktop(before);
    // The handheld's record starts as the desktop's and then gets the values that came back, so
    // the two differ only in what the case is about. The third record keeps the desktop's values,
    // because the copy below overwrites the first.
    c.desktop(handheld);
    c.handheld(handheld);
    EXPECT_EQ(handheld.IsRecordEqual(desktop) != FALSE, c.kept);
    ASSERT_EQ(desktop.CopyFields(handheld), 0);
    const CTaskRecord& expected = c.kept ? before : handheld;
    time_t one = 0, two = 0;
    desktop.GetDueDate(one);
    expected.GetDueDate(two);
    EXPECT_EQ(one, two);
    CString a, b;
    desktop.GetNote(a);
    expected.GetNote(b);
    EXPECT_TRUE(a == b);
    desktop.GetDescription(a);
    expected.GetDescription(b);
    EXPECT_TRUE(a == b);
  }
}

}  // namespace
