// Records as views: bookkeeping, change tracking, copy and equality,
// duplication into another table, and binding across purges and table death.
#include <gtest/gtest.h>

#include <memory>

#include "platform/palm/table/ToDoTable.h"

namespace {

// A to-do row with the given id, status and description.
void AddToDo(CToDoTable& t, DWORD id, int status, const char* text) {
  // Tracking is off (the 0), because the description is written after the status. With tracking
  // on, that write would turn a fldStatusNONE row into fldStatusUPDATE.
  CBaseRecord r(t, 0);
  ASSERT_EQ(t.AppendBlankRecord(r), 0);
  ASSERT_EQ(r.SetRecordId(id), 0);
  ASSERT_EQ(r.SetStatus(status), 0);
  ASSERT_EQ(r.SetStringField(TD_DESCRIPTION, text), 0);
}

TEST(Record, UnboundRecordAnswersNoFieldAndFalse) {
  CToDoTable t;
  CBaseRecord r(t, 0);
  // The outputs start with recognisable values so the last two checks can show that a failed
  // getter leaves them alone.
  DWORD id = 7;
  int status = 3;
  CString text;
  EXPECT_EQ(r.GetRecordId(id), TBLERR_NO_FIELD);
  EXPECT_EQ(r.SetStatus(fldStatusADD), TBLERR_NO_FIELD);
  EXPECT_EQ(r.GetStatus(status), TBLERR_NO_FIELD);
  EXPECT_EQ(r.GetStringField(TD_DESCRIPTION, text), TBLERR_NO_FIELD);
  EXPECT_FALSE(r.IsArchived());
  EXPECT_FALSE(r.IsDeleted());
  EXPECT_EQ(r.GetRow(), -1);
  EXPECT_EQ(id, 7u);
  EXPECT_EQ(status, 3);
}

TEST(Record, StatusAndArchiveBitAreSeparate) {
  CToDoTable t;
  CBaseRecord r(t, 0);
  ASSERT_EQ(t.AppendBlankRecord(r), 0);
  int status = -1;
  ASSERT_EQ(r.GetStatus(status), 0);
  EXPECT_EQ(status, fldStatusNONE);

  ASSERT_EQ(r.SetStatus(fldStatusDELETE), 0);
  ASSERT_EQ(r.SetArchiveBit(TRUE), 0);
  EXPECT_TRUE(r.IsArchived());
  EXPECT_TRUE(r.IsDeleted());
  ASSERT_EQ(r.GetStatus(status), 0);
  EXPECT_EQ(status, fldStatusDELETE);  // the bit never shows in the status

  ASSERT_EQ(r.SetStatus(fldStatusPENDING), 0);
  EXPECT_TRUE(r.IsArchived());  // a status change keeps the bit
  EXPECT_TRUE(r.IsPending());
  ASSERT_EQ(r.SetArchiveBit(FALSE), 0);
  EXPECT_FALSE(r.IsArchived());
  EXPECT_TRUE(r.IsPending());

  // The archive bit is not accepted as a status; it has its own setter. A refused value must also
  // leave the old status in place, which the IsPending check after the loop confirms.
  for (int bad : {3, 16, -1, fldStatusARCHIVE}) {
    EXPECT_EQ(r.SetStatus(bad), TBLERR_BAD_VALUE) << bad;
  }
  EXPECT_TRUE(r.IsPending());
}

TEST(Record, WrongKindIsNoField) {
  CToDoTable t;
  CBaseRecord r(t, 0);
  ASSERT_EQ(t.AppendBlankRecord(r), 0);
  LONG n = 0;
  // The position exists but holds a string. A mismatch of kind gives the same error as a position
  // that does not exist, and nothing is converted.
  EXPECT_EQ(r.GetIntegerField(TD_DESCRIPTION, n), TBLERR_NO_FIELD);
  EXPECT_EQ(r.SetBoolField(TD_PRIORITY, true), TBLERR_NO_FIELD);
  // TD_FIELD_COUNT is one past the last position and -1 is one before the first, so these two
  // calls test both ends of the range.
  EXPECT_EQ(r.SetStringField(TD_FIELD_COUNT, "x"), TBLERR_NO_FIELD);
  EXPECT_EQ(r.SetStringField(-1, "x"), TBLERR_NO_FIELD);
}

// One scenario: the tracking mode, the status before the write, whether the written value equals
// the stored one, and the status expected afterwards.
struct TrackingCase {
  int tracking;
  int status;
  bool sameValue;
  int expected;
};

TEST(Record, TrackedSettersMarkRealChangesOnly) {
  const TrackingCase cases[] = {
      {1, fldStatusNONE, true, fldStatusNONE},     // same value: no change
      {1, fldStatusNONE, false, fldStatusUPDATE},  // a real change
      {1, fldStatusADD, false, fldStatusADD},      // an added record stays added
      {1, fldStatusPENDING, false, fldStatusUPDATE},
      {0, fldStatusNONE, false, fldStatusNONE},    // tracking off
  };
  for (const auto& c : cases) {
    CToDoTable t;
    CBaseRecord r(t, c.tracking);
    ASSERT_EQ(t.AppendBlankRecord(r), 0);
    // Tracking is off while the starting values are stored, and the status is set last, so the row
    // enters the loop with exactly c.status.
    r.SetChangeTracking(0);
    ASSERT_EQ(r.SetStringField(TD_DESCRIPTION, "old"), 0);
    ASSERT_EQ(r.SetIntegerField(TD_PRIORITY, 3), 0);
    ASSERT_EQ(r.SetBoolField(TD_COMPLETED, true), 0);
    ASSERT_EQ(r.SetDateField(TD_DUE_DATE, 1000), 0);
    ASSERT_EQ(r.SetStatus(c.status), 0);
    r.SetChangeTracking(c.tracking);

    // Each kind of setter on its own record state.
    for (int kind = 0; kind < 4; ++kind) {
      // The status is put back before each setter. Otherwise a row that the string setter had
      // moved to fldStatusUPDATE would let the integer setter pass without marking anything.
      ASSERT_EQ(r.SetStatus(c.status), 0);
      LONG rc = 0;
      switch (kind) {
        // Each setter touches its own field and runs once per case, so the seeded value is still
        // there when its turn comes. The integer setter, for example, finds 3 and writes either 3
        // or 4.
        case 0: rc = r.SetStringField(TD_DESCRIPTION, c.sameValue ? "old" : "new"); break;
        case 1: rc = r.SetIntegerField(TD_PRIORITY, c.sameValue ? 3 : 4); break;
        // The seeded value is true, so sameValue can be passed as it is: true repeats the stored
        // value and false changes it.
        case 2: rc = r.SetBoolField(TD_COMPLETED, c.sameValue); break;
        case 3: rc = r.SetDateField(TD_DUE_DATE, c.sameValue ? 1000 : 2000); break;
      }
      ASSERT_EQ(rc, 0);
      int status = -1;
      ASSERT_EQ(r.GetStatus(status), 0);
      EXPECT_EQ(status, c.expected) << "tracking " << c.tracking << " status " << c.status
                                    << " same " << c.sameValue << " setter " << kind;
    }
  }
}

TEST(Record, EqualityIgnoresBookkeepingAndCopyTakesEverything) {
  CToDoTable t;
  AddToDo(t, 10, fldStatusNONE, "buy milk");
  AddToDo(t, 20, fldStatusUPDATE, "buy milk");
  CBaseRecord a(t, 0), b(t, 0);
  ASSERT_EQ(t.GetRecordAt(0, a), 0);
  ASSERT_EQ(t.GetRecordAt(1, b), 0);
  // The rows already differ in id and status. Category and archive bit are made to differ as well,
  // so the equality below has to ignore all of them.
  ASSERT_EQ(a.SetCategoryId(3), 0);
  ASSERT_EQ(a.SetArchiveBit(TRUE), 0);
  EXPECT_TRUE(a.IsRecordEqual(b));  // id, status, archive bit, category, placement ignored

  ASSERT_EQ(b.SetStringField(TD_NOTE, "two\r\nlines"), 0);
  EXPECT_FALSE(a.IsRecordEqual(b));

  // Unlike the comparison, the copy overwrites bookkeeping too: id 10 becomes 20, status NONE
  // becomes UPDATE, and category 3 becomes the 0 that b's row has had since it was appended.
  ASSERT_EQ(a.CopyFields(b), 0);
  EXPECT_TRUE(a.IsRecordEqual(b));
  DWORD id = 0;
  ASSERT_EQ(a.GetRecordId(id), 0);
  EXPECT_EQ(id, 20u);
  EXPECT_TRUE(a.IsModified());
  EXPECT_FALSE(a.IsArchived());  // the archive bit travels with the status
  int category = -1;
  ASSERT_EQ(a.GetCategoryId(category), 0);
  EXPECT_EQ(category, 0);

  CBaseRecord unbound(t, 0);
  // The two unbound cases have different codes: -1 when the destination has no row,
  // TBLERR_NO_FIELD when the source has none.
  EXPECT_EQ(unbound.CopyFields(b), -1);
  EXPECT_EQ(a.CopyFields(unbound), TBLERR_NO_FIELD);
  EXPECT_FALSE(unbound.IsRecordEqual(b));
}

TEST(Record, DuplicateIntoAnotherTable) {
  CToDoTable remote, local;
  AddToDo(remote, 0x123456, fldStatusUPDATE, "call Anna");
  CBaseRecord h(remote, 0);
  ASSERT_EQ(remote.GetRecordAt(0, h), 0);
  ASSERT_EQ(h.SetArchiveBit(TRUE), 0);
  ASSERT_EQ(h.SetCategoryId(5), 0);

  CBaseRecord copy(local, 0);
  // Flag 1 carries the source's id, status and archive bit over to the new row, and copy ends up
  // bound to that row.
  ASSERT_EQ(local.AppendDuplicateRecord(h, copy, 1), 0);
  EXPECT_EQ(local.GetRecordCount(), 1);
  EXPECT_EQ(copy.GetRow(), 0);
  EXPECT_TRUE(copy.IsRecordEqual(h));
  EXPECT_TRUE(copy.IsArchived());
  EXPECT_TRUE(copy.IsModified());
  int category = 0;
  ASSERT_EQ(copy.GetCategoryId(category), 0);
  EXPECT_EQ(category, 5);
  CBaseRecord found(local, 0);
  // Finding the row by id shows that the local table's id index learned the copied id as part of
  // the duplication.
  ASSERT_EQ(local.FindRecordById(0x123456, found), 0);
  EXPECT_EQ(found.GetRow(), 0);

  // Without flag 1 the copy is a new record.
  CBaseRecord fresh(local, 0);
  ASSERT_EQ(local.AppendDuplicateRecord(h, fresh, 0), 0);
  DWORD id = 99;
  ASSERT_EQ(fresh.GetRecordId(id), 0);
  // The source has id 0x123456, status UPDATE and the archive bit. With flag 0 none of these carry
  // over: the id is 0, the status is added and the bit is clear.
  EXPECT_EQ(id, 0u);
  EXPECT_TRUE(fresh.IsAdded());
  EXPECT_FALSE(fresh.IsArchived());

  // The copy is independent of its source.
  ASSERT_EQ(h.SetStringField(TD_DESCRIPTION, "changed"), 0);
  CString text;
  ASSERT_EQ(copy.GetStringField(TD_DESCRIPTION, text), 0);
  EXPECT_STREQ(text, "call Anna");
}

// A minimal layout of two integer fields that cannot match the to-do layout. The two -1 positions
// leave it without category and placement fields, so library calls that need them must fail
// instead of touching another column.
class TwoFieldTable : public CBaseTable {
 public:
  class Schema : public CBaseSchema {
   public:
    LONG DefineSchema() override {
      SetFieldCount(2);
      SetFieldType(0, eInteger);
      SetFieldType(1, eInteger);
      return SetLibraryPositions(0, 1, -1, -1);
    }
  };
  TwoFieldTable() { SetSchema(new Schema); }
};

TEST(Record, DuplicateRefusesOtherLayoutsAndForeignRecords) {
  CToDoTable todo;
  TwoFieldTable other;
  CBaseRecord src(other, 0);
  ASSERT_EQ(other.AppendBlankRecord(src), 0);
  CBaseRecord dst(todo, 0);
  // The layouts are compared before a row is added, so a refusal leaves the table empty and dst
  // unbound.
  EXPECT_EQ(todo.AppendDuplicateRecord(src, dst, 1), TBLERR_BAD_VALUE);
  EXPECT_EQ(todo.GetRecordCount(), 0);
  EXPECT_FALSE(dst.IsBound());

  CBaseRecord unbound(todo, 0);
  EXPECT_EQ(todo.AppendDuplicateRecord(unbound, dst, 1), TBLERR_NO_FIELD);
  // A record of another table cannot be bound here.
  EXPECT_EQ(todo.AppendBlankRecord(src), TBLERR_BAD_VALUE);
  EXPECT_EQ(todo.GetRecordCount(), 0);
  // Library calls a table without those positions does not have.
  int category = 0;
  EXPECT_EQ(src.GetCategoryId(category), TBLERR_NO_FIELD);
  EXPECT_EQ(other.ClearPlacementField(), TBLERR_NO_FIELD);
}

TEST(Record, PurgeAndTableDeathUnbindRecords) {
  // The table is held by pointer so that it can be destroyed while records made on it are still
  // alive.
  auto t = std::make_unique<CToDoTable>();
  AddToDo(*t, 1, fldStatusDELETE, "gone");
  AddToDo(*t, 2, fldStatusNONE, "kept");
  AddToDo(*t, 3, fldStatusDELETE, "gone too");
  // One record is bound to each row, so the purge can be observed from a removed row, a kept row
  // and another removed row.
  CBaseRecord first(*t, 0), second(*t, 0), third(*t, 0);
  ASSERT_EQ(t->GetRecordAt(0, first), 0);
  ASSERT_EQ(t->GetRecordAt(1, second), 0);
  ASSERT_EQ(t->GetRecordAt(2, third), 0);
  ASSERT_EQ(third.SetArchiveBit(TRUE), 0);  // archived and deleted: purged as well

  ASSERT_EQ(t->PurgeDeletedRecords(), 0);
  EXPECT_EQ(t->GetRecordCount(), 1);
  EXPECT_FALSE(first.IsBound());
  EXPECT_FALSE(third.IsBound());
  // Row 1 moves up to row 0 when the row before it goes, and the bound record follows it.
  EXPECT_EQ(second.GetRow(), 0);
  CBaseRecord r(*t, 0);
  // The id index has to be purged along with the rows, or id 1 would lead to a row that is gone.
  EXPECT_EQ(t->FindRecordById(1, r), TBLERR_NOT_FOUND);
  EXPECT_EQ(t->FindRecordById(2, r), 0);

  // The record lives on the heap so that its destructor can be run at a chosen moment, after the
  // table's. The records on the stack also outlive the table and are destroyed when the test ends.
  auto survivor = std::make_unique<CBaseRecord>(*t, 0);
  ASSERT_EQ(t->GetRecordAt(0, *survivor), 0);
  t.reset();
  EXPECT_FALSE(survivor->IsBound());
  EXPECT_EQ(survivor->GetTable(), nullptr);
  EXPECT_EQ(survivor->SetStatus(fldStatusADD), TBLERR_NO_FIELD);
  survivor.reset();  // must not touch the dead table
}

TEST(Record, PurgeAllKeepsCategories) {
  CToDoTable t;
  AddToDo(t, 1, fldStatusNONE, "a");
  ASSERT_EQ(t.GetCategoryManager()->Add(CCategory(1, 7, "Work")), 0);
  ASSERT_EQ(t.PurgeAllRecords(), 0);
  EXPECT_EQ(t.GetRecordCount(), 0);
  EXPECT_EQ(t.GetCategoryManager()->GetCount(), 1);
  CBaseRecord r(t, 0);
  // The index is emptied with the rows, although the categories stay.
  EXPECT_EQ(t.FindRecordById(1, r), TBLERR_NOT_FOUND);
}

TEST(Iterator, WalksEveryRowAndFindsById) {
  CToDoTable t;
  // The iterator is made while the table is empty and is used again after three appends, so it
  // must look at the table's current rows and not at a count taken at construction.
  CToDoIterator it(t);
  CBaseRecord r(t, 0);
  EXPECT_EQ(it.FindFirst(r), TBLERR_END);

  AddToDo(t, 5, fldStatusNONE, "a");
  AddToDo(t, 6, fldStatusDELETE, "b");  // deleted rows are visited too
  AddToDo(t, 7, fldStatusNONE, "c");
  int visited = 0;
  for (LONG rc = it.FindFirst(r); rc == 0; rc = it.FindNext(r)) ++visited;
  EXPECT_EQ(visited, 3);
  EXPECT_FALSE(r.IsBound());  // unbound at the end
  // Once the walk has ended, asking again gives the same answer; it does not wrap round to the
  // first row.
  EXPECT_EQ(it.FindNext(r), TBLERR_END);

  // Id 6 is in row 1. The find moves the iterator there, so the next step gives row 2 with id 7.
  ASSERT_EQ(it.FindRecByID(6, r), 0);
  EXPECT_EQ(it.GetPosition(), 1);
  ASSERT_EQ(it.FindNext(r), 0);  // continues after the found row
  DWORD id = 0;
  ASSERT_EQ(r.GetRecordId(id), 0);
  EXPECT_EQ(id, 7u);

  // r was bound to row 2 before this call. A failed find unbinds it, so a caller cannot mistake
  // the old row for a result.
  EXPECT_EQ(it.FindRecByID(8, r), TBLERR_NOT_FOUND);
  EXPECT_FALSE(r.IsBound());
}

}  // namespace
