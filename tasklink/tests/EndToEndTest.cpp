// The to-do conduit through the real programs: `palmdb` changes the handheld
// as its To Do application would, `hotsync` runs the conduit library, and
// the desktop file is read back with the table library.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/palm/sync/Pdb.h"
#include "platform/palm/sync/SyncManager.h"
#include "platform/palm/table/MaxDate.h"
#include "platform/palm/table/ToDoTable.h"
#include "platform/win/Time.h"
#include "tasklink/TaskRecord.h"
#include "tests/support/TestEnv.h"
#include "tests/support/World.h"
#include "tools/HandheldRecords.h"

namespace fs = std::filesystem;
using quillet::testing::RunResult;
using quillet::testing::World;

namespace {

// One field set of a desktop record, for comparisons.
struct Item {
  std::string description;
  time_t due = 0;
  int priority = 0;
  bool completed = false;
  bool isPrivate = false;
  int category = 0;
  std::string note;
  int status = 0;
};

class ToDoEndToEnd : public quillet::testing::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    hh = Root() / "hh";
    desk = Root() / "desk";
  }
  // The test's folder is laid out as a test world's; its programs run in it.
  World W() const { return World(Root()); }

  std::string Palmdb(std::vector<std::string> args, const fs::path& dir = {}) {
    if (args.size() > 1) args.insert(args.begin() + 1, (dir.empty() ? hh : dir).string());
    const RunResult r = W().Palmdb(std::move(args));
    EXPECT_EQ(r.status, 0) << r.err;
    while (!r.out.empty() && r.out.back() == '\n') return r.out.substr(0, r.out.size() - 1);
    return r.out;
  }
  void Init(const fs::path& dir) {
    const RunResult r = W().InitHandheld(dir.string());
    ASSERT_EQ(r.status, 0) << r.err;
  }
  RunResult HotSync(std::vector<std::string> extra = {}, const fs::path& dir = {},
                    const std::vector<std::string>& env = {}) {
    return W().HotSync({.handheld = (dir.empty() ? hh : dir).string(),
                        .desktop = desk.string(),
                        .conduits = {"todo"},
                        .env = env,
                        .args = std::move(extra)});
  }
  void SyncOk(std::vector<std::string> extra = {}, const fs::path& dir = {}) {
    const RunResult r = HotSync(extra, dir);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    ASSERT_NE(r.out.find("OK To Do List"), std::string::npos) << r.out;
  }

  fs::path TodoDir() const { return desk / "Ann" / "todo"; }
  fs::path DataFile() const { return TodoDir() / "todo.dat"; }

  std::vector<Item> Desktop() {
    std::vector<Item> items;
    CToDoTable table;
    EXPECT_EQ(table.OpenFrom(DataFile().c_str(), 0), 0);
    CTaskRecord r(table);
    for (LONG row = 0; table.GetRecordAt(row, r) == 0; ++row) {
      Item it;
      CString s;
      r.GetDescription(s);
      it.description = s.str();
      r.GetDueDate(it.due);
      r.GetPriority(it.priority);
      it.completed = r.IsCompleted();
      it.isPrivate = r.IsPrivate();
      r.GetCategoryId(it.category);
      r.GetNote(s);
      it.note = s.str();
      r.GetStatus(it.status);
      items.push_back(it);
    }
    return items;
  }
  // Changes the desktop file as a desktop application would: the record
  // marked modified, or a new one marked added.
  void EditDesktop(const std::function<void(CToDoTable&)>& edit) {
    CToDoTable table;
    ASSERT_EQ(table.OpenFrom(DataFile().c_str(), 0), 0);
    edit(table);
    ASSERT_EQ(table.SaveTo(DataFile().c_str()), 0);
  }
  std::vector<quillet::palm::PdbRecord> Handheld(const fs::path& dir = {}) {
    quillet::palm::PdbFile db;
    std::string error;
    EXPECT_TRUE(quillet::palm::ReadPdbFile((dir.empty() ? hh : dir) / "ToDoDB.pdb", db, error)) << error;
    return db.records;
  }
  static const Item* Find(const std::vector<Item>& items, const std::string& description) {
    for (const Item& it : items)
      if (it.description == description) return &it;
    return nullptr;
  }

  fs::path hh, desk;
};

TEST_F(ToDoEndToEnd, ItemsTravelBothWaysByteForByte) {
  Init(hh);
  Palmdb({"categories", "todo", "add", "Errands"});
  Palmdb({"add", "todo", "--description", "Buy milk", "--due", "2003-12-31", "--priority", "3",
          "--completed", "--private", "--category", "Errands", "--note", "line 1\nline 2"});
  Palmdb({"add", "todo", "--description", "Some day", "--priority", "5"});
  SyncOk();

  // The desktop holds both, with desktop line breaks and "no due date".
  const std::vector<Item> items = Desktop();
  ASSERT_EQ(items.size(), 2u);
  const Item* milk = Find(items, "Buy milk");
  const Item* someday = Find(items, "Some day");
  ASSERT_TRUE(milk && someday);
  EXPECT_EQ(milk->due, CTime(2003, 12, 31, 0, 0, 0).GetTime());
  EXPECT_EQ(milk->priority, 3);
  EXPECT_TRUE(milk->completed);
  EXPECT_TRUE(milk->isPrivate);
  EXPECT_NE(milk->category, 0);
  EXPECT_EQ(milk->note, "line 1\r\nline 2");
  EXPECT_EQ(someday->due, maxDate());
  EXPECT_EQ(someday->priority, 5);
  EXPECT_FALSE(someday->completed || someday->isPrivate);

  // The handheld's own records: due 31 December 2003, completed with
  // priority 3; and no due date at all.
  const auto first = Handheld();
  ASSERT_EQ(first.size(), 2u);
  quillet::tools::TodoRecord hhMilk, hhSomeday;
  std::string error;
  ASSERT_TRUE(quillet::tools::UnpackTodo(first[0].data, hhMilk, error)) << error;
  ASSERT_TRUE(quillet::tools::UnpackTodo(first[1].data, hhSomeday, error)) << error;
  EXPECT_EQ(hhMilk.description, "Buy milk");
  EXPECT_EQ(hhMilk.due, (quillet::tools::HhDate{2003, 12, 31}));
  EXPECT_TRUE(hhMilk.completed);
  EXPECT_EQ(hhMilk.priority, 3);
  EXPECT_FALSE(hhSomeday.due.has_value());

  // Back out to a new handheld: the same records, byte for byte.
  const fs::path other = Root() / "hh2";
  Init(other);
  SyncOk({"--type", "pc-to-hh"}, other);
  const auto second = Handheld(other);
  ASSERT_EQ(second.size(), first.size());
  for (size_t i = 0; i < first.size(); ++i) {
    EXPECT_EQ(second[i].data, first[i].data) << "record " << i;
    EXPECT_EQ(second[i].category, first[i].category);
    EXPECT_EQ(second[i].attributes & RECATTR_SECRET, first[i].attributes & RECATTR_SECRET);
  }
  EXPECT_NE(Palmdb({"categories", "todo"}, other).find("Errands"), std::string::npos);

  // At the default trace level the log holds the start line and the summary only.
  const std::string trace = ReadFile(TodoDir() / "vantrel.log");
  EXPECT_NE(trace.find("GroupWise sync Started...\n"), std::string::npos);
  EXPECT_EQ(std::count(trace.begin(), trace.end(), '\n'), 2 * (1 + 7)) << trace;
}

TEST_F(ToDoEndToEnd, EditsAndDeletionsInFastAndSlowSyncs) {
  Init(hh);
  const std::string a = Palmdb({"add", "todo", "--description", "Alpha", "--due", "2004-07-01"});
  const std::string b = Palmdb({"add", "todo", "--description", "Bravo"});
  Palmdb({"add", "todo", "--description", "Charlie", "--note", "c"});
  SyncOk();
  ASSERT_EQ(Desktop().size(), 3u);

  // Handheld edits and deletions, fast sync.
  Palmdb({"edit", "todo", a, "--description", "Alpha changed", "--priority", "4"});
  Palmdb({"delete", "todo", b});
  SyncOk({"--type", "fast"});
  auto items = Desktop();
  ASSERT_EQ(items.size(), 2u);
  ASSERT_TRUE(Find(items, "Alpha changed"));
  EXPECT_EQ(Find(items, "Alpha changed")->priority, 4);
  EXPECT_EQ(Find(items, "Alpha changed")->due, CTime(2004, 7, 1, 0, 0, 0).GetTime());
  EXPECT_FALSE(Find(items, "Bravo"));
  EXPECT_EQ(Handheld().size(), 2u) << "the deleted record is purged from the handheld";

  // Desktop edits and a desktop addition reach the handheld in a fast sync.
  EditDesktop([](CToDoTable& table) {
    CTaskRecord r(table);
    for (LONG row = 0; table.GetRecordAt(row, r) == 0; ++row) {
      CString d;
      r.GetDescription(d);
      if (d == "Charlie") {
        r.SetNote("c\r\nsecond line");
        r.SetStatus(fldStatusUPDATE);
      }
    }
    CTaskRecord added(table);
    ASSERT_EQ(table.AppendBlankRecord(added), 0);
    added.SetDescription("Delta from the desktop");
    added.SetPriority(2);
    added.SetStatus(fldStatusADD);
  });
  SyncOk({"--type", "fast"});
  const std::string list = Palmdb({"list", "todo"});
  EXPECT_NE(list.find("\"Charlie\" note \"c\\nsecond line\""), std::string::npos) << list;
  EXPECT_NE(list.find("priority 2 \"Delta from the desktop\""), std::string::npos) << list;
  EXPECT_EQ(Handheld().size(), 3u);
  for (const Item& it : Desktop()) EXPECT_EQ(it.status, fldStatusNONE) << it.description;

  // Slow sync: a handheld edit and a deletion are found by comparing every record.
  Palmdb({"edit", "todo", a, "--completed"});
  Palmdb({"delete", "todo", a});
  SyncOk({"--type", "slow"});
  items = Desktop();
  EXPECT_FALSE(Find(items, "Alpha changed"));
  EXPECT_TRUE(Find(items, "Charlie"));
  EXPECT_TRUE(Find(items, "Delta from the desktop"));
  EXPECT_EQ(items.size(), Handheld().size());
}

TEST_F(ToDoEndToEnd, SlowSyncTakesAHandheldChangeTheFlagsMissed) {
  Init(hh);
  const std::string id = Palmdb({"add", "todo", "--description", "Echo"});
  SyncOk();
  // The handheld changes the record, then a HotSync with another desktop
  // clears its dirty mark; this desktop's slow sync still sees the change
  // because the record differs from the backup copy.
  Palmdb({"edit", "todo", id, "--description", "Echo changed"});
  quillet::palm::PdbFile db;
  std::string error;
  ASSERT_TRUE(quillet::palm::ReadPdbFile(hh / "ToDoDB.pdb", db, error)) << error;
  for (auto& r : db.records) r.attributes &= BYTE(~RECATTR_DIRTY);
  ASSERT_TRUE(quillet::palm::WritePdbFile(hh / "ToDoDB.pdb", db, error)) << error;
  SyncOk({"--type", "slow"});
  const auto items = Desktop();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].description, "Echo changed");
}

TEST_F(ToDoEndToEnd, ArchivedItemIsKeptInTheDesktopArchive) {
  Init(hh);
  const std::string id = Palmdb({"add", "todo", "--description", "Keep a copy", "--note", "n"});
  Palmdb({"add", "todo", "--description", "Stays"});
  SyncOk();
  Palmdb({"delete", "todo", id, "--archive"});
  SyncOk({"--type", "fast"});

  const auto items = Desktop();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].description, "Stays");
  EXPECT_EQ(Handheld().size(), 1u);

  // The archive file of the record's category holds the record with its content.
  CToDoTable archive;
  ASSERT_EQ(archive.OpenFrom((TodoDir() / "Unfiled.TDA").c_str(), 0), 0);
  ASSERT_EQ(archive.GetRecordCount(), 1);
  CTaskRecord r(archive);
  ASSERT_EQ(archive.GetRecordAt(0, r), 0);
  CString text;
  r.GetDescription(text);
  EXPECT_EQ(text, "Keep a copy");
  r.GetNote(text);
  EXPECT_EQ(text, "n");
  const std::string log = ReadFile(desk / "Ann" / "HotSync.log");
  EXPECT_EQ(log.find("were not archived"), std::string::npos) << log;
}

TEST_F(ToDoEndToEnd, MissingHandheldDatabaseIsCreatedAndFilled) {
  Init(hh);
  Palmdb({"add", "todo", "--description", "From the first handheld"});
  SyncOk();
  const fs::path other = Root() / "hh2";
  Init(other);
  fs::remove(other / "ToDoDB.pdb");
  SyncOk({"--type", "slow"}, other);
  const auto records = Handheld(other);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_NE(Palmdb({"list", "todo"}, other).find("From the first handheld"), std::string::npos);
  SyncOk({}, other);  // and it syncs again afterwards
}

TEST_F(ToDoEndToEnd, PulledCableLosesNothing) {
  Init(hh);
  const std::string id = Palmdb({"add", "todo", "--description", "Alpha"});
  SyncOk();
  Palmdb({"edit", "todo", id, "--description", "Alpha on the handheld"});
  EditDesktop([](CToDoTable& table) {
    CTaskRecord added(table);
    ASSERT_EQ(table.AppendBlankRecord(added), 0);
    added.SetDescription("Bravo on the desktop");
    added.SetStatus(fldStatusADD);
  });
  const std::string before = ReadFile(DataFile());

  // The cable goes at the first record written to the handheld.
  const RunResult cut = HotSync({"--type", "fast"}, {}, {"QUILLET_HH_FAULT=SyncWriteRec:1"});
  EXPECT_NE(cut.status, 0);
  EXPECT_NE(cut.out.find("To Do List: finished with problems"), std::string::npos) << cut.out;
  EXPECT_EQ(ReadFile(DataFile()), before) << "the desktop file is not saved after a lost cable";

  // The next HotSync brings both sides together.
  SyncOk({"--type", "fast"});
  const auto items = Desktop();
  EXPECT_TRUE(Find(items, "Alpha on the handheld"));
  EXPECT_TRUE(Find(items, "Bravo on the desktop"));
  const std::string list = Palmdb({"list", "todo"});
  EXPECT_NE(list.find("Alpha on the handheld"), std::string::npos) << list;
  EXPECT_NE(list.find("Bravo on the desktop"), std::string::npos) << list;
}

TEST_F(ToDoEndToEnd, DueDateBefore1970StaysItsDay) {
  Init(hh);
  Palmdb({"add", "todo", "--description", "Old task", "--due", "1965-03-03", "--priority", "2"});
  SyncOk();
  const auto items = Desktop();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].due, CTime(1965, 3, 3, 0, 0, 0).GetTime());
  EXPECT_EQ(ReadFile(desk / "Ann" / "HotSync.log").find("moved to 1970"), std::string::npos);
}

TEST_F(ToDoEndToEnd, ConfigureStoresTheChoiceAndTheNextHotSyncHonoursIt) {
  if (!fs::exists("/usr/bin/script")) GTEST_SKIP() << "no /usr/bin/script to give the dialog a terminal";
  Init(hh);
  Palmdb({"add", "todo", "--description", "On the handheld"});
  SyncOk();
  EditDesktop([](CToDoTable& table) {
    CTaskRecord added(table);
    ASSERT_EQ(table.AppendBlankRecord(added), 0);
    added.SetDescription("Only on the desktop");
    added.SetStatus(fldStatusADD);
  });

  // The user answers the action dialog on a terminal: choice 3, "Handheld
  // overwrites Desktop", then ticks the default box.
  const auto configure = [&](const std::string& answers) {
    return W().RunOnTerminal(
        "hotsync", {"configure", "todo", "--handheld", hh.string(), "--desktop", desk.string()}, answers);
  };
  RunResult r = configure("3\ny\n");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("hh-to-pc for every HotSync"), std::string::npos) << r.out;

  // Cancel keeps the standing choice.
  r = configure("q\n");
  EXPECT_NE(r.out.find("settings not changed"), std::string::npos) << r.out;

  SyncOk();
  auto items = Desktop();
  ASSERT_EQ(items.size(), 1u) << "the handheld overwrote the desktop";
  EXPECT_EQ(items[0].description, "On the handheld");

  // Without a terminal nothing is stored on a guess: the choice must be
  // given on the command line.
  const std::vector<std::string> noTerminal = {"configure", "todo",      "--handheld",
                                               hh.string(), "--desktop", desk.string()};
  const std::string state = ReadFile(desk / "Ann" / "user.ini");
  r = W().Run("hotsync", noTerminal);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("--action"), std::string::npos) << r.err;
  EXPECT_EQ(ReadFile(desk / "Ann" / "user.ini"), state);
  std::vector<std::string> given = noTerminal;
  given.insert(given.end(), {"--action", "nothing"});
  r = W().Run("hotsync", given);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("for the next HotSync only"), std::string::npos) << r.out;
  r = HotSync();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("do nothing, as chosen"), std::string::npos) << r.out;
}

}  // namespace
