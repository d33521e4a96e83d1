// Table files: round trips that are byte-stable, a conduit's own field kind
// stored by class name, and files that are missing, damaged, foreign, of
// another table, or cannot be written, each refused with the old file left
// as it was.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/palm/table/ToDoTable.h"
#include "platform/win/FileSystem.h"
#include "tests/support/TestEnv.h"

namespace tabletest {

// A conduit's own field kind, as the calendar's repeat column is: a list of
// dates and an owned rule object, both written after the library's part.
class CRuleField : public CBaseField {
  DECLARE_SERIAL(CRuleField)

 public:
  CRuleField() : CBaseField(eRepeatEvent) {}
  void Serialize(CArchive& ar) override {
    CBaseField::Serialize(ar);
    if (ar.IsStoring()) {
      ar << m_Every;
      ar.WriteDWordArray(m_Dates);
    } else {
      ar >> m_Every;
      m_Dates = ar.ReadDWordArray();
    }
  }
  LONG Assign(const CBaseField& other) override {
    const auto* o = dynamic_cast<const CRuleField*>(&other);
    if (o == nullptr) return -1;
    m_Every = o->m_Every;
    m_Dates = o->m_Dates;
    return 0;
  }
  LONG Compare(const CBaseField& other) const override {
    const auto* o = dynamic_cast<const CRuleField*>(&other);
    return o != nullptr && o->m_Every == m_Every && o->m_Dates == m_Dates ? 0 : -1;
  }
  std::int32_t m_Every = 0;
  std::vector<DWORD> m_Dates;
};

class CRuleSchema : public CBaseSchema {
  DECLARE_SERIAL(CRuleSchema)

 public:
  CRuleSchema() : CBaseSchema(55) {}
  LONG DefineSchema() override {
    SetFieldCount(5);
    SetFieldType(0, eInteger);
    SetFieldType(1, eInteger);
    SetFieldType(2, eInteger);
    SetFieldType(3, eRepeatEvent);
    SetFieldType(4, eInteger);
    return SetLibraryPositions(0, 1, 4, 2);
  }
};

class CRuleTable : public CBaseTable {
  DECLARE_SERIAL(CRuleTable)

 public:
  CRuleTable() : CBaseTable(0x44420100) { SetSchema(new CRuleSchema); }
  CBaseField* CreateField(int kind) override {
    return kind == eRepeatEvent ? new CRuleField : CBaseTable::CreateField(kind);
  }
};

IMPLEMENT_SERIAL(CRuleField, CBaseField, 1)
IMPLEMENT_SERIAL(CRuleSchema, CBaseSchema, 1)
IMPLEMENT_SERIAL(CRuleTable, CBaseTable, 1)

}  // namespace tabletest

namespace {

using tabletest::CRuleField;
using tabletest::CRuleTable;

class TableFile : public quillet::testing::TempDirTest {
 protected:
  std::string PathOf(const char* name) const { return (Root() / name).string(); }

  // A to-do table with a few records of every field kind and two categories.
  static void Fill(CToDoTable& t) {
    const struct {
      DWORD id;
      int status;
      bool archived;
      const char* text;
      time_t due;
      int priority;
      int category;
    } rows[] = {
        {0x10, fldStatusNONE, false, "Steuererkl\xE4rung", 1072825200, 1, 1},
        {0x22, fldStatusUPDATE, true, "", maxDate(), 5, 0},
        {0, fldStatusADD, false, "new on the desktop", 0, 0, 2},
    };
    for (const auto& r : rows) {
      CBaseRecord rec(t, 0);
      ASSERT_EQ(t.AppendBlankRecord(rec), 0);
      ASSERT_EQ(rec.SetRecordId(r.id), 0);
      ASSERT_EQ(rec.SetStatus(r.status), 0);
      ASSERT_EQ(rec.SetArchiveBit(r.archived), 0);
      ASSERT_EQ(rec.SetStringField(TD_DESCRIPTION, r.text), 0);
      ASSERT_EQ(rec.SetDateField(TD_DUE_DATE, r.due), 0);
      ASSERT_EQ(rec.SetIntegerField(TD_PRIORITY, r.priority), 0);
      ASSERT_EQ(rec.SetBoolField(TD_COMPLETED, r.priority == 5), 0);
      ASSERT_EQ(rec.SetStringField(TD_NOTE, "line one\r\nline two"), 0);
      ASSERT_EQ(rec.SetCategoryId(r.category), 0);
      ASSERT_EQ(rec.SetPlacement(static_cast<LONG>(r.id)), 0);
    }
    ASSERT_EQ(t.GetCategoryManager()->Add(CCategory(0, 0, "Unfiled")), 0);
    CCategory business(1, 9, "Business", TRUE);
    business.SetFileName("business");
    ASSERT_EQ(t.GetCategoryManager()->Add(business), 0);
  }
};

TEST_F(TableFile, RoundTripIsByteStable) {
  CToDoTable a;
  Fill(a);
  ASSERT_EQ(a.SaveTo(PathOf("todo.dat").c_str()), 0);

  CToDoTable b;
  ASSERT_EQ(b.OpenFrom(PathOf("todo.dat").c_str(), 0), 0);
  ASSERT_EQ(b.GetRecordCount(), 3);
  CBaseRecord ra(a, 0), rb(b, 0);
  for (LONG i = 0; i < 3; ++i) {
    ASSERT_EQ(a.GetRecordAt(i, ra), 0);
    ASSERT_EQ(b.GetRecordAt(i, rb), 0);
    EXPECT_TRUE(rb.IsRecordEqual(ra)) << i;
    for (int pos = 0; pos < TD_FIELD_COUNT; ++pos) {
      EXPECT_EQ(rb.GetField(pos)->Compare(*ra.GetField(pos)), 0) << "row " << i << " field " << pos;
    }
  }
  ASSERT_EQ(b.GetRecordAt(1, rb), 0);
  EXPECT_TRUE(rb.IsArchived());
  ASSERT_EQ(b.FindRecordById(0x22, rb), 0);  // the index is rebuilt
  EXPECT_EQ(rb.GetRow(), 1);
  CCategory* c = nullptr;
  ASSERT_EQ(b.GetCategoryManager()->FindIndex(1, c), 0);
  EXPECT_STREQ(c->GetName(), "Business");
  EXPECT_EQ(c->GetID(), 9);
  EXPECT_TRUE(c->IsNameDirty());
  EXPECT_STREQ(c->GetFileName(), "business");

  ASSERT_EQ(b.SaveTo(PathOf("again.dat").c_str()), 0);
  EXPECT_EQ(ReadFile(Root() / "again.dat"), ReadFile(Root() / "todo.dat"));
}

// The bytes of a one-record file as the table has always written them: the
// file format is fixed (old files load, and save again to the same bytes).
TEST_F(TableFile, TheFileFormatStaysAsItWas) {
  const std::string golden(
      "\x51\x41\x52\x43\x01\x00\x00\x00\x40\x01\x00\x00\x74\x86\x26\x40\xff\xff\xff\xff"
      "\x01\x00\x0a\x00\x43\x54\x6f\x44\x6f\x54\x61\x62\x6c\x65\x00\x01\x44\x54\xff\xff"
      "\xff\xff\x01\x00\x0b\x00\x43\x54\x6f\x44\x6f\x53\x63\x68\x65\x6d\x61\x00\x00\x00"
      "\x00\x0a\x00\x00\x00\x01\x00\x00\x00\x01\x00\x00\x00\x01\x00\x00\x00\x05\x00\x00"
      "\x00\x03\x00\x00\x00\x06\x00\x00\x00\x01\x00\x00\x00\x06\x00\x00\x00\x01\x00\x00"
      "\x00\x05\x00\x00\x00\x00\x00\x00\x00\x01\x00\x00\x00\x08\x00\x00\x00\x02\x00\x00"
      "\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x07\x00\x00\x00\x55\x6e\x66"
      "\x69\x6c\x65\x64\x00\x00\x00\x00\x00\x01\x00\x00\x00\xff\xff\xff\xff\x01\x00\x0d"
      "\x00\x43\x49\x6e\x74\x65\x67\x65\x72\x46\x69\x65\x6c\x64\x01\x00\x00\x00\x10\x00"
      "\x00\x00\x03\x00\x00\x80\x01\x00\x00\x00\x82\x00\x00\x00\x03\x00\x00\x80\x01\x00"
      "\x00\x00\x07\x00\x00\x00\xff\xff\xff\xff\x01\x00\x0c\x00\x43\x53\x74\x72\x69\x6e"
      "\x67\x46\x69\x65\x6c\x64\x05\x00\x00\x00\x03\x00\x00\x00\x54\x65\x61\xff\xff\xff"
      "\xff\x01\x00\x0a\x00\x43\x44\x61\x74\x65\x46\x69\x65\x6c\x64\x03\x00\x00\x00\x70"
      "\x03\xf2\x3f\x00\x00\x00\x00\xff\xff\xff\xff\x01\x00\x0a\x00\x43\x42\x6f\x6f\x6c"
      "\x46\x69\x65\x6c\x64\x06\x00\x00\x00\x01\x03\x00\x00\x80\x01\x00\x00\x00\x02\x00"
      "\x00\x00\x06\x00\x00\x80\x06\x00\x00\x00\x00\x03\x00\x00\x80\x01\x00\x00\x00\x01"
      "\x00\x00\x00\x04\x00\x00\x80\x05\x00\x00\x00\x01\x00\x00\x00\x6e",
      336);
  CToDoTable expected;
  CBaseRecord r(expected, 0);
  ASSERT_EQ(expected.AppendBlankRecord(r), 0);
  r.SetRecordId(0x10);
  r.SetStatus(fldStatusUPDATE);
  r.SetArchiveBit(TRUE);
  r.SetStringField(TD_DESCRIPTION, "Tea");
  r.SetDateField(TD_DUE_DATE, 1072825200);
  r.SetIntegerField(TD_PRIORITY, 2);
  r.SetBoolField(TD_COMPLETED, true);
  r.SetStringField(TD_NOTE, "n");
  r.SetCategoryId(1);
  r.SetPlacement(7);
  ASSERT_EQ(expected.GetCategoryManager()->Add(CCategory(0, 0, "Unfiled")), 0);
  {
    // Saved by a table that is gone before the file is read: read, not shared.
    CToDoTable made;
    CBaseRecord copy(made, 0);
    ASSERT_EQ(made.AppendDuplicateRecord(r, copy, 1), 0);
    *made.GetCategoryManager() = *expected.GetCategoryManager();
    ASSERT_EQ(made.SaveTo(PathOf("made.dat").c_str()), 0);
    EXPECT_EQ(ReadFile(Root() / "made.dat"), golden);
  }

  WriteFile(Root() / "old.dat", golden);
  CToDoTable t;
  ASSERT_EQ(t.OpenFrom(PathOf("old.dat").c_str(), 0), 0);
  ASSERT_EQ(t.GetRecordCount(), 1);
  CBaseRecord loaded(t, 0);
  ASSERT_EQ(t.GetRecordAt(0, loaded), 0);
  EXPECT_TRUE(loaded.IsRecordEqual(r));
  DWORD id = 0;
  LONG placement = 0;
  EXPECT_EQ(loaded.GetRecordId(id), 0);
  EXPECT_EQ(id, 0x10u);
  EXPECT_TRUE(loaded.IsModified());
  EXPECT_TRUE(loaded.IsArchived());
  EXPECT_EQ(loaded.GetPlacement(placement), 0);
  EXPECT_EQ(placement, 7);
  ASSERT_EQ(t.SaveTo(PathOf("again.dat").c_str()), 0);
  EXPECT_EQ(ReadFile(Root() / "again.dat"), golden);
}

TEST_F(TableFile, ConduitFieldKindTravelsByClassName) {
  {
    // Gone before the file is read back: the rows are read, not shared.
    CRuleTable t;
    CBaseRecord r(t, 0);
    ASSERT_EQ(t.AppendBlankRecord(r), 0);
    auto* rule = dynamic_cast<CRuleField*>(r.GetField(3));
    ASSERT_NE(rule, nullptr);  // made by the table's factory
    rule->m_Every = 2;
    rule->m_Dates = {1000, 900, 86400};
    ASSERT_EQ(r.SetRecordId(77), 0);
    ASSERT_EQ(t.AppendBlankRecord(r), 0);  // a second row with an empty rule
    ASSERT_EQ(t.SaveTo(PathOf("datebook.dat").c_str()), 0);
  }

  const std::string bytes = ReadFile(Root() / "datebook.dat");
  EXPECT_NE(bytes.find("CRuleTable"), std::string::npos);
  EXPECT_NE(bytes.find("CRuleSchema"), std::string::npos);
  EXPECT_NE(bytes.find("CRuleField"), std::string::npos);

  CRuleTable back;
  ASSERT_EQ(back.OpenFrom(PathOf("datebook.dat").c_str(), 0), 0);
  EXPECT_EQ(back.GetMySchema()->GetTag(), 55);
  CBaseRecord b(back, 0);
  ASSERT_EQ(back.FindRecordById(77, b), 0);
  auto* loaded = dynamic_cast<CRuleField*>(b.GetField(3));
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->m_Every, 2);
  EXPECT_EQ(loaded->m_Dates, (std::vector<DWORD>{1000, 900, 86400}));
  int category = -1;
  ASSERT_EQ(b.GetCategoryId(category), 0);  // position 4 in this schema
  EXPECT_EQ(category, 0);
}

// A table opened from the bytes a live table was opened from or saved to
// takes that table's rows as the file holds them, sharing the values: a
// change on either side is that side's alone, a conduit's objects included.
TEST_F(TableFile, TablesOfTheSameBytesShareValuesUntilOneChangesThem) {
  CRuleTable data;
  CBaseRecord d(data, 0);
  for (DWORD id : {1u, 2u}) {
    ASSERT_EQ(data.AppendBlankRecord(d), 0);
    ASSERT_EQ(d.SetRecordId(id), 0);
    dynamic_cast<CRuleField*>(d.GetField(3))->m_Every = int(id);
  }
  ASSERT_EQ(data.SaveTo(PathOf("datebook.dat").c_str()), 0);
  ASSERT_EQ(data.SaveTo(PathOf("datebook.bak").c_str()), 0);
  // Changed after the save: the file, and so the backup, has the old value.
  ASSERT_EQ(data.FindRecordById(1, d), 0);
  dynamic_cast<CRuleField*>(d.GetField(3))->m_Every = 10;
  ASSERT_EQ(d.SetStatus(fldStatusUPDATE), 0);

  CRuleTable backup;
  ASSERT_EQ(backup.OpenFrom(PathOf("datebook.bak").c_str(), 0), 0);
  CBaseRecord b(backup, 0);
  ASSERT_EQ(backup.FindRecordById(1, b), 0);
  const CBaseRecord& view = b;
  EXPECT_EQ(dynamic_cast<const CRuleField*>(view.GetField(3))->m_Every, 1);
  EXPECT_FALSE(b.IsModified());
  ASSERT_EQ(backup.FindRecordById(2, b), 0);
  ASSERT_EQ(data.FindRecordById(2, d), 0);
  EXPECT_EQ(b.GetValuesStamp(), d.GetValuesStamp());  // shared
  dynamic_cast<CRuleField*>(b.GetField(3))->m_Every = 20;
  EXPECT_NE(b.GetValuesStamp(), d.GetValuesStamp());
  EXPECT_EQ(dynamic_cast<CRuleField*>(d.GetField(3))->m_Every, 2);
  ASSERT_EQ(b.SetPlacement(5), 0);  // bookkeeping is each row's own
  LONG placement = 0;
  ASSERT_EQ(d.GetPlacement(placement), 0);
  EXPECT_EQ(placement, -1);

  // The backup saved again holds the bytes the data table was saved with,
  // but its own change.
  ASSERT_EQ(backup.SaveTo(PathOf("again.bak").c_str()), 0);
  EXPECT_NE(ReadFile(Root() / "again.bak"), ReadFile(Root() / "datebook.bak"));
  CRuleTable third;
  ASSERT_EQ(third.OpenFrom(PathOf("again.bak").c_str(), 0), 0);
  CBaseRecord t(third, 0);
  ASSERT_EQ(third.FindRecordById(2, t), 0);
  EXPECT_EQ(dynamic_cast<CRuleField*>(t.GetField(3))->m_Every, 20);
}

// A table saved again with nothing changed, to a file nothing changed,
// writes nothing, but the save still counts for the fault switches; a file
// changed meanwhile, or a changed table, is written.
TEST_F(TableFile, AnUnchangedSaveWritesNothingButCounts) {
  const std::string path = PathOf("todo.dat");
  CToDoTable t;
  Fill(t);
  ASSERT_EQ(t.SaveTo(path.c_str()), 0);
  struct stat first {
  }, now{};
  ASSERT_EQ(::stat(path.c_str(), &first), 0);
  ASSERT_EQ(t.SaveTo(path.c_str()), 0);
  ASSERT_EQ(::stat(path.c_str(), &now), 0);
  EXPECT_EQ(now.st_ino, first.st_ino);

  setenv("QUILLET_FILE_FAULT", "replace:1", 1);
  quillet::win::ResetFileFaults();
  EXPECT_EQ(t.SaveTo(path.c_str()), TBLERR_WRITE) << "the unchanged save is still a replace";
  unsetenv("QUILLET_FILE_FAULT");
  quillet::win::ResetFileFaults();

  const std::string saved = ReadFile(Root() / "todo.dat");
  WriteFile(Root() / "todo.dat", "someone else's bytes");
  ASSERT_EQ(t.SaveTo(path.c_str()), 0);
  EXPECT_EQ(ReadFile(Root() / "todo.dat"), saved);

  CToDoTable reloaded;
  ASSERT_EQ(reloaded.OpenFrom(path.c_str(), 0), 0);
  CBaseRecord r(reloaded, 0);
  ASSERT_EQ(reloaded.GetRecordAt(0, r), 0);
  ASSERT_EQ(r.SetStringField(TD_DESCRIPTION, "changed"), 0);
  ASSERT_EQ(reloaded.SaveTo(path.c_str()), 0);
  EXPECT_NE(ReadFile(Root() / "todo.dat"), saved);
}

TEST_F(TableFile, MissingFileIsNoSuchFileAndEmptiesTheTable) {
  CToDoTable t;
  Fill(t);
  EXPECT_EQ(t.OpenFrom(PathOf("none.dat").c_str(), 0), TBLERR_NO_SUCH_FILE);
  EXPECT_EQ(TBLERR_NO_SUCH_FILE, 24582);
  EXPECT_EQ(t.GetRecordCount(), 0);
  EXPECT_EQ(t.GetCategoryManager()->GetCount(), 0);
}

TEST_F(TableFile, RefusedFilesAreLeftUntouchedAndTheTableEmpty) {
  CToDoTable good;
  Fill(good);
  ASSERT_EQ(good.SaveTo(PathOf("todo.dat").c_str()), 0);
  const std::string valid = ReadFile(Root() / "todo.dat");

  // A table of another class and layout under the same name.
  CRuleTable rules;
  CBaseRecord r(rules, 0);
  ASSERT_EQ(rules.AppendBlankRecord(r), 0);
  ASSERT_EQ(rules.SaveTo(PathOf("rules.dat").c_str()), 0);

  std::string flipped = valid;
  flipped[flipped.size() / 2] ^= 0x01;
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"flipped", flipped},
      {"truncated", valid.substr(0, valid.size() - 3)},
      {"header only", valid.substr(0, 16)},
      {"empty", ""},
      {"text", "Description,DueDate\nmilk,2003-12-31\n"},
  };
  for (const auto& c : cases) {
    const auto path = Root() / "bad.dat";
    WriteFile(path, c.bytes);
    CToDoTable t;
    Fill(t);
    EXPECT_EQ(t.OpenFrom(path.string().c_str(), 0), TBLERR_BAD_FILE) << c.name;
    EXPECT_EQ(t.GetRecordCount(), 0) << c.name;
    EXPECT_EQ(ReadFile(path), c.bytes) << c.name;
  }

  CToDoTable t;
  EXPECT_EQ(t.OpenFrom(PathOf("rules.dat").c_str(), 0), TBLERR_BAD_FILE);
  CRuleTable r2;
  EXPECT_EQ(r2.OpenFrom(PathOf("todo.dat").c_str(), 0), TBLERR_BAD_FILE);
  EXPECT_EQ(ReadFile(Root() / "todo.dat"), valid);
}

// Every replace fails as a full disk would.
class FullDisk : public quillet::win::FileSystem {
 public:
  quillet::win::FileSystem& real = quillet::win::PosixFileSystem();
  int ReadFile(const std::string& p, std::string& b) override { return real.ReadFile(p, b); }
  int ReplaceFile(const std::string&, std::string_view, const std::function<void()>&) override {
    return ENOSPC;
  }
  int AppendFile(const std::string&, std::string_view) override { return ENOSPC; }
  int RemoveFile(const std::string& p) override { return real.RemoveFile(p); }
  int ListDirectory(const std::string& d, std::vector<std::string>& n) override {
    return real.ListDirectory(d, n);
  }
  int MakeDirectories(const std::string& d) override { return real.MakeDirectories(d); }
  int Exists(const std::string& p, bool& dir) override { return real.Exists(p, dir); }
};

TEST_F(TableFile, FailedSaveKeepsTheOldFile) {
  CToDoTable t;
  Fill(t);
  ASSERT_EQ(t.SaveTo(PathOf("todo.dat").c_str()), 0);
  const std::string before = ReadFile(Root() / "todo.dat");

  CBaseRecord r(t, 0);
  ASSERT_EQ(t.AppendBlankRecord(r), 0);
  FullDisk disk;
  auto* previous = quillet::win::SetFileSystem(&disk);
  const LONG rc = t.SaveTo(PathOf("todo.dat").c_str());
  quillet::win::SetFileSystem(previous);
  EXPECT_EQ(rc, TBLERR_WRITE);
  EXPECT_EQ(ReadFile(Root() / "todo.dat"), before);
  EXPECT_EQ(t.GetRecordCount(), 4);  // the table itself is unchanged
}

}  // namespace
