// What the write-back decides for a record, and the command texts it sends:
// CompareRecords and CompareDeletedRecords on small desktop and mirror
// tables, the task helpers and the write commands.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "framework/LogMessages.h"
#include "gwsync/ActionCodes.h"
#include "platform/palm/table/ToDoTable.h"
#include "platform/win/StringRes.h"
#include "platform/win/Time.h"
#include "tasklink/GwiseConduitMonitor.h"
#include "tasklink/GwiseTask.h"
#include "tasklink/TaskCommands.h"
#include "tests/support/ConduitModule.h"
#include "tests/support/TestEnv.h"

namespace {

void NoProgress(const char*) {}

// The using declarations inherit the constructors and make both tables public, so a test can put
// records straight into them instead of going through files.
class Monitor : public CGwiseConduitMonitor {
 public:
  using CGwiseConduitMonitor::CGwiseConduitMonitor;
  using CGwiseConduitMonitor::m_GroupWiseRealTable;
  using CGwiseConduitMonitor::m_LocRealTable;
};

// The fields of one to-do record.
struct Fields {
  std::string description = "Task";
  // Due at 17:00 rather than midnight, so a case can move the time within the day (to 0:00) as
  // well as the day itself.
  time_t due = CTime(2003, 12, 5, 17, 0, 0).GetTime();
  int priority = 2;
  int category = 3;
  // The first line carries the identifier that ties a record to its task; the text after the line
  // break is the user's.
  std::string note = "ID1<<~\nmessage";
  bool completed = false;
  bool isPrivate = false;
  DWORD recordId = 10;
};

// Sets each value in Fields, so nothing in the compared record depends on what a blank record
// starts with.
void Fill(CTaskRecord& r, const Fields& f) {
  r.SetDescription(f.description);
  r.SetDueDate(f.due);
  r.SetPriority(f.priority);
  r.SetCategoryId(f.category);
  r.SetNote(f.note);
  r.SetCompleted(f.completed);
  r.SetPrivate(f.isPrivate);
  r.SetRecordId(f.recordId);
}

class Comparison : public quillet::testing::TempDirTest {
 protected:
  // Tests also call this between cases: the new monitor replaces the old one, so both tables start
  // empty again.
  void SetUp() override {
    TempDirTest::SetUp();
    std::memset(&props, 0, sizeof props);
    std::strcpy(props.directory, (Root().string() + "/").c_str());
    std::strcpy(props.localName, "todo.dat");
    monitor = std::make_unique<Monitor>(&NoProgress, props, quillet::testing::ConduitModule());
    monitor->m_LocRealTable = std::make_unique<CToDoTable>();
  }
  // The cast holds because SetUp puts a CToDoTable into this pointer.
  CToDoTable& Local() { return *static_cast<CToDoTable*>(monitor->m_LocRealTable.get()); }
  // A failed assertion leaves only this function, with the record unfilled; the calling test runs
  // on.
  void AddTo(CToDoTable& table, const Fields& f) {
    CTaskRecord r(table);
    ASSERT_EQ(table.AppendBlankRecord(r), 0);
    Fill(r, f);
  }
  // CompareRecords of the desktop record `local` against a mirror holding
  // `mirror`; the desktop record's note afterwards in *note.
  LONG Compare(const std::optional<Fields>& mirror, const Fields& local, std::string* note = nullptr) {
    // Rows are appended, never cleared, so a second call in one test needs SetUp first or it would
    // also meet the earlier mirror record.
    if (mirror) AddTo(monitor->m_GroupWiseRealTable, *mirror);
    CTaskRecord r(Local());
    // EXPECT, not ASSERT, because gtest's fatal assertions can't be used in a function that
    // returns a value.
    EXPECT_EQ(Local().AppendBlankRecord(r), 0);
    Fill(r, local);
    const LONG code = monitor->CompareRecords(r);
    // Read only after the comparison, since CompareRecords may rewrite the note of the record it
    // is given.
    if (note) {
      CString text;
      r.GetNote(text);
      *note = text.str();
    }
    return code;
  }

  SyncProperties props;
  std::unique_ptr<Monitor> monitor;
};

struct RecordCase {
  const char* name;
  // A plain function pointer, so the lambdas in the table can't capture anything.
  void (*change)(Fields&);
  LONG expected;
};

TEST_F(Comparison, EachValueDecidesAsItShould) {
  const RecordCase cases[] = {
      {"unchanged", [](Fields&) {}, GWISE_EXISTS},
      {"marker only", [](Fields& f) { f.description = "[G] Task"; }, GWISE_MODIFY},
      {"priority", [](Fields& f) { f.priority = 3; }, GWISE_MODIFY},
      {"category 3 to 9", [](Fields& f) { f.category = 9; }, GWISE_MODIFY},
      {"user text", [](Fields& f) { f.note = "ID1<<~\r\nother"; }, GWISE_MODIFY},
      {"line break after the marker", [](Fields& f) { f.note = "ID1<<~\r\nmessage"; }, GWISE_EXISTS},
      {"completed", [](Fields& f) { f.completed = true; }, GWISE_MODIFY},
      {"private", [](Fields& f) { f.isPrivate = true; }, GWISE_MODIFY},
      {"same day, other time", [](Fields& f) { f.due = CTime(2003, 12, 5, 0, 0, 0).GetTime(); },
       GWISE_EXISTS},
      {"another day", [](Fields& f) { f.due = CTime(2003, 12, 6, 17, 0, 0).GetTime(); }, GWISE_DELETE_ADD},
      {"another day and text",
       [](Fields& f) {
         // One day later at the same hour, 6 December 17:00. The text changes too, yet the new day
         // must win: delete and add, not modify.
         f.due += 86400;
         f.description = "x";
       },
       GWISE_DELETE_ADD},
      {"other id, other record id",
       [](Fields& f) {
         f.note = "ID2<<~\nmessage";
         f.recordId = 11;
       },
       GWISE_ADD},
      {"handheld's own, no record id",
       [](Fields& f) {
         f.note = "message";
         f.recordId = 0;
       },
       GWISE_ADD},
      // A record id alone never ties a record to a task: the same id may be
      // another handheld's record.
      {"other identifier, same record id", [](Fields& f) { f.note = "ID2<<~\nmessage"; }, GWISE_ADD},
  };
  for (const RecordCase& c : cases) {
    SCOPED_TRACE(c.name);
    // gtest has already run SetUp once; without this call the mirror would collect one more ID1
    // record per case.
    SetUp();
    Fields local;
    c.change(local);
    EXPECT_EQ(Compare(Fields{}, local), c.expected);
  }
}

TEST_F(Comparison, EmptyMirrorMakesEveryRecordNew) { EXPECT_EQ(Compare(std::nullopt, Fields{}), GWISE_ADD); }

TEST_F(Comparison, RecordMatchedByRecordIdAloneIsNewAndTakesNoIdentifier) {
  Fields local;
  local.note = "message";
  // The mirror has priority 2 under the same record id 10. If the record id alone were taken as a
  // match, this difference would give GWISE_MODIFY instead of GWISE_ADD.
  local.priority = 5;
  std::string note;
  EXPECT_EQ(Compare(Fields{}, local, &note), GWISE_ADD);
  EXPECT_EQ(note, "message");
}

TEST_F(Comparison, NoteCutOnTheHandheldIsNoChangeAndComesBackWhole) {
  Fields mirror;
  // Seven characters of identifier line plus 6000 of text, 6007 in all; the cut copy below keeps
  // the first 4400.
  mirror.note = "ID1<<~\n" + std::string(6000, 'x');
  Fields local = mirror;
  local.note = mirror.note.substr(0, 4400);  // what the handheld could hold
  std::string note;
  EXPECT_EQ(Compare(mirror, local, &note), GWISE_EXISTS);
  EXPECT_EQ(note, mirror.note);

  // A short note the user shortened is a change.
  SetUp();
  mirror.note = "ID1<<~\nlong enough";
  // Again a prefix of the mirror's note, but only 11 characters long, so being a prefix must not
  // be enough to count as cut.
  local.note = "ID1<<~\nlong";
  EXPECT_EQ(Compare(mirror, local, &note), GWISE_MODIFY);
  EXPECT_EQ(note, "ID1<<~\nlong");
}

// The opposite direction to CompareRecords: a mirror record is looked up among the desktop's. The
// last case puts a record that doesn't match first, so the search has to go past it to find the
// one without an identifier.
TEST_F(Comparison, DeletedRecordIsOneNoDesktopRecordStandsFor) {
  struct Case {
    const char* name;
    std::vector<Fields> desktop;
    Fields mirror;
    LONG expected;
  };
  Fields noId;
  noId.note = "message";
  noId.recordId = 0;
  Fields otherId;
  otherId.note = "ID2<<~\n";
  otherId.recordId = 11;
  // Shares record id 10 with the default mirror record but carries ID2, so it must not keep that
  // record alive.
  Fields sameRecordId = otherId;
  sameRecordId.recordId = 10;
  const Case cases[] = {
      {"empty desktop", {}, Fields{}, GWISE_DELETE},
      {"same identifier", {Fields{}}, Fields{}, GWISE_EXISTS},
      {"other identifier", {otherId}, Fields{}, GWISE_DELETE},
      {"same record id only", {sameRecordId}, Fields{}, GWISE_DELETE},
      {"mirror without identifier, desktop record without one", {otherId, noId}, noId, GWISE_EXISTS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    for (const Fields& f : c.desktop) AddTo(Local(), f);
    AddTo(monitor->m_GroupWiseRealTable, c.mirror);
    CTaskRecord m(monitor->m_GroupWiseRealTable);
    // Row 0 is the record just added, because SetUp left the mirror empty.
    ASSERT_EQ(monitor->m_GroupWiseRealTable.GetRecordAt(0, m), 0);
    EXPECT_EQ(monitor->CompareDeletedRecords(m), c.expected);
  }
}

TEST_F(Comparison, MirrorPathReplacesTheFileExtensionOnly) {
  EXPECT_EQ(monitor->MirrorFilePath(), Root().string() + "/todo.GWF");
  // The directory has a dot and the file name has none, so a search for the last dot in the whole
  // path would cut at "ann".
  std::strcpy(props.directory, "/home/ann.b/desk/");
  std::strcpy(props.localName, "todo");
  Monitor other(&NoProgress, props, quillet::testing::ConduitModule());
  EXPECT_EQ(other.MirrorFilePath(), "/home/ann.b/desk/todo.GWF");
}

// Each time is written as day, month, year, minute, hour, with the minute before the hour: 14:05
// on 1 December gives 1, 12, 2003, 5, 14.
TEST(TaskCommands, DateCommandGivesStartThenDueInLocalTime) {
  const time_t start = CTime(2003, 12, 1, 14, 5, 0).GetTime();
  const time_t due = CTime(2003, 12, 31, 0, 0, 0).GetTime();
  EXPECT_EQ(tasklink::DateCommand("X.1", start, due),
            "ItemSetDate(\"X.1\";\"1\";\"12\";\"2003\";\"5\";\"14\";\"31\";\"12\";\"2003\";\"0\";\"0\")");
}

TEST(TaskCommands, QuotedTextsCannotEndTheirParameter) {
  // Quotes inside a value are doubled, so the semicolon and bracket after "hi" stay part of the
  // subject.
  EXPECT_EQ(tasklink::SubjectCommand("a\"b", "say \"hi\";x)"),
            "ItemSetText(\"a\"\"b\";Subject!;\"say \"\"hi\"\";x)\";No!)");
  EXPECT_EQ(tasklink::MessageCommand("id", "two\r\nlines"), "ItemSetText(\"id\";Message!;\"two\r\nlines\";No!)");
  EXPECT_EQ(tasklink::CompletedCommand("id", true), "ItemSetAttribute(\"id\";Completed!;Yes!)");
  EXPECT_EQ(tasklink::PrivateCommand("id", false), "ItemSetAttribute(\"id\";Private!;No!)");
  EXPECT_EQ(tasklink::DeleteCommand("id"), "ItemDelete(\"id\";No!)");
  EXPECT_EQ(tasklink::PriorityRepairCommand("id"), "ItemSetText(\"id\";TaskPriority!;1;No!)");
  // A long note is sent whole.
  EXPECT_EQ(tasklink::MessageCommand("id", std::string(5000, 'n')),
            "ItemSetText(\"id\";Message!;\"" + std::string(5000, 'n') + "\";No!)");
}

TEST(GwiseTask, PrioritiesAndInvitees) {
  // The leading number decides and must be 1 to 5, so "3 high" passes. The 20-digit value exceeds
  // 64 bits and must be refused, not wrapped into range.
  const std::pair<const char*, bool> priorities[] = {
      {"1", true}, {"5", true}, {"3 high", true}, {"0", false}, {"6", false},
      {"7", false}, {"", false}, {"no number", false}, {"99999999999999999999", false},
  };
  for (const auto& [text, usable] : priorities) EXPECT_EQ(tasklink::IsUsablePriority(text), usable) << text;

  CGwiseTask task;
  // The sole invitee equals the second argument apart from case, so this is no group task, though
  // the name is still listed as written. An empty list isn't one either; "bob" makes it one.
  task.SetPeople("ANN", "ann");
  EXPECT_EQ(task.m_Group, 0);
  EXPECT_EQ(task.m_People, "\nPeople Invited:- \nANN");
  task.SetPeople("", "ann");
  EXPECT_EQ(task.m_Group, 0);
  task.SetPeople("bob", "ann");
  EXPECT_EQ(task.m_Group, 1);
}

}  // namespace
