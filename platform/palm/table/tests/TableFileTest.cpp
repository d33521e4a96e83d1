// Table files: round trips that are byte-stable, a conduit's own field kind
// stored by class name, and files that are missing, damaged, foreign, of
// another table, or cannot be written, each refused with the old file left
// as it was.
#include <gtest/gtest.h>

#include <cerrno>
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

TEST_F(TableFile, ConduitFieldKindTravelsByClassName) {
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
