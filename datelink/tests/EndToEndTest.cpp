// The calendar conduit end to end: the real HotSync host loads
// libdatelink.so and syncs a handheld that the real palmdb tool made and
// changed. Desktop-side changes are made through the Date Book table, as the
// desktop application would make them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "datelink/GwiseTable.h"
#include "platform/palm/sync/Pdb.h"
#include "platform/palm/sync/SyncManager.h"
#include "tests/support/TestEnv.h"
#include "tests/support/World.h"

namespace {

namespace fs = std::filesystem;
using quillet::testing::Program;
using quillet::testing::RunResult;
using quillet::testing::TempDirTest;
using quillet::testing::World;

// Gives a test its own folder holding a handheld and a desktop side. Palm() changes the handheld
// through the palmdb tool, EditDesktop() changes datebook.dat through the table class, and
// HotSync() brings the two together. SetUp must have made the handheld before any of these can
// work.
class DatebookEndToEnd : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    // A fatal failure in SetUp keeps the test body from running, so a missing program shows up
    // here and not as a string of sync errors.
    ASSERT_TRUE(fs::exists(Program("hotsync")) && fs::exists(Program("palmdb")))
        << "hotsync and palmdb are not built";
    hh_ = (Root() / "handheld").string();
    desktop_ = Root() / "desktop";
    // The user name given here is also the folder name that Dir() builds, so the two must change
    // together.
    ASSERT_EQ(Palm({"init", hh_, "--user", "Ann"}).status, 0);
  }

  // The test's folder is laid out as a test world's.
  RunResult Palm(std::vector<std::string> args) { return World(Root()).Palmdb(std::move(args)); }
  // Adds a Date Book record; its id.
  std::string Add(std::vector<std::string> fields) {
    // The caller passes just the options; the command, the handheld's folder and the database name
    // have to stand before them.
    fields.insert(fields.begin(), {"add", hh_, "datebook"});
    RunResult r = Palm(fields);
    EXPECT_EQ(r.status, 0) << r.err;
    // The id is what palmdb prints. Its trailing newline has to go because tests pass the id back
    // as an argument of edit and delete.
    std::string id = r.out;
    while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
    return id;
  }
  // Runs the host with the Date Book conduit alone. A fault such as "SyncWriteRec:1" travels in
  // the environment and is set for this one run, so a later call without it runs normally.
  RunResult HotSync(const std::string& type = "auto", const std::string& fault = "") {
    std::vector<std::string> env;
    if (!fault.empty()) env.push_back("QUILLET_HH_FAULT=" + fault);
    RunResult r = World(Root()).HotSync({.handheld = hh_,
                                         .desktop = desktop_.string(),
                                         .type = type,
                                         .conduits = {"datebook"},
                                         .env = env,
                                         .args = {"--quiet"}});
    // Read again after each run, so log_ describes the latest HotSync. The log lies in the user's
    // folder, one level above the conduit's own.
    log_ = ReadFile(Dir().parent_path() / "HotSync.log");
    return r;
  }
  fs::path Dir() const { return desktop_ / "Ann" / "datebook"; }
  fs::path DataFile() const { return Dir() / "datebook.dat"; }

  // Reads the database file itself, because the tests need attributes, unique ids and raw record
  // bytes. EXPECT is used since ASSERT can't return from a function with a result; after a failed
  // read the caller gets db as far as it was filled.
  quillet::palm::PdbFile Handheld() {
    quillet::palm::PdbFile db;
    std::string error;
    EXPECT_TRUE(quillet::palm::ReadPdbFile(fs::path(hh_) / "DatebookDB.pdb", db, error)) << error;
    return db;
  }
  std::string List() { return Palm({"list", hh_, "datebook"}).out; }

  // Opens the data file, lets f change the table and saves it to the same place. A failed ASSERT
  // inside f leaves f alone: the save still runs, and the test goes on with the failure recorded.
  template <class F>
  void EditDesktop(F f) {
    CGwiseTable t;
    ASSERT_EQ(t.OpenFrom(DataFile().c_str(), 0), 0);
    f(t);
    ASSERT_EQ(t.SaveTo(DataFile().c_str()), 0);
  }
  // Walks the rows until GetRecordAt reports an error, which ends the table. On success r stays
  // bound to the first row with that description, so the caller can change it at once; on false r
  // must not be used as a match.
  static bool Find(CGwiseTable& t, const std::string& description, CGwiseRecord& r) {
    for (LONG row = 0; t.GetRecordAt(row, r) == 0; ++row) {
      CString d;
      r.GetDescription(d);
      if (d.str() == description) return true;
    }
    return false;
  }
  // The status is set along with the text, since it is what marks the row as changed on the
  // desktop for the next HotSync.
  void EditOnDesktop(const std::string& from, const std::string& to) {
    EditDesktop([&](CGwiseTable& t) {
      CGwiseRecord r(t);
      ASSERT_TRUE(Find(t, from, r)) << from;
      r.SetDescription(to.c_str());
      r.SetStatus(fldStatusUPDATE);
    });
  }
  // Sorted, so that expected lists don't depend on the row order a sync leaves behind. Duplicates
  // are kept, which lets a record that was added twice show up. The path is a parameter because
  // archive files open as the same kind of table.
  std::vector<std::string> DesktopDescriptions(const fs::path& file) {
    CGwiseTable t;
    EXPECT_EQ(t.OpenFrom(file.c_str(), 0), 0) << file;
    std::vector<std::string> out;
    CGwiseRecord r(t);
    for (LONG row = 0; t.GetRecordAt(row, r) == 0; ++row) {
      CString d;
      r.GetDescription(d);
      out.push_back(d.str());
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  std::vector<std::string> DesktopDescriptions() { return DesktopDescriptions(DataFile()); }
  static bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
  }

  // Kept as a string because it goes straight into command lines.
  std::string hh_;
  fs::path desktop_;
  std::string log_;
};

TEST_F(DatebookEndToEnd, HandheldAppointmentsArriveAndComeBackByteForByte) {
  Add({"--date", "2026-03-10", "--start", "09:00", "--end", "10:30", "--description", "Dentist"});
  Add({"--date", "2026-03-11", "--untimed", "--description", "Holiday"});
  Add({"--date", "2026-03-12", "--start", "14:05", "--end", "15:30", "--alarm", "10m", "--description", "Call"});
  Add({"--date", "2026-03-02", "--repeat", "daily", "--every", "2", "--until", "2026-06-30", "--description", "Daily"});
  Add({"--date", "2026-03-02", "--start", "08:00", "--repeat", "weekly", "--days", "Mon,Wed,Fri",
       "--week-start", "mon", "--description", "Weekly"});
  Add({"--date", "2026-03-27", "--repeat", "monthly-day", "--week", "last", "--description", "Last Friday"});
  Add({"--date", "2026-03-27", "--repeat", "monthly-date", "--every", "3", "--description", "By date"});
  Add({"--date", "2026-03-27", "--repeat", "yearly-date", "--description", "Yearly"});
  Add({"--date", "2026-03-02", "--repeat", "daily", "--exception", "2026-03-04", "--exception",
       "2026-03-03", "--description", "Standup"});
  Add({"--date", "2026-03-02", "--start", "07:00", "--private", "--description", "Secret", "--note",
       "line 1\nline 2\n\nline 4"});
  using Key = std::tuple<BYTE, BYTE, std::vector<BYTE>>;
  // Reduces a database to what must survive the round trip: the private bit, the category and the
  // record bytes. Unique ids and the other attribute bits are left out, and sorting makes the
  // record order irrelevant.
  auto keys = [](const quillet::palm::PdbFile& db) {
    std::vector<Key> out;
    for (const auto& r : db.records) out.emplace_back(BYTE(r.attributes & RECATTR_SECRET), r.category, r.data);
    std::sort(out.begin(), out.end());
    return out;
  };
  const std::vector<Key> before = keys(Handheld());
  // One for each Add above. Without this check a record that was never made would be missing from
  // both sides of the later comparison and go unnoticed.
  ASSERT_EQ(before.size(), 10u);

  RunResult first = HotSync();
  ASSERT_EQ(first.status, 0) << first.err << log_;
  ASSERT_EQ(DesktopDescriptions().size(), 10u);
  {
    CGwiseTable t;
    ASSERT_EQ(t.OpenFrom(DataFile().c_str(), 0), 0);
    CGwiseRecord r(t);
    ASSERT_TRUE(Find(t, "Secret", r));
    CString note;
    r.GetNote(note);
    // Line ends become CR LF on the desktop, and the empty line stays: "\n\n" turns into
    // "\r\n\r\n". The way back must undo this, or the byte comparison below fails.
    EXPECT_EQ(note, "line 1\r\nline 2\r\n\r\nline 4");
    EXPECT_TRUE(r.IsPrivate());
  }

  // The handheld is now written from the desktop's copy, so anything the desktop form could not
  // hold would be missing or different in the comparison.
  RunResult back = HotSync("pc-to-hh");
  ASSERT_EQ(back.status, 0) << back.err << log_;
  EXPECT_EQ(keys(Handheld()), before);
  // A dirty or deleted bit left behind would make the next HotSync take the record for a new
  // change.
  for (const auto& r : Handheld().records) EXPECT_EQ(r.attributes & (RECATTR_DIRTY | RECATTR_DELETED), 0);
}

TEST_F(DatebookEndToEnd, EditsDeletionsAndConflictsInFastAndSlowSyncs) {
  // These ids are kept because palmdb edits and deletes by id, while the desktop helpers search by
  // description.
  const std::string one = Add({"--date", "2026-04-01", "--start", "09:00", "--description", "One"});
  const std::string two = Add({"--date", "2026-04-02", "--start", "09:00", "--description", "Two"});
  Add({"--date", "2026-04-03", "--start", "09:00", "--description", "Three"});
  Add({"--date", "2026-04-04", "--start", "09:00", "--description", "Four"});
  ASSERT_EQ(HotSync().status, 0) << log_;

  // Fast (auto): an edit on each side.
  ASSERT_EQ(Palm({"edit", hh_, "datebook", one, "--description", "One on the handheld"}).status, 0);
  // The two edits touch different records, so there is no conflict and the expected status is 0.
  EditOnDesktop("Two", "Two on the desktop");
  ASSERT_EQ(HotSync().status, 0) << log_;
  EXPECT_TRUE(Has(List(), "\"Two on the desktop\""));
  EXPECT_EQ(DesktopDescriptions(),
            (std::vector<std::string>{"Four", "One on the handheld", "Three", "Two on the desktop"}));

  // Slow: the same again.
  ASSERT_EQ(Palm({"edit", hh_, "datebook", one, "--description", "One, slow"}).status, 0);
  // Starts from the name the fast sync left, so this step depends on the one before it.
  EditOnDesktop("Two on the desktop", "Two, slow");
  ASSERT_EQ(HotSync("slow").status, 0) << log_;
  EXPECT_TRUE(Has(List(), "\"Two, slow\""));
  EXPECT_EQ(DesktopDescriptions(), (std::vector<std::string>{"Four", "One, slow", "Three", "Two, slow"}));

  // A deletion on each side.
  ASSERT_EQ(Palm({"delete", hh_, "datebook", one}).status, 0);
  // A desktop deletion is a status on a row that is still there. The HotSync has to act on it and
  // drop the row, which the two remaining descriptions show.
  EditDesktop([](CGwiseTable& t) {
    CGwiseRecord r(t);
    ASSERT_TRUE(Find(t, "Two, slow", r));
    r.SetStatus(fldStatusDELETE);
  });
  ASSERT_EQ(HotSync().status, 0) << log_;
  EXPECT_EQ(DesktopDescriptions(), (std::vector<std::string>{"Four", "Three"}));
  // Counts raw records, so a deleted one that was merely flagged and still stored would be
  // noticed.
  EXPECT_EQ(Handheld().records.size(), 2u);

  // Both changed: both versions stay on both sides.
  const quillet::palm::PdbFile db = Handheld();
  std::string three, four;
  for (const auto& r : db.records) {
    // In these plain records the description starts after 8 bytes. rfind with position 0 tests for
    // a prefix, so bytes after the text don't matter. Whatever doesn't begin with "Three" is taken
    // to be "Four", which relies on the two records counted above.
    std::string text(r.data.begin() + 8, r.data.end());
    (text.rfind("Three", 0) == 0 ? three : four) = std::to_string(r.uniqueId);
  }
  ASSERT_EQ(Palm({"edit", hh_, "datebook", three, "--description", "Three HH"}).status, 0);
  EditOnDesktop("Three", "Three PC");
  // Modified on the desktop, deleted on the handheld: it survives.
  EditOnDesktop("Four", "Four PC");
  ASSERT_EQ(Palm({"delete", hh_, "datebook", four}).status, 0);
  ASSERT_EQ(HotSync().status, 3) << log_;  // finished, with the two messages
  // The two records become three: both versions of "Three" are kept as separate records, and the
  // edited "Four" wins over its deletion.
  const std::vector<std::string> all = {"Four PC", "Three HH", "Three PC"};
  EXPECT_EQ(DesktopDescriptions(), all);
  const std::string list = List();
  // The quotes around the name make the search match a whole description in the listing and not a
  // part of a longer one.
  for (const std::string& d : all) EXPECT_TRUE(Has(list, "\"" + d + "\"")) << list;
  EXPECT_TRUE(Has(log_, "   - The following record was modified on both PalmPilot and the Desktop:")) << log_;
  EXPECT_TRUE(Has(log_, "   - The following record was modified on one platform and deleted on the other.")) << log_;
}

TEST_F(DatebookEndToEnd, ExceptionDatesFromOneSideReplaceFromBothAreMerged) {
  // The messages checked below come from the trace log, which at its default level holds just the
  // start line and the summary. The level must be raised before the first run.
  WriteFile(WinDir() / "quillet.ini", "[GROUPWISE]\nLOGLEVEL=9\n");
  const std::string id = Add({"--date", "2026-05-04", "--repeat", "daily", "--exception", "2026-05-05",
                              "--description", "Standup"});
  ASSERT_EQ(HotSync().status, 0) << log_;

  // Editing with --exception adds a day to those already there, so the record now has 5 and 6 May.
  // The desktop copy is unchanged and is replaced as a whole, giving a count of 2.
  ASSERT_EQ(Palm({"edit", hh_, "datebook", id, "--exception", "2026-05-06"}).status, 0);
  ASSERT_EQ(HotSync().status, 0) << log_;
  EXPECT_TRUE(Has(ReadFile(Dir() / "vantrel.log"), "Replace PC record with HH\n"));
  // Opens the file anew on each call, so it sees what the last HotSync saved. Row 0 is enough
  // because the test has a single record.
  auto exceptions = [&] {
    CGwiseTable t;
    EXPECT_EQ(t.OpenFrom(DataFile().c_str(), 0), 0);
    CGwiseRecord r(t);
    t.GetRecordAt(0, r);
    return r.GetExceptionCount();
  };
  EXPECT_EQ(exceptions(), 2);

  ASSERT_EQ(Palm({"edit", hh_, "datebook", id, "--exception", "2026-05-07"}).status, 0);
  EditDesktop([](CGwiseTable& t) {
    CGwiseRecord r(t);
    ASSERT_EQ(t.GetRecordAt(0, r), 0);
    std::tm day{};
    // tm_year counts from 1900 and tm_mon from 0, so this is 8 May 2026. With tm_isdst at -1,
    // mktime works out whether summer time applies.
    day.tm_year = 126, day.tm_mon = 4, day.tm_mday = 8, day.tm_isdst = -1;
    r.AddException(std::mktime(&day));
    r.SetStatus(fldStatusUPDATE);
  });
  ASSERT_EQ(HotSync().status, 0) << log_;
  EXPECT_TRUE(Has(ReadFile(Dir() / "vantrel.log"), "Both records cahnged Sync exceptions\n"));
  // The handheld has 5, 6 and 7 May, the desktop 5, 6 and 8 May. Merging keeps the shared days
  // once, which gives four and not six.
  EXPECT_EQ(exceptions(), 4);
  // The order is part of the check: the desktop's list comes first, and the day known to the
  // handheld alone is put at its end, so 8 May stands before 7 May.
  EXPECT_TRUE(Has(List(), "except 2026-05-05 except 2026-05-06 except 2026-05-08 except 2026-05-07")) << List();
}

TEST_F(DatebookEndToEnd, ArchivedRecordsOldDatesAndTheTraceLog) {
  const std::string keep = Add({"--date", "2026-04-01", "--start", "09:00", "--description", "Keep a copy"});
  // This start lies before 1970, where time_t counting begins, so the desktop has to cope with a
  // time below zero.
  Add({"--date", "1950-03-01", "--start", "10:00", "--description", "Old"});
  ASSERT_EQ(HotSync().status, 0) << log_;
  // The desktop holds the old date as it is: nothing moved, nothing reported.
  EXPECT_FALSE(Has(log_, "before 1970")) << log_;
  EXPECT_EQ(DesktopDescriptions(), (std::vector<std::string>{"Keep a copy", "Old"}));

  ASSERT_EQ(Palm({"delete", hh_, "datebook", keep, "--archive"}).status, 0);
  ASSERT_EQ(HotSync().status, 0) << log_;
  EXPECT_EQ(DesktopDescriptions(), (std::vector<std::string>{"Old"}));
  // The archived record has left the data file and must turn up in the archive file instead, not
  // in both.
  EXPECT_EQ(DesktopDescriptions(Dir() / "Unfiled.DBA"), (std::vector<std::string>{"Keep a copy"}));

  // At the default level the log holds the start line and the summary of
  // each HotSync, nothing else.
  const std::string entry =
      "<stamp> GroupWise sync Started...\n"
      "<stamp> GroupWise Sync Completed - \n\tGroupWise Added 0 record(s)\n"
      "\tGroupWise Modified 0 record(s)\n\tGroupWise Deleted 0 record(s)\n\tPilot Added 0 record(s)\n"
      "\tPilot Modified 0 record(s)\n\tPilot Deleted 0 record(s)\n";
  // Every line that begins with "dd/mm/YYYY-HH:MM:SS " has its stamp replaced.
  std::string trace;
  const std::string all = ReadFile(Dir() / "vantrel.log");
  // Takes one line at a time with its newline. A last line without one runs to the end of the
  // text, and setting pos to the size then ends the loop.
  for (std::size_t pos = 0; pos < all.size();) {
    const std::size_t nl = all.find('\n', pos);
    std::string line = all.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos + 1);
    // The stamp fills positions 0 to 18 and a space follows at 19. The length is tested first, so
    // the indexes after it stay inside the line.
    const bool stamped = line.size() > 20 && line[2] == '/' && line[5] == '/' && line[10] == '-' &&
                         line[13] == ':' && line[16] == ':' && line[19] == ' ';
    // Cutting at 19 keeps the space, which gives "<stamp> GroupWise ...". Lines that begin with a
    // tab pass unchanged.
    trace += stamped ? "<stamp>" + line.substr(19) : line;
    pos = nl == std::string::npos ? all.size() : nl + 1;
  }
  EXPECT_EQ(trace, entry + entry);
}

TEST_F(DatebookEndToEnd, DamagedDesktopFileStopsTheHotSyncAndIsLeftAsItWas) {
  Add({"--date", "2026-04-01", "--start", "09:00", "--description", "One"});
  ASSERT_EQ(HotSync().status, 0) << log_;
  // Keeps the first 40 bytes, so the file begins like a real one and breaks off inside. The good
  // HotSync before it is needed to have a data file and a backup to compare with.
  const std::string damaged = ReadFile(DataFile()).substr(0, 40) + "garbage";
  WriteFile(DataFile(), damaged);
  const std::string backup = ReadFile(Dir() / "datebook.bak");
  // Both types are tried, because a slow sync must not take the unreadable file for an empty one
  // and write a new one over it. The backup must stay too, being the last good copy.
  for (const char* type : {"auto", "slow"}) {
    RunResult r = HotSync(type);
    EXPECT_NE(r.status, 0) << type;
    EXPECT_TRUE(Has(log_, "Quillet Date Book: finished with problems")) << log_;
    EXPECT_EQ(ReadFile(DataFile()), damaged) << type;
    EXPECT_EQ(ReadFile(Dir() / "datebook.bak"), backup) << type;
  }
}

TEST_F(DatebookEndToEnd, PulledCableLosesNothing) {
  Add({"--date", "2026-04-01", "--start", "09:00", "--description", "One"});
  ASSERT_EQ(HotSync().status, 0) << log_;
  EditOnDesktop("One", "One on the desktop");
  // Taken after the edit, so the snapshot includes the pending change. If a broken run saved the
  // file with that mark cleared, the next HotSync would have nothing to deliver.
  const std::string desktopBefore = ReadFile(DataFile());
  const std::string backupBefore = ReadFile(Dir() / "datebook.bak");
  const std::string handheldBefore = List();

  // The cable goes when the change is written to the handheld, and then,
  // in the slow sync that follows a run that did not finish, at the first read.
  for (const char* fault : {"SyncWriteRec:1", "SyncReadRecordByIndex:1"}) {
    EXPECT_NE(HotSync("auto", fault).status, 0) << fault;
    EXPECT_EQ(ReadFile(DataFile()), desktopBefore) << fault;
    EXPECT_EQ(ReadFile(Dir() / "datebook.bak"), backupBefore) << fault;
    EXPECT_EQ(List(), handheldBefore) << fault;  // nothing reached it
  }
  // The next HotSync delivers the change.
  ASSERT_EQ(HotSync().status, 0) << log_;
  EXPECT_TRUE(Has(List(), "\"One on the desktop\""));
}

}  // namespace
