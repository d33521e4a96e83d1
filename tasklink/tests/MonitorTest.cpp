// The to-do monitor on its own: construction and summary, the desktop tables
// of every sync type, the two saves around the write-back, the record line
// of the HotSync log and the note operations with their traces. The record
// passes run end to end through the HotSync host (EndToEndTest.cpp).
#include "tasklink/GwiseConduitMonitor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "framework/LogMessages.h"
#include "platform/palm/table/MaxDate.h"
#include "platform/palm/table/ToDoTable.h"
#include "platform/win/StringRes.h"
#include "platform/win/Time.h"
#include "tests/support/ConduitModule.h"
#include "tests/support/TestEnv.h"

namespace fs = std::filesystem;

namespace {

// Stands in for the progress callback that the monitor's constructor takes; the text it receives
// is dropped.
void NoProgress(const char*) {}

// The monitor with its protected state in reach and the GroupWise seams
// recorded.
class TestMonitor : public CGwiseConduitMonitor {
 public:
  using CGwiseConduitMonitor::CGwiseConduitMonitor;
  using CGwiseConduitMonitor::m_ArchiveExtension;
  using CGwiseConduitMonitor::m_BackupTable;
  using CGwiseConduitMonitor::m_LocArchTable;
  using CGwiseConduitMonitor::m_LocRealTable;
  using CGwiseConduitMonitor::m_RecordBufferSize;

  // A non-zero preResult makes ObtainLocalTables() fail with that same value, so a test can play a
  // failed extraction without GroupWise.
  LONG PreProcessLocalTables() override {
    calls.push_back("pre");
    return preResult;
  }
  LONG PostProcessLocalTables() override {
    calls.push_back("post");
    // An empty std::function throws when called, so tests that set no hook need this check.
    if (onPost) onPost(*this);
    // A value no test sets elsewhere: if SaveLocalTables() passed it on, the expected 0 would show
    // the difference.
    return 77;
  }

  LONG preResult = 0;
  std::function<void(TestMonitor&)> onPost;
  std::vector<std::string> calls;
};

class MonitorTest : public quillet::testing::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    desktop = Root() / "desktop" / "Ann" / "todo";
    fs::create_directories(desktop);
    std::memset(&props, 0, sizeof props);
    // The directory ends in a slash so that the file name can follow it directly, which gives the
    // path the failed-open trace is compared with.
    std::strcpy(props.directory, (desktop.string() + "/").c_str());
    std::strcpy(props.localName, "todo.dat");
  }

  // Call this before Monitor(), because the settings are read while the monitor is constructed.
  void Settings(const std::string& lines) {
    WriteFile(WinDir() / "quillet.ini", "[GROUPWISE]\n" + lines);
  }
  std::unique_ptr<TestMonitor> Monitor(LONG syncType = 0) {
    props.syncType = syncType;
    return std::make_unique<TestMonitor>(&NoProgress, props, quillet::testing::ConduitModule());
  }
  // A missing log reads as an empty string, so a test for silence passes whether or not the file
  // was created.
  std::string TraceText() const {
    const fs::path log = desktop / "vantrel.log";
    return fs::exists(log) ? ReadFile(log) : std::string();
  }
  // The trace messages without their time stamps (first lines only).
  std::vector<std::string> TraceLines() const {
    std::vector<std::string> lines;
    const std::string text = TraceText();
    size_t start = 0;
    while (start < text.size()) {
      const size_t end = text.find('\n', start);
      std::string line = text.substr(start, end - start);
      // A stamp is recognised by slashes at positions 2 and 5 and takes up the first 20
      // characters. Continuation lines of a longer message have none and are kept whole, including
      // a leading tab.
      if (line.size() > 20 && line[2] == '/' && line[5] == '/') line = line.substr(20);
      lines.push_back(line);
      // Without a final line break, end is npos and adding 1 would wrap start to 0, so the loop
      // would begin again and never finish. A text that does end in a line break leaves through
      // the loop condition and adds no empty last entry.
      if (end == std::string::npos) break;
      start = end + 1;
    }
    return lines;
  }
  // The blank record is appended first, which ties r to a row of the table; the description set
  // afterwards is therefore part of what SaveTo() writes. A failed ASSERT here leaves this helper,
  // not the calling test.
  void SaveDesktopFile(const std::string& description) {
    CToDoTable table;
    CTaskRecord r(table);
    ASSERT_EQ(table.AppendBlankRecord(r), 0);
    r.SetDescription(description.c_str());
    ASSERT_EQ(table.SaveTo((desktop / "todo.dat").c_str()), 0);
  }
  // Compares whole lines, so the expected text must be the complete message without its stamp.
  static bool Has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

  fs::path desktop;
  SyncProperties props;
};

TEST_F(MonitorTest, DefaultLevelTracesOnlyStartAndSummary) {
  // Destroying the monitor at once completes the log: a sync without any work still reports its
  // start and six zero counts.
  Monitor().reset();
  const std::string text = TraceText();
  EXPECT_NE(text.find("GroupWise sync Started...\n"), std::string::npos);
  EXPECT_NE(text.find("GroupWise Sync Completed - \n\tGroupWise Added 0 record(s)\n\tGroupWise "
                      "Modified 0 record(s)\n\tGroupWise Deleted 0 record(s)\n\tPilot Added 0 "
                      "record(s)\n\tPilot Modified 0 record(s)\n\tPilot Deleted 0 record(s)\n"),
            std::string::npos);
  EXPECT_EQ(TraceLines().size(), 2u + 6u) << text;  // the summary spans seven lines
}

TEST_F(MonitorTest, NegativeLevelKeepsTheLogSilent) {
  Settings("LOGLEVEL=-1\n");
  Monitor().reset();
  EXPECT_EQ(TraceText(), "");
}

TEST_F(MonitorTest, ConstructionReadsTheToDoSettings) {
  Settings("LOGLEVEL=9\nDaysInPastTodo=3\nDaysInFutureTodo=12\nDaysInPast=99\nTodo=1\n"
           "GWiseID=abcdefghijkl\nAutoDelete=1\n");
  auto monitor = Monitor();
  EXPECT_EQ(monitor->Settings().m_DaysInPast, 3);
  EXPECT_EQ(monitor->Settings().m_DaysInFuture, 12);
  EXPECT_EQ(monitor->Settings().m_GWiseID, "abcdefghi");
  EXPECT_EQ(monitor->Settings().m_AutoDelete, 1);
  EXPECT_TRUE(monitor->Settings().m_Selected);
  EXPECT_EQ(monitor->m_RecordBufferSize, 4480);
  const auto lines = TraceLines();
  EXPECT_EQ(lines.front(), "GroupWise sync Started...");
  EXPECT_TRUE(Has(lines, "PastDays = 3"));
  EXPECT_TRUE(Has(lines, "Todo Selected"));
  // Settings() wrote no version line, so finding one in the file shows that creating the monitor
  // added it.
  const std::string ini = ReadFile(WinDir() / "quillet.ini");
  EXPECT_NE(ini.find("Lib Version - 1.05"), std::string::npos);
}

TEST_F(MonitorTest, ObtainLocalTablesForEverySyncType) {
  Settings("LOGLEVEL=9\n");
  SaveDesktopFile("on the desktop");
  for (LONG type : {0, 1, 2, 3}) {
    SCOPED_TRACE(type);
    auto monitor = Monitor(type);
    ASSERT_EQ(monitor->ObtainLocalTables(), 0);
    EXPECT_EQ(monitor->calls, std::vector<std::string>{"pre"}) << "extraction runs for every type";
    ASSERT_TRUE(monitor->m_LocRealTable && monitor->m_LocArchTable);
    // The desktop file holds one record in every pass, yet type 2 starts from an empty table.
    // Types 0, 1 and 3 load the record, and of these just 0 and 1 also get a backup table.
    EXPECT_EQ(monitor->m_LocRealTable->GetRecordCount(), type == 2 ? 0 : 1);
    EXPECT_EQ(monitor->m_BackupTable != nullptr, type == 0 || type == 1);
    EXPECT_EQ(monitor->m_ArchiveExtension, ".TDA");
  }
  // The log gathers the lines of all four monitors, so a match may come from any pass. The backup
  // line needs this, since the last pass, type 3, ends without a backup table.
  const auto lines = TraceLines();
  EXPECT_TRUE(Has(lines, "ObtainLocalTables() - IN"));
  EXPECT_TRUE(Has(lines, "Calling GroupWise PreProcessLocalTables()"));
  EXPECT_TRUE(Has(lines, "Constructing m_BackupTable"));
}

TEST_F(MonitorTest, MissingDesktopFileIsAnEmptyTable) {
  auto monitor = Monitor(1);
  ASSERT_EQ(monitor->ObtainLocalTables(), 0);
  EXPECT_EQ(monitor->m_LocRealTable->GetRecordCount(), 0);
}

TEST_F(MonitorTest, DamagedDesktopFileFailsWithoutExtraction) {
  Settings("LOGLEVEL=9\n");
  WriteFile(desktop / "todo.dat", "not a table");
  auto monitor = Monitor(0);
  EXPECT_EQ(monitor->ObtainLocalTables(), 4101);
  // No recorded call means the desktop table is opened before the extraction, and a failure there
  // ends the method early.
  EXPECT_TRUE(monitor->calls.empty());
  EXPECT_EQ(ReadFile(desktop / "todo.dat"), "not a table") << "the damaged file is left as it was";
  // Matches the start of the message up to the opening bracket; the error number behind it is left
  // open.
  bool traced = false;
  for (const auto& line : TraceLines())
    traced = traced || line.rfind("Failed to open " + (desktop / "todo.dat").string() +
                                      " error returned (", 0) == 0;
  EXPECT_TRUE(traced);
}

TEST_F(MonitorTest, FailedExtractionFailsObtainLocalTables) {
  SaveDesktopFile("kept");
  auto monitor = Monitor(0);
  monitor->preResult = 4101;  // e.g. an unreadable mirror file
  EXPECT_EQ(monitor->ObtainLocalTables(), 4101);
  // The desktop table opened well, but after a failed extraction there is no archive table, so
  // callers must check the result before using it.
  EXPECT_FALSE(monitor->m_LocArchTable);
}

TEST_F(MonitorTest, SaveLocalTablesSavesAgainAfterTheWriteBack) {
  Settings("LOGLEVEL=9\n");
  SaveDesktopFile("task");
  auto monitor = Monitor(0);
  ASSERT_EQ(monitor->ObtainLocalTables(), 0);
  const std::string path = (desktop / "todo.dat").string();
  // The hook must be set before SaveLocalTables(), which calls it between the two saves. It
  // changes the monitor's own table in memory, as a real write-back would.
  monitor->onPost = [&](TestMonitor& m) {
    // The write-back stores an identifier; only a second save keeps it.
    EXPECT_TRUE(fs::exists(path));
    // The monitor holds its table through the base class, while a task record needs the to-do
    // table itself.
    auto* table = dynamic_cast<CToDoTable*>(m.m_LocRealTable.get());
    CTaskRecord r(*table);
    ASSERT_EQ(table->GetRecordAt(0, r), 0);
    m.StoreIDinNote(r, "NEW.ID");
  };
  EXPECT_EQ(monitor->SaveLocalTables(path.c_str()), 0) << "the write-back's result is ignored";
  EXPECT_EQ(monitor->calls, (std::vector<std::string>{"pre", "post"}));

  // A fresh table is read from disk, so the identifier can be seen here just if it was saved after
  // the hook ran.
  CToDoTable saved;
  ASSERT_EQ(saved.OpenFrom(path.c_str(), 0), 0);
  CTaskRecord r(saved);
  ASSERT_EQ(saved.GetRecordAt(0, r), 0);
  CString note;
  r.GetNote(note);
  // The record had no note, so nothing follows the line break after the marker.
  EXPECT_EQ(note, "NEW.ID<<~\n");
  const auto lines = TraceLines();
  EXPECT_TRUE(Has(lines, "SaveLocalTables() - IN"));
  EXPECT_TRUE(Has(lines, "SaveLocalTables() - OUT"));
}

TEST_F(MonitorTest, LogRecordDataLine) {
  auto monitor = Monitor();
  CToDoTable table;
  CTaskRecord r(table);
  ASSERT_EQ(table.AppendBlankRecord(r), 0);
  // Descriptions are cut to 20 characters, as in "A description of thi", and dates have no leading
  // zeros. The maxDate() value stands for an undated task and is shown as words.
  const struct {
    const char* description;
    time_t due;
    int priority;
    const char* line;
  } cases[] = {
      {"Pay the rent", CTime(1999, 7, 5, 0, 0, 0).GetTime(), 2,
       "       Pay the rent, Due: 7/5/1999, Priority: 2"},
      {"Undated", maxDate(), 1, "       Undated, Due: No Due Date, Priority: 1"},
      {"A description of thirty chars", CTime(2003, 12, 31, 0, 0, 0).GetTime(), 5,
       "       A description of thi, Due: 12/31/2003, Priority: 5"},
  };
  for (const auto& c : cases) {
    r.SetDescription(c.description);
    r.SetDueDate(c.due);
    r.SetPriority(c.priority);
    char buffer[CConduitMonitor::kRecordTextSize] = {};
    monitor->LogRecordData(r, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, c.line);
  }
  // Twelve bytes hold eleven characters and the terminator: seven spaces and "A de" from the last
  // case, which r still holds.
  char small[12] = {};
  monitor->LogRecordData(r, small, sizeof small);
  EXPECT_STREQ(small, "       A de") << "the caller's buffer is never overrun";

  char name[8] = {};
  monitor->LoadConduitName(name, sizeof name);
  // The name obeys the same limit: seven characters and the terminator fill the eight bytes.
  EXPECT_STREQ(name, "To Do L");
}

TEST_F(MonitorTest, FactoriesMakeToDoTablesAndRecords) {
  auto monitor = Monitor();
  std::unique_ptr<CBaseTable> table;
  ASSERT_EQ(monitor->CreateTable(table), 0);
  ASSERT_NE(dynamic_cast<CToDoTable*>(table.get()), nullptr);
  // Declared after the table, so it is destroyed before the table it was created on.
  std::unique_ptr<CBaseRecord> record;
  ASSERT_EQ(monitor->CreateRecord(record, *table, 0), 0);
  EXPECT_NE(dynamic_cast<CTaskRecord*>(record.get()), nullptr);
  CBaseTable other;
  // A plain base table is refused with -1, because a task record can be made on a to-do table
  // alone.
  EXPECT_EQ(monitor->CreateRecord(record, other, 0), -1);
}

// Adds one blank record on a table of its own. The note operations work on the record they are
// given, so ObtainLocalTables() is not needed first.
class NoteOperationsTest : public MonitorTest {
 protected:
  void SetUp() override {
    MonitorTest::SetUp();
    ASSERT_EQ(table.AppendBlankRecord(record), 0);
  }
  CToDoTable table;
  // Must stay below the table, since members are constructed in order of declaration and the
  // record is built on the table.
  CTaskRecord record{table};
};

TEST_F(NoteOperationsTest, ReadAndWriteThroughTheRecord) {
  auto monitor = Monitor();
  CString id, text;
  // The text has a CR LF inside, to show that the line break the marker adds is a lone LF and that
  // the user's own breaks stay as they are.
  record.SetNote("line 1\r\nline 2");
  ASSERT_EQ(monitor->StoreIDinNote(record, "ID7"), 0);
  CString note;
  record.GetNote(note);
  EXPECT_EQ(note, "ID7<<~\nline 1\r\nline 2");
  monitor->GetIDInNote(record, id);
  monitor->GetNoteInNote(record, text);
  EXPECT_EQ(id, "ID7");
  EXPECT_EQ(text, "line 1\r\nline 2");

  // Replaces what follows the marker and leaves the identifier, so both reads below must agree
  // with what was stored.
  ASSERT_EQ(monitor->StoreNoteInNote(record, "new text"), 0);
  monitor->GetIDInNote(record, id);
  monitor->GetNoteInNote(record, text);
  EXPECT_EQ(id, "ID7");
  EXPECT_EQ(text, "new text");
}

TEST_F(NoteOperationsTest, StoresMarkAnUnchangedRecordModified) {
  auto monitor = Monitor();
  for (int tracking : {0, 1}) {
    SCOPED_TRACE(tracking);
    record.SetChangeTracking(tracking);
    record.SetNote("ID7<<~\ntext");
    // The status is cleared after SetNote(), so a mark left by preparing the note cannot reach the
    // check.
    record.SetStatus(fldStatusNONE);
    monitor->StoreNoteInNote(record, "text");
    // Starts at -1 so that a status which is never filled in fails the comparison.
    int status = -1;
    record.GetStatus(status);
    EXPECT_EQ(status, fldStatusNONE) << "the same note again is no change";
    monitor->StoreIDinNote(record, "ID8");
    record.GetStatus(status);
    EXPECT_EQ(status, fldStatusUPDATE);
  }
  // Added, deleted and pending records keep their status (an untracked
  // record; a tracked one follows the table library's rule).
  record.SetChangeTracking(0);
  for (int kept : {fldStatusADD, fldStatusDELETE, fldStatusPENDING}) {
    record.SetStatus(kept);
    // The identifier is built from the status value, so each pass stores a different one. Storing
    // the same note again would change nothing and prove nothing about the status.
    monitor->StoreIDinNote(record, CString("ID") + CString(static_cast<char>('0' + kept)));
    int status = -1;
    record.GetStatus(status);
    EXPECT_EQ(status, kept);
  }
}

TEST_F(NoteOperationsTest, TraceLevels) {
  record.SetNote("ID7<<~\ntext");
  // The monitor ends with each run, so its log is complete before it is read. Both stores write
  // back what the note already holds, which keeps it the same for the next run and makes the lines
  // before and after a store equal.
  const auto run = [&] {
    auto monitor = Monitor();
    CString s;
    monitor->GetIDInNote(record, s);
    monitor->GetNoteInNote(record, s);
    monitor->StoreNoteInNote(record, "text");
    monitor->StoreIDinNote(record, "ID7");
  };
  Settings("LOGLEVEL=30\n");
  run();
  // The note spans two lines in the log; only the first carries the stamp.
  const std::vector<std::string> all = {
      "GetIDInNote() - IN", "ID7<<~", "text", "ID7", "GetIDInNote() - OUT",
      "GetNoteInNote() - IN", "ID7<<~", "text", "text", "GetNoteInNote() - OUT",
      "StoreNoteInNote() - IN", "ID7<<~", "text", "ID7<<~", "text", "StoreNoteInNote() - OUT",
      "StoreIDinNote() - IN", "ID7<<~", "text", "ID7<<~", "text", "StoreIDinNote() - OUT"};
  auto lines = TraceLines();
  // Drops the start line, the summary and the settings lines with " = ", leaving the note
  // operations to be compared in exact order.
  std::vector<std::string> notes;
  for (const auto& line : lines)
    if (line.find("GroupWise") == std::string::npos && line.find("record(s)") == std::string::npos &&
        line.find(" = ") == std::string::npos)
      notes.push_back(line);
  EXPECT_EQ(notes, all);

  // At 20 the note and identifier lines of GetIDInNote (level 30) are left out.
  fs::remove(desktop / "vantrel.log");
  // The old log was removed first, because a new monitor adds to an existing one and the level 30
  // lines would still be found.
  Settings("LOGLEVEL=20\n");
  run();
  lines = TraceLines();
  EXPECT_TRUE(Has(lines, "GetIDInNote() - IN"));
  // A bare "ID7" is the identifier line of GetIDInNote(); the note itself shows up as "ID7<<~" and
  // is not counted.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "ID7"), 0);

  // At 9 (and the default 1) none of them writes anything.
  fs::remove(desktop / "vantrel.log");
  Settings("LOGLEVEL=9\n");
  run();
  EXPECT_EQ(TraceText().find("InNote"), std::string::npos);
}

}  // namespace
