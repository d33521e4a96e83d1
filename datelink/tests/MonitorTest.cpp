// The calendar monitor run in-process against a handheld directory, through
// the same Sync Manager session the HotSync host opens.
#include "datelink/GwiseConduitMonitor.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "datelink/DateBookConverter.h"
#include "framework/LogMessages.h"
#include "platform/palm/Conduit.h"
#include "platform/palm/sync/Handheld.h"
#include "platform/palm/sync/HotSyncSession.h"
#include "platform/palm/sync/Pdb.h"
#include "platform/palm/table/MaxDate.h"
#include "tests/support/TestEnv.h"
#include "tools/HandheldRecords.h"

namespace {

namespace fs = std::filesystem;
using quillet::palm::PdbFile;
using quillet::palm::PdbRecord;
using quillet::testing::TempDirTest;
using Bytes = std::vector<BYTE>;

// Packs a date as the year since 1904 from bit 9 up, the month in bits 5 to 8 and the day in bits
// 0 to 4. 2 March 2026 gives 122 << 9 = 62464, plus 3 << 5 = 96, plus 2, so 62562 (0xF462).
// Nothing is range-checked: a year after 2031 overflows the word, and a day above 31 would spill
// into the month.
constexpr WORD DateWord(int y, int m, int d) { return WORD(((y - 1904) << 9) | (m << 5) | d); }

using quillet::testing::LocalTime;

// Handheld records, built by field and packed in the handheld's layout.
using quillet::tools::DatebookRecord;
using quillet::tools::PackDatebook;
using quillet::tools::UnpackDateWord;

// Leaves the untimed flag at the default of DatebookRecord, so a caller that wants times goes
// through Timed, which builds on this and clears the flag.
DatebookRecord Untimed(WORD date, const std::string& description) {
  DatebookRecord r;
  r.date = UnpackDateWord(date);
  r.description = description;
  return r;
}

DatebookRecord Timed(WORD date, int startHour, int startMinute, int endHour, int endMinute,
                     const std::string& description) {
  DatebookRecord r = Untimed(date, description);
  r.untimed = false;
  r.startHour = startHour;
  r.startMinute = startMinute;
  r.endHour = endHour;
  r.endMinute = endMinute;
  return r;
}

// Takes the record by value, so the caller's copy is unchanged and the builders can be nested.
// Without an end the repeatEnd default stays. The meaning of `on` depends on the repeat type: the
// weekly case below passes a bit mask, 0x2A with bits 1, 3 and 5 set, while the monthly-by-day
// case passes the plain number 33.
DatebookRecord Repeating(DatebookRecord r, int type, int frequency, std::optional<WORD> end = std::nullopt,
                         int on = 0, int startOfWeek = 0) {
  r.repeatType = type;
  r.repeatFrequency = frequency;
  if (end) r.repeatEnd = UnpackDateWord(*end);
  r.repeatOn = on;
  r.startOfWeek = startOfWeek;
  return r;
}

// A timed one-day appointment 9:00-10:00 on `date`, description only.
Bytes Simple(WORD date, const std::string& description) {
  return PackDatebook(Timed(date, 9, 0, 10, 0, description));
}

// A daily repeat on `date`, 8:00-8:30, with the given exception dates.
Bytes DailyWithExceptions(WORD date, const std::string& description, std::vector<WORD> exceptions) {
  DatebookRecord r = Repeating(Timed(date, 8, 0, 8, 30, description), quillet::tools::kRepeatDaily, 1);
  // The exceptions are appended in the order given, not sorted. The tests rely on this, because
  // they compare packed bytes and use lists that are not in date order.
  for (WORD e : exceptions) r.exceptions.push_back(UnpackDateWord(e));
  return PackDatebook(r);
}

// An arbitrary value that serves as the module handle. The strings are registered and unregistered
// under it and the monitor is constructed with it, so all of these must use the same constant.
const HMODULE kModule = reinterpret_cast<HMODULE>(0x5A5A000);
void Progress(const char*) {}

// Gives each test its own directory tree with a handheld side and a desktop side. A test usually
// seeds the handheld, runs Sync, edits one or both sides through the Edit helpers and syncs again.
// State passes between the runs through files alone, since each Sync builds a new session and a
// new monitor.
class MonitorTest : public TempDirTest {
 protected:
  void SetUp() override {
    // The base class comes first because Root() belongs to it, and both directories hang from that
    // root. The user must be saved on the handheld before a session opens, with the same name that
    // Properties hands to the monitor.
    TempDirTest::SetUp();
    hh_ = Root() / "handheld";
    desk_ = Root() / "desktop" / "Ann" / "datebook";
    fs::create_directories(hh_);
    fs::create_directories(desk_);
    quillet::palm::HandheldInfo info;
    info.userName = "Ann";
    info.userId = 7;
    std::string error;
    ASSERT_TRUE(quillet::palm::Handheld(hh_).SaveInfo(info, error)) << error;
    RegisterConduitStrings(kModule);
  }
  void TearDown() override {
    // Undone in reverse order of SetUp: the strings go first, then the directory tree.
    UnregisterConduitStrings(kModule);
    TempDirTest::TearDown();
  }

  void WriteSettings(const std::string& body) {
    // Replaces the whole settings file, so keys from an earlier call are gone unless the new body
    // repeats them.
    WriteFile(WinDir() / "quillet.ini", "[GROUPWISE]\n" + body);
  }

  void WriteHandheld(const std::vector<PdbRecord>& records) {
    PdbFile db;
    db.name = "DatebookDB";
    db.type = MakeFourCC("DATA");
    db.creator = MakeFourCC("date");
    // The block starts as zeros, which also terminates the category names copied in below. Names
    // take 16 bytes each from offset 2 and the category ids one byte each from offset 258, so
    // "Business" starts at offset 18 and its id 1 sits at offset 259.
    db.appInfo.assign(DB_APPINFO_SIZE, 0);
    const char* names[] = {"Unfiled", "Business"};
    for (int i = 0; i < 2; ++i) {
      std::memcpy(&db.appInfo[2 + 16 * i], names[i], std::strlen(names[i]));
      db.appInfo[2 + 256 + i] = BYTE(i);
    }
    // The highest category id handed out so far, matching the ids 0 and 1 written in the loop.
    db.appInfo[DB_APPINFO_LAST_ID_OFFSET] = 1;
    db.records = records;
    std::string error;
    ASSERT_TRUE(quillet::palm::WritePdbFile(hh_ / "DatebookDB.pdb", db, error)) << error;
  }
  PdbFile ReadHandheld() {
    PdbFile db;
    std::string error;
    // A non-fatal check, because gtest's ASSERT macros need a function that returns void. After a
    // failure the caller still gets whatever db holds.
    EXPECT_TRUE(quillet::palm::ReadPdbFile(hh_ / "DatebookDB.pdb", db, error)) << error;
    return db;
  }
  // Changes the handheld database in place, as the handheld's own application would.
  template <class F>
  void EditHandheld(F f) {
    // Reads the whole database, lets f change the record list in memory and writes it all back.
    // Attribute bits are not touched here, so f itself has to set the dirty or deleted mark that a
    // real edit would leave.
    PdbFile db = ReadHandheld();
    f(db.records);
    std::string error;
    ASSERT_TRUE(quillet::palm::WritePdbFile(hh_ / "DatebookDB.pdb", db, error)) << error;
  }

  // `fault`: the Sync Manager fault of the run (QUILLET_HH_FAULT's form), or none.
  template <class Monitor = CGwiseConduitMonitor, class Inspect = void (*)(Monitor&)>
  LONG Sync(LONG type, Inspect inspect = [](Monitor&) {}, const char* fault = "") {
    // Runs one complete HotSync: opens a session on the handheld directory, dispatches a monitor,
    // lets `inspect` look at it and closes the session. The monitor's own result is returned, so a
    // test can expect a failure code from the sync while opening and closing must still succeed.
    quillet::palm::SessionOptions options;
    options.handheldDir = hh_;
    // The log lies one level above the datebook directory, where HotSyncLog reads it and the
    // lost-connection test removes it.
    options.logFile = desk_.parent_path() / "HotSync.log";
    options.pcId = 99;
    options.faultSwitch = fault;
    std::string error;
    EXPECT_TRUE(quillet::palm::OpenSession(options, error)) << error;
    SyncProperties props = Properties(type);
    LONG rc;
    {
      // The inner block destroys the monitor while the session is still open. `inspect` has to run
      // inside it, after Dispatch, because counters kept in a derived monitor vanish with the
      // object.
      Monitor monitor(&Progress, props, kModule);
      rc = monitor.Dispatch();
      inspect(monitor);
    }
    EXPECT_TRUE(quillet::palm::CloseSession(error)) << error;
    return rc;
  }
  SyncProperties Properties(LONG type) {
    // Starts from zeros so that fields not set below have a defined value.
    SyncProperties props{};
    props.syncType = type;
    // The directory is passed with a trailing slash.
    std::snprintf(props.directory, sizeof props.directory, "%s/", desk_.c_str());
    std::snprintf(props.localName, sizeof props.localName, "datebook.dat");
    std::snprintf(props.userName, sizeof props.userName, "Ann");
    // Stores a pointer to the fixture's buffer rather than a copy of the name, so the properties
    // may not outlive the fixture.
    props.remoteNames[0] = dbName_;
    props.creator = MakeFourCC("date");
    props.dbType = MakeFourCC("DATA");
    return props;
  }

  // The desktop Date Book, one entry per record: description -> row.
  struct Desktop {
    // Kept behind a unique_ptr so the table stays at one address while records constructed on it
    // are in use. A test that holds a CGwiseRecord must keep the Desktop alive as long. A failed
    // load is reported through rc and the object is still returned, so callers check rc where it
    // matters.
    CGwiseTable table;
    LONG rc = 0;
  };
  std::unique_ptr<Desktop> LoadDesktop(const fs::path& file) {
    auto d = std::make_unique<Desktop>();
    d->rc = d->table.OpenFrom(file.c_str(), 0);
    return d;
  }
  // The result can be used as a temporary, as in Descriptions(LoadDesktop()->table): the object
  // lives until the end of the full expression and the strings returned are copies.
  std::unique_ptr<Desktop> LoadDesktop() { return LoadDesktop(desk_ / "datebook.dat"); }
  static std::vector<std::string> Descriptions(CGwiseTable& table) {
    std::vector<std::string> out;
    CGwiseRecord r(table);
    // A nonzero result from GetRecordAt ends the walk, so an empty table gives an empty list.
    for (LONG row = 0; table.GetRecordAt(row, r) == 0; ++row) {
      CString d;
      r.GetDescription(d);
      out.push_back(d.str());
    }
    // Sorted so that the tests do not depend on row order. Duplicates are kept, which lets a
    // comparison catch a record that was copied twice.
    std::sort(out.begin(), out.end());
    return out;
  }
  static std::vector<std::string> Descriptions(const PdbFile& db) {
    std::vector<std::string> out;
    for (const PdbRecord& r : db.records) {
      // Records marked deleted but still present in the file are left out. A test that needs them
      // physically gone checks the record count as well.
      if (r.attributes & RECATTR_DELETED) continue;
      // Each record is unpacked into a fresh table and a blank appointment, so no field of the
      // previous record can show through.
      CGwiseTable t;
      CGwiseRecord rec(t);
      t.AppendBlankAppointment(rec);
      CDateBookConverter packer;
      RawRecordInfo raw{};
      // The raw info takes a pointer to writable bytes and the record is const, so the converter
      // is given a copy. It must stay in scope until Unpack returns.
      Bytes data = r.data;
      raw.buffer = data.data();
      raw.bufferSize = WORD(data.size());
      raw.recordSize = DWORD(data.size());
      packer.Unpack(rec, raw);
      CString d;
      rec.GetDescription(d);
      out.push_back(d.str());
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  // Edits the desktop file the way the desktop application would.
  template <class F>
  void EditDesktop(F f) {
    auto d = LoadDesktop();
    ASSERT_EQ(d->rc, 0);
    // A gtest ASSERT that fails inside f returns from f alone, so the save below still runs and
    // the failure is reported by the test.
    f(d->table);
    ASSERT_EQ(d->table.SaveTo((desk_ / "datebook.dat").c_str()), 0);
  }
  static bool FindByDescription(CGwiseTable& table, const std::string& text, CGwiseRecord& r) {
    // Takes the first row whose description matches exactly and leaves r on it. When the result is
    // false, r holds no match and should not be used.
    for (LONG row = 0; table.GetRecordAt(row, r) == 0; ++row) {
      CString d;
      r.GetDescription(d);
      if (d.str() == text) return true;
    }
    return false;
  }
  std::string HotSyncLog() { return ReadFile(desk_.parent_path() / "HotSync.log"); }
  std::string TraceEntries() {
    std::string all = ReadFile(desk_ / "vantrel.log"), out;
    // Each entry starts with "dd/mm/YYYY-HH:MM:SS "; keep the rest.
    for (std::size_t pos = 0; pos < all.size();) {
      std::size_t nl = all.find('\n', pos);
      std::string line = all.substr(pos, nl - pos + 1);
      // The prefix is 10 characters of date, a dash, 8 of time and a space, 20 in all. Checking
      // both slashes and the dash leaves the continuation lines of a multi-line entry whole, such
      // as the tab-indented counts of the summary.
      if (line.size() > 20 && line[2] == '/' && line[5] == '/' && line[10] == '-') line = line.substr(20);
      out += line;
      pos = nl + 1;
    }
    return out;
  }

  fs::path hh_, desk_;
  // A writable array rather than a string literal, because the sync properties hold a pointer to
  // it.
  char dbName_[16] = "DatebookDB";
};

// ---- round trip -----------------------------------------------------------------

TEST_F(MonitorTest, HandheldAppointmentsComeBackByteForByte) {
  // Ten records of different shapes go to the desktop in a slow sync and come back in an overwrite
  // of the handheld. Any field the desktop format loses or rewrites shows up as a difference in
  // the packed bytes.
  const WORD mar2 = DateWord(2026, 3, 2), mar27 = DateWord(2026, 3, 27);
  const WORD end = DateWord(2026, 6, 30);
  using namespace quillet::tools;
  DatebookRecord callBob = Timed(mar2, 14, 5, 15, 30, "Call Bob");
  callBob.alarm = true;
  callBob.alarmAdvance = 10;
  callBob.alarmUnit = 1;
  DatebookRecord secret = Timed(mar2, 7, 0, 7, 30, "Secret");
  secret.note = "line 1\nline 2\n\nline 4";
  std::vector<PdbRecord> records = {
      {0, 0, 0x100001, Simple(DateWord(2026, 3, 10), "Dentist")},
      {0, 1, 0x100002, PackDatebook(Untimed(mar2, "Holiday"))},
      {0, 0, 0x100003, PackDatebook(callBob)},
      {0, 0, 0x100004, PackDatebook(Repeating(Timed(mar2, 8, 0, 8, 15, "Daily"), kRepeatDaily, 2, end))},
      {0, 0, 0x100005,
       PackDatebook(Repeating(Timed(mar2, 8, 0, 9, 0, "Weekly"), kRepeatWeekly, 1, {}, 0x2A, 1))},
      {0, 0, 0x100006,
       PackDatebook(Repeating(Timed(mar27, 8, 0, 9, 0, "Last Friday"), kRepeatMonthlyByDay, 1, {}, 33))},
      {0, 0, 0x100007, PackDatebook(Repeating(Timed(mar27, 8, 0, 9, 0, "By date"), kRepeatMonthlyByDate, 3))},
      {0, 0, 0x100008, PackDatebook(Repeating(Untimed(mar27, "Yearly"), kRepeatYearlyByDate, 1))},
      {0, 0, 0x100009, DailyWithExceptions(mar2, "Standup", {DateWord(2026, 3, 4), DateWord(2026, 3, 3)})},
      {RECATTR_SECRET, 0, 0x10000A, PackDatebook(secret)},
  };
  WriteHandheld(records);
  ASSERT_EQ(Sync(SYNC_TYPE_SLOW), 0);

  auto desktop = LoadDesktop();
  ASSERT_EQ(desktop->rc, 0);
  ASSERT_EQ(desktop->table.GetRecordCount(), LONG(records.size()));
  CGwiseRecord note(desktop->table);
  ASSERT_TRUE(FindByDescription(desktop->table, "Secret", note));
  CString text;
  note.GetNote(text);
  // The handheld's line feeds become CR LF pairs on the desktop. The byte comparison at the end
  // then needs them turned back into single line feeds.
  EXPECT_EQ(text, "line 1\r\nline 2\r\n\r\nline 4");
  EXPECT_TRUE(note.IsPrivate());
  CGwiseRecord holiday(desktop->table);
  ASSERT_TRUE(FindByDescription(desktop->table, "Holiday", holiday));
  int category = -1;
  holiday.GetCategoryId(category);
  EXPECT_EQ(category, 1);

  // The desktop's copy overwrites the handheld: every record is written anew.
  ASSERT_EQ(Sync(SYNC_TYPE_PC_TO_HH), 0);
  // The unique id is left out of the key, because records written anew need not keep their old
  // ids.
  auto key = [](const PdbRecord& r) { return std::make_tuple(r.attributes, r.category, r.data); };
  std::vector<std::tuple<BYTE, BYTE, Bytes>> before, after;
  for (const PdbRecord& r : records) before.push_back(key(r));
  for (const PdbRecord& r : ReadHandheld().records) after.push_back(key(r));
  // Both lists are sorted since the order on the handheld is not part of what is checked. Full
  // tuples are compared, so a missing or doubled record fails too.
  std::sort(before.begin(), before.end());
  std::sort(after.begin(), after.end());
  EXPECT_EQ(after, before);
}

// ---- edits, deletions, conflicts ----------------------------------------------------

class MonitorSyncTest : public MonitorTest {
 protected:
  void SetUp() override {
    MonitorTest::SetUp();
    WriteHandheld({{0, 0, 0x200001, Simple(DateWord(2026, 4, 1), "One")},
                   {0, 0, 0x200002, Simple(DateWord(2026, 4, 2), "Two")}});
    // The first slow sync leaves both sides holding "One" and "Two" under the same record ids,
    // together with the desktop files a later sync compares against. The tests below start from
    // that agreed state.
    ASSERT_EQ(Sync(SYNC_TYPE_SLOW), 0);
  }
  void EditOnHandheld(DWORD id, const std::string& description, bool markDirty = true) {
    EditHandheld([&](std::vector<PdbRecord>& recs) {
      for (PdbRecord& r : recs)
        if (r.uniqueId == id) {
          // The date works out to the low hex digit of the id: 0x200001 gives 1 April and 0x200002
          // gives 2 April, the dates set in SetUp. An edit thus changes the description alone.
          r.data = Simple(DateWord(2026, 4, 1 + int(id & 0xF) - 1), description);
          if (markDirty) r.attributes |= RECATTR_DIRTY;
        }
    });
  }
  void EditOnDesktop(DWORD id, const std::string& description) {
    EditDesktop([&](CGwiseTable& t) {
      CGwiseRecord r(t);
      ASSERT_EQ(t.FindRecordById(id, r), 0);
      r.SetDescription(description);
      // The status is what marks the row as changed. It is set by hand because the edit bypasses
      // the desktop application.
      r.SetStatus(fldStatusUPDATE);
    });
  }
};

TEST_F(MonitorSyncTest, EditsReachTheOtherSideInFastAndSlowSyncs) {
  // A slow sync finds a handheld change without its dirty mark by the backup.
  struct Case {
    LONG type;
    bool dirtyMark;
  } cases[] = {{SYNC_TYPE_FAST, true}, {SYNC_TYPE_SLOW, false}};
  int n = 0;
  for (const Case& c : cases) {
    // Both names get the same number, because the first declaration is complete before n++ is
    // evaluated in the second: "HH edit 0" goes with "PC edit 0". The number makes the second
    // round a real change, as the rounds share one set of files.
    const std::string hh = "HH edit " + std::to_string(n), pc = "PC edit " + std::to_string(n++);
    EditOnHandheld(0x200001, hh, c.dirtyMark);
    EditOnDesktop(0x200002, pc);
    ASSERT_EQ(Sync(c.type), 0) << c.type;
    auto desktop = LoadDesktop();
    EXPECT_EQ(Descriptions(desktop->table), (std::vector<std::string>{hh, pc})) << c.type;
    PdbFile db = ReadHandheld();
    EXPECT_EQ(Descriptions(db), (std::vector<std::string>{hh, pc})) << c.type;
    // The sync must clear the dirty marks, or the next fast sync would take these records for new
    // changes.
    for (const PdbRecord& r : db.records) EXPECT_EQ(r.attributes & RECATTR_DIRTY, 0);
  }
}

TEST_F(MonitorSyncTest, DeletionsOnEitherSide) {
  // Each side deletes a different record: the handheld drops "One", the first in the file, and the
  // desktop drops "Two". Both tables must end up empty, so each deletion has to cross over.
  EditHandheld([](std::vector<PdbRecord>& recs) { recs[0].attributes |= RECATTR_DELETED; });
  EditDesktop([](CGwiseTable& t) {
    CGwiseRecord r(t);
    ASSERT_EQ(t.FindRecordById(0x200002, r), 0);
    r.SetStatus(fldStatusDELETE);
  });
  ASSERT_EQ(Sync(SYNC_TYPE_FAST), 0);
  EXPECT_EQ(LoadDesktop()->table.GetRecordCount(), 0);
  // Checks the raw list rather than Descriptions, so a record that is merely marked deleted would
  // fail.
  EXPECT_TRUE(ReadHandheld().records.empty());
}

TEST_F(MonitorSyncTest, ChangedOnBothSidesKeepsBothVersions) {
  EditOnHandheld(0x200001, "HH version");
  EditOnDesktop(0x200001, "PC version");
  ASSERT_EQ(Sync(SYNC_TYPE_FAST), 0);
  // The edited record now exists twice on each side, once per version, and the untouched "Two"
  // remains. The list is in sorted order because Descriptions sorts.
  const std::vector<std::string> both = {"HH version", "PC version", "Two"};
  EXPECT_EQ(Descriptions(LoadDesktop()->table), both);
  EXPECT_EQ(Descriptions(ReadHandheld()), both);
  const std::string log = HotSyncLog();
  EXPECT_NE(log.find("The following record was modified on both PalmPilot and the Desktop:"),
            std::string::npos)
      << log;
  // The handheld version is logged with the date of record "One" and the 9:00 start that Simple
  // gives it.
  EXPECT_NE(log.find("       HH version, 4/1/2026, 9:00am"), std::string::npos) << log;
}

TEST_F(MonitorSyncTest, ModifiedOnOneSideDeletedOnTheOtherSurvives) {
  EditOnDesktop(0x200001, "PC version");
  EditHandheld([](std::vector<PdbRecord>& recs) { recs[0].attributes |= RECATTR_DELETED; });
  ASSERT_EQ(Sync(SYNC_TYPE_FAST), 0);
  // The edit outweighs the deletion, so the desktop version is also restored on the handheld,
  // where the record had been marked deleted.
  const std::vector<std::string> kept = {"PC version", "Two"};
  EXPECT_EQ(Descriptions(LoadDesktop()->table), kept);
  EXPECT_EQ(Descriptions(ReadHandheld()), kept);
  EXPECT_NE(HotSyncLog().find("modified on one platform and deleted on the other."), std::string::npos);
}

TEST_F(MonitorSyncTest, ALostConnectionInAnyPassStaysALostConnection) {
  // The driver must see the cable's own code to stop talking to the
  // handheld: no count check, no save, nothing changed on either side.
  struct Case {
    LONG type;
    const char* fault;
  } cases[] = {{SYNC_TYPE_PC_TO_HH, "SyncWriteRec:1"},
               {SYNC_TYPE_HH_TO_PC, "SyncReadRecordByIndex:2"},
               {SYNC_TYPE_FAST, "SyncReadNextModifiedRec:1"},
               {SYNC_TYPE_SLOW, "SyncReadRecordByIndex:2"}};
  // Taken once before the loop: since no failed run may change anything, all four cases are
  // compared with the same bytes.
  const std::string desktop = ReadFile(desk_ / "datebook.dat");
  const std::vector<std::string> both = {"One", "Two"};
  for (const Case& c : cases) {
    // Removed before each run so that the search for the count warning sees the text of this run
    // alone.
    fs::remove(desk_.parent_path() / "HotSync.log");
    EXPECT_EQ(Sync(c.type, [](CGwiseConduitMonitor&) {}, c.fault), SYNCERR_COMM_LOST) << c.fault;
    EXPECT_EQ(ReadFile(desk_ / "datebook.dat"), desktop) << c.fault;
    EXPECT_EQ(Descriptions(ReadHandheld()), both) << c.fault;
    EXPECT_EQ(HotSyncLog().find("records were not copied"), std::string::npos) << c.fault << HotSyncLog();
  }
}

// ---- exceptions of repeating events ---------------------------------------------------

class MonitorExceptionTest : public MonitorTest {
 protected:
  // Consecutive days from the start of the daily repeat. kD1 is an exception from the beginning,
  // and the tests add kD2 on the handheld and kD3 on the desktop. Being static constants, they can
  // be used in lambdas without a capture.
  static constexpr WORD kStart = DateWord(2026, 5, 4);
  static constexpr WORD kD1 = DateWord(2026, 5, 5), kD2 = DateWord(2026, 5, 6),
                        kD3 = DateWord(2026, 5, 7);
  void SetUp() override {
    MonitorTest::SetUp();
    // The tests look for single steps in the trace, which the default level does not write.
    WriteSettings("LOGLEVEL=9\n");
    WriteHandheld({{0, 0, 0x300001, DailyWithExceptions(kStart, "Standup", {kD1})}});
    ASSERT_EQ(Sync(SYNC_TYPE_SLOW), 0);
  }
  static std::vector<time_t> Exceptions(CGwiseRecord& r) {
    std::vector<time_t> out;
    time_t t = 0;
    // Returns the exceptions in stored order, unlike Descriptions, because the merge test checks
    // the order too.
    for (LONG rc = r.GetFirstException(t); rc == 0; rc = r.GetNextException(t)) out.push_back(t);
    return out;
  }
};

TEST_F(MonitorExceptionTest, ChangedOnlyOnTheHandheldReplacesTheDesktopRecord) {
  EditHandheld([](std::vector<PdbRecord>& recs) {
    recs[0].data = DailyWithExceptions(kStart, "Standup", {kD1, kD2});
    recs[0].attributes |= RECATTR_DIRTY;
  });
  ASSERT_EQ(Sync(SYNC_TYPE_FAST), 0);
  auto desktop = LoadDesktop();
  ASSERT_EQ(desktop->table.GetRecordCount(), 1);
  CGwiseRecord r(desktop->table);
  desktop->table.GetRecordAt(0, r);
  EXPECT_EQ(Exceptions(r), (std::vector<time_t>{LocalTime(2026, 5, 5), LocalTime(2026, 5, 6)}));
  // The trace shows which path was taken. The exception list alone could not tell a replacement
  // from a merge, as both would give 5 and 6 May here.
  EXPECT_NE(TraceEntries().find("Replace PC record with HH\n"), std::string::npos);
  EXPECT_EQ(ReadHandheld().records.size(), 1u);
}

TEST_F(MonitorExceptionTest, ChangedOnBothSidesAreMerged) {
  EditHandheld([](std::vector<PdbRecord>& recs) {
    recs[0].data = DailyWithExceptions(kStart, "Standup", {kD1, kD2});
    recs[0].attributes |= RECATTR_DIRTY;
  });
  EditDesktop([](CGwiseTable& t) {
    CGwiseRecord r(t);
    ASSERT_EQ(t.GetRecordAt(0, r), 0);
    r.AddException(LocalTime(2026, 5, 7));
    r.SetStatus(fldStatusUPDATE);
  });
  ASSERT_EQ(Sync(SYNC_TYPE_FAST), 0);
  auto desktop = LoadDesktop();
  ASSERT_EQ(desktop->table.GetRecordCount(), 1);
  CGwiseRecord r(desktop->table);
  desktop->table.GetRecordAt(0, r);
  // The desktop's list, 5 and 7 May, comes first and the handheld's missing 6 May is added after
  // it. 5 May is on both sides and appears once.
  EXPECT_EQ(Exceptions(r), (std::vector<time_t>{LocalTime(2026, 5, 5), LocalTime(2026, 5, 7), LocalTime(2026, 5, 6)}));
  EXPECT_NE(TraceEntries().find("Both records cahnged Sync exceptions\n"), std::string::npos);
  // The merged record went to the handheld.
  PdbFile db = ReadHandheld();
  ASSERT_EQ(db.records.size(), 1u);
  // Compares packed bytes, so the handheld must receive the merged dates in the same order as the
  // desktop: kD1, kD3, kD2.
  EXPECT_EQ(db.records[0].data, DailyWithExceptions(kStart, "Standup", {kD1, kD3, kD2}));
}

// ---- archives, old dates, damaged files -----------------------------------------------

// The count repair rebuilds the desktop from the handheld: each record keeps
// the GroupWise item and the days its desktop twin had.
TEST_F(MonitorTest, RecordsCopiedBackFromTheHandheldKeepWhatOnlyTheDesktopHeld) {
  const WORD date = DateWord(2026, 4, 1);
  WriteHandheld({{0, 0, 0x800001,
                  PackDatebook(Repeating(Timed(date, 0, 0, 23, 59, "Retreat"), quillet::tools::kRepeatDaily,
                                         1, DateWord(2026, 4, 3)))},
                 {0, 0, 0x800002, Simple(DateWord(2026, 4, 2), "Only on the handheld")}});
  {
    // Builds the desktop twin of "Retreat" under the same record id. It differs from the
    // handheld's record in two ways: it has a GroupWise id, and it ends on 3 April, where the
    // handheld's daily repeat ends at 23:59 of its first day.
    CGwiseTable t;
    CGwiseRecord r(t);
    t.AppendBlankAppointment(r);
    r.SetRecordId(0x800001);
    r.SetDescription("Retreat");
    r.SetStartTime(LocalTime(2026, 4, 1));
    r.SetEndTime(LocalTime(2026, 4, 3, 23, 59));
    r.SetRepDaily(CDayName(3, 1, static_cast<LONG>(LocalTime(2026, 4, 3, 15)), 0));
    r.SetGroupWiseId("GW.1");
    ASSERT_EQ(t.SaveTo((desk_ / "datebook.dat").c_str()), 0);
    // The backup is written from the same table, so the desktop file and its backup agree before
    // the sync.
    ASSERT_EQ(t.SaveTo((desk_ / "datebook.bak").c_str()), 0);
  }
  // A fast sync reads nothing from the handheld; the desktop has one record
  // less, so the driver copies the handheld's back.
  ASSERT_EQ(Sync(SYNC_TYPE_FAST), 0);
  auto desktop = LoadDesktop();
  ASSERT_EQ(desktop->table.GetRecordCount(), 2);
  CGwiseRecord r(desktop->table);
  ASSERT_TRUE(FindByDescription(desktop->table, "Retreat", r));
  CString id;
  r.GetGroupWiseId(id);
  EXPECT_EQ(id, "GW.1");
  time_t end = 0;
  r.GetEndTime(end);
  // An end rebuilt from the handheld's fields alone would fall on 1 April. The expected 3 April
  // 23:59 has to come from the desktop twin.
  EXPECT_EQ(end, LocalTime(2026, 4, 3, 23, 59));
}

TEST_F(MonitorTest, ArchivedHandheldRecordGoesToTheCategoryArchive) {
  // Category 1 is "Business" in the block WriteHandheld builds, and that name decides which
  // archive file is opened below.
  WriteHandheld({{0, 1, 0x400001, Simple(DateWord(2026, 4, 1), "Keep a copy")},
                 {0, 0, 0x400002, Simple(DateWord(2026, 4, 2), "Stays")}});
  ASSERT_EQ(Sync(SYNC_TYPE_SLOW), 0);
  EditHandheld([](std::vector<PdbRecord>& recs) {
    // The archive mark accompanies the deleted mark: the record has to leave both sides like a
    // plain deletion, and a copy must land in the archive.
    recs[0].attributes |= RECATTR_DELETED | RECATTR_ARCHIVE;
  });
  ASSERT_EQ(Sync(SYNC_TYPE_FAST), 0);
  EXPECT_EQ(Descriptions(LoadDesktop()->table), (std::vector<std::string>{"Stays"}));
  EXPECT_EQ(Descriptions(ReadHandheld()), (std::vector<std::string>{"Stays"}));
  // Descriptions skips deleted records, so the count proves that the archived one was really
  // removed from the file.
  EXPECT_EQ(ReadHandheld().records.size(), 1u);
  auto archive = LoadDesktop(desk_ / "Business.DBA");
  ASSERT_EQ(archive->rc, 0);
  EXPECT_EQ(Descriptions(archive->table), (std::vector<std::string>{"Keep a copy"}));
  EXPECT_EQ(HotSyncLog().find("were not archived"), std::string::npos);
}

TEST_F(MonitorTest, EventBefore1970KeepsItsDate) {
  // The desktop holds it, so it is not moved to 1970 (nor reported as moved),
  // and goes back to the handheld as it came.
  const WORD old = DateWord(1950, 3, 1);
  // Kept so that the final comparison can demand the very same bytes after the trip to the desktop
  // and back.
  const Bytes data = PackDatebook(Timed(old, 10, 0, 11, 0, "Old"));
  WriteHandheld({{RECATTR_DIRTY, 0, 0x500001, data}});
  ASSERT_EQ(Sync(SYNC_TYPE_SLOW), 0);
  auto desktop = LoadDesktop();
  CGwiseRecord r(desktop->table);
  ASSERT_TRUE(FindByDescription(desktop->table, "Old", r));
  time_t start = 0;
  r.GetStartTime(start);
  // A start before 1970 is a negative time_t, so the desktop file has to carry the sign through
  // saving and loading.
  EXPECT_EQ(start, LocalTime(1950, 3, 1, 10, 0));
  EXPECT_EQ(HotSyncLog().find("before 1970"), std::string::npos) << HotSyncLog();
  ASSERT_EQ(Sync(SYNC_TYPE_PC_TO_HH), 0);
  ASSERT_EQ(ReadHandheld().records.size(), 1u);
  EXPECT_EQ(ReadHandheld().records[0].data, data);
}

TEST_F(MonitorTest, DamagedDesktopFileStopsTheSyncAndStaysAsItWas) {
  WriteHandheld({{0, 0, 0x600001, Simple(DateWord(2026, 4, 1), "One")}});
  const std::string damaged = "this is not a Date Book file\r\n\x01\x02";
  WriteFile(desk_ / "datebook.dat", damaged);
  WriteFile(desk_ / "datebook.bak", "old backup");
  // The files are not restored between the rounds, so the checks after the loop cover all three
  // sync types. The fourth type used in this suite, handheld to desktop, is absent because it does
  // not read the desktop file.
  for (LONG type : {SYNC_TYPE_FAST, SYNC_TYPE_SLOW, SYNC_TYPE_PC_TO_HH})
    EXPECT_EQ(Sync(type), FWERR_LOCAL_TABLE) << type;
  EXPECT_EQ(ReadFile(desk_ / "datebook.dat"), damaged);
  EXPECT_EQ(ReadFile(desk_ / "datebook.bak"), "old backup");
  EXPECT_EQ(ReadHandheld().records.size(), 1u);
}

// ---- GroupWise seams ---------------------------------------------------------------------

// Records when the two GroupWise steps run and what they find.
class SeamMonitor : public CGwiseConduitMonitor {
 public:
  using CGwiseConduitMonitor::CGwiseConduitMonitor;
  LONG PreProcessLocalTables() override {
    ++pre;
    // Keeps three cases apart: -2 means the step never ran, -1 that it ran without a local table,
    // and zero or more is the number of rows already loaded.
    desktopRecordsAtPre = m_LocRealTable ? m_LocRealTable->GetRecordCount() : -1;
    return 1;  // a failure here changes nothing
  }
  LONG PostProcessLocalTables() override {
    ++post;
    // The later step has to find the desktop file on disk, so the save must come before it.
    savedBeforePost = fs::exists(LocalFilePath());
    return 1;
  }
  int pre = 0, post = 0;
  LONG desktopRecordsAtPre = -2;
  bool savedBeforePost = false;
};

TEST_F(MonitorTest, GroupWiseStepsRunWhereTheCalendarSwitchSaysOnly) {
  WriteHandheld({{0, 0, 0x800001, Simple(DateWord(2026, 4, 1), "One")}});
  struct Case {
    const char* settings;
    LONG type;
    int pre, post;
  } cases[] = {
      {"Calendar=1\n", SYNC_TYPE_SLOW, 1, 1},
      {"Calendar=1\n", SYNC_TYPE_FAST, 1, 1},
      {"Calendar=1\n", SYNC_TYPE_HH_TO_PC, 0, 1},  // the desktop is not read: nothing to extract into
      {"Calendar=1\n", SYNC_TYPE_PC_TO_HH, 1, 1},
      {"Calendar=0\n", SYNC_TYPE_FAST, 0, 0},
      {"Calendar=2\n", SYNC_TYPE_FAST, 0, 0},
  };
  // The cases share one directory and run in order, each starting from the files the previous one
  // left. Of the settings tried, the value 1 alone turns the steps on.
  for (const Case& c : cases) {
    WriteSettings(c.settings);
    // Read before the sync, which creates the file. In the first case there is none yet, so the
    // earlier step sees 0 rows; afterwards it sees the one record.
    const bool hadFile = fs::exists(desk_ / "datebook.dat");
    EXPECT_EQ(Sync<SeamMonitor>(c.type,
                                [&](SeamMonitor& m) {
                                  // Both steps return 1, yet the sync is expected to return 0, so
                                  // this also checks that their failure does not fail the run.
                                  EXPECT_EQ(m.pre, c.pre);
                                  EXPECT_EQ(m.post, c.post);
                                  if (m.pre) {
                                    EXPECT_EQ(m.desktopRecordsAtPre, hadFile ? 1 : 0);
                                  }
                                  if (m.post) {
                                    EXPECT_TRUE(m.savedBeforePost);
                                  }
                                }),
              0)
        << c.settings << c.type;
  }

  // A desktop file that cannot be loaded still gets the extraction, and the
  // HotSync still stops.
  WriteSettings("Calendar=1\n");
  WriteFile(desk_ / "datebook.dat", "damaged");
  EXPECT_EQ(Sync<SeamMonitor>(SYNC_TYPE_FAST, [](SeamMonitor& m) { EXPECT_EQ(m.pre, 1); }),
            FWERR_LOCAL_TABLE);
  EXPECT_EQ(ReadFile(desk_ / "datebook.dat"), "damaged");
}

// ---- trace log --------------------------------------------------------------------------

const char* const kSummary =
    "GroupWise Sync Completed - \n\tGroupWise Added 0 record(s)\n\tGroupWise Modified 0 record(s)\n"
    "\tGroupWise Deleted 0 record(s)\n\tPilot Added 0 record(s)\n\tPilot Modified 0 record(s)\n"
    "\tPilot Deleted 0 record(s)\n";

TEST_F(MonitorTest, DefaultLevelTracesOnlyTheStartAndTheSummary) {
  WriteHandheld({{RECATTR_DIRTY, 0, 0x700001, Simple(DateWord(2026, 4, 1), "One")}});
  ASSERT_EQ(Sync(SYNC_TYPE_SLOW), 0);
  // Compares the whole trace, so an additional line at the default level would fail.
  EXPECT_EQ(TraceEntries(), std::string("GroupWise sync Started...\n") + kSummary);
  // The same level applies to the start line: -1 writes nothing at all.
  fs::remove(desk_ / "vantrel.log");
  WriteSettings("LOGLEVEL=-1\n");
  ASSERT_EQ(Sync(SYNC_TYPE_FAST), 0);
  EXPECT_FALSE(fs::exists(desk_ / "vantrel.log"));
}

TEST_F(MonitorTest, LevelNineTracesEveryStep) {
  WriteSettings("LOGLEVEL=9\nCalendar=1\n");
  // The dirty mark matters here: a fast sync picks up changed records, and the trace lines for the
  // modified record depend on it.
  WriteHandheld({{RECATTR_DIRTY, 0, 0x700001, Simple(DateWord(2026, 4, 1), "One")}});
  ASSERT_EQ(CGwiseTable().SaveTo((desk_ / "datebook.dat").c_str()), 0);  // a fast sync needs a desktop file
  ASSERT_EQ(Sync(SYNC_TYPE_FAST), 0);
  const std::string log = TraceEntries();
  // rfind with position 0 can match at the very start alone, so this tests how the log begins. The
  // settings name no day range, and both values are traced as 0.
  EXPECT_EQ(log.rfind("GroupWise sync Started...\nPastDays = 0\nFutureDays = 0\n", 0), 0u) << log;
  // Each line is searched for in the whole log, so presence is checked but not order. The
  // spellings must match what the monitor writes, letter for letter.
  for (const char* line :
       {"Calandar Selected\n", "ObtainRemoteTables() -IN\n", "ObtainRemoteTables() -OUT\n",
        "ObtainLocalTables() - IN\n", "ObtainLocalTables() - OUT\n", "FastSyncRecords() - IN\n",
        "RemoteRecord Status is Modified One\n", "SynchronizeDatebookRecord() - IN\n",
        "Sync HH -> PC\n", "AddRecord() - IN\n", "AddRecord() - OUT\n",
        "FastSyncRecords() - OUT\n",
        "SaveLocalTables() - IN\n", "SaveLocalTables() - OUT\n"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line;
  }
  // The summary has to be the last thing written; anything traced after it would shift the tail
  // and fail.
  EXPECT_EQ(log.substr(log.size() - std::strlen(kSummary)), kSummary);
}

// ---- record text of the HotSync log --------------------------------------------------------

TEST_F(MonitorTest, LogRecordDataShowsDateAndTwelveHourTime) {
  // The monitor is used without a session and without Dispatch, as the record text is made from
  // the record and the buffer passed in.
  CGwiseConduitMonitor monitor(&Progress, Properties(SYNC_TYPE_FAST), kModule);
  struct Case {
    int hour, minute;
    bool untimed;
    std::string description, expected;
  } cases[] = {
      {12, 30, false, "Lunch", "       Lunch, 3/9/2026, 12:30am"},
      {13, 5, false, "Meeting", "       Meeting, 3/9/2026, 1:05pm"},
      {0, 15, false, "Late", "       Late, 3/9/2026, 0:15am"},
      {0, 0, true, "All day", "       All day, 3/9/2026, Untimed"},
      {9, 0, false, std::string(60, 'x'), "       " + std::string(40, 'x') + ", 3/9/2026, 9:00am"},
  };
  // Descriptions are cut at 40 characters, so 60 times x comes out as 40. An hour past 12 is
  // reduced by 12, turning 13:05 into 1:05pm; minutes are padded to two digits, while month and
  // day are not. An untimed record shows "Untimed" in place of the time.
  for (const Case& c : cases) {
    CGwiseTable table;
    CGwiseRecord r(table);
    table.AppendBlankAppointment(r);
    r.SetDescription(c.description.c_str());
    r.SetStartTime(LocalTime(2026, 3, 9, c.hour, c.minute));
    r.SetUntimed(c.untimed);
    char buffer[CConduitMonitor::kRecordTextSize] = {};
    monitor.LogRecordData(r, buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer), c.expected);
  }
  // A small buffer is cut, never overrun.
  CGwiseTable table;
  CGwiseRecord r(table);
  table.AppendBlankAppointment(r);
  r.SetDescription("Lunch");
  char small[10];
  // The buffer is two bytes longer than the size passed in, and the fill makes a write past that
  // size visible.
  std::memset(small, 'Z', sizeof small);
  monitor.LogRecordData(r, small, 8);
  // The size of 8 leaves room for the seven leading spaces and the terminating zero, so nothing of
  // the description fits. Index 8 is the first byte outside the limit and must still hold its
  // fill.
  EXPECT_EQ(std::string(small), "       ");
  EXPECT_EQ(small[8], 'Z');
}

// ---- the library's exports ----------------------------------------------------------------

TEST(DatelinkLibrary, ExportsTheEntryPoints) {
  const fs::path lib = quillet::testing::BuildDir() / "lib" / "libdatelink.so";
  ASSERT_TRUE(fs::exists(lib)) << "no " << lib;
  // RTLD_NOW resolves the library's symbols at once, so a missing function makes dlopen fail here
  // rather than at a later call. RTLD_LOCAL keeps its symbols from serving other libraries loaded
  // later.
  void* handle = dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  auto version = reinterpret_cast<GetConduitVersionFn>(dlsym(handle, "GetConduitVersion"));
  auto name = reinterpret_cast<GetConduitNameFn>(dlsym(handle, "GetConduitName"));
  ASSERT_NE(version, nullptr);
  ASSERT_NE(name, nullptr);
  EXPECT_NE(dlsym(handle, "OpenConduit"), nullptr);
  // An internal C++ function, looked up by its mangled name, must not be found: the library
  // exports its entry points and hides the rest. If the signature changes, the mangled name has to
  // change with it, or the check passes without testing anything.
  EXPECT_EQ(dlsym(handle, "_Z17ReadGwiseSettingsRK18CGwiseSettingsKindR14CGwiseSettingsR9CTraceLogPKcS7_"),
            nullptr);
  EXPECT_EQ(version(), 257u);
  // Eight bytes hold the seven letters of "Quillet" and the terminating zero. The full name is cut
  // to fit, and the call still returns 0.
  char buffer[8];
  EXPECT_EQ(name(buffer, sizeof buffer), 0);
  EXPECT_EQ(std::string(buffer), "Quillet");
  char full[64];
  EXPECT_EQ(name(full, sizeof full), 0);
  EXPECT_EQ(std::string(full), "Quillet Date Book");
  // Closed last, because the function pointers taken from the handle are not valid once the
  // library is unloaded.
  dlclose(handle);
}

}  // namespace
