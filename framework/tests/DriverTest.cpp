// The driver of one synchronization: dispatch, sequence, stopping points,
// count repair and check, save with its backup copy, and the entry points.
#include <algorithm>
#include <dlfcn.h>

#include <cstring>
#include <map>

#include "framework/ConduitEntry.h"
#include "framework/FrameworkCodes.h"
#include "framework/LogMessages.h"
#include "framework/tests/MonitorFixture.h"
#include "platform/win/FileSystem.h"

namespace fs = std::filesystem;
using namespace fwtest;

namespace {

// Tests compare whole entry lists against these, so a missing, extra or misplaced message fails.
// The two end entries share their text; the activity, 20 or 21, tells a good end from one with
// problems.
const LoggedEntry kStart{"", 19};
const LoggedEntry kEndOk{"To Do List", 20};
const LoggedEntry kEndProblems{"To Do List", 21};

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class DriverTest : public MonitorTest {};

// Ids run from 1 to n and the texts match those of NumberedPc, so Numbered(2) and NumberedPc(2)
// describe the same two records on both sides.
std::vector<HhRec> Numbered(int n, BYTE attributes = 0) {
  std::vector<HhRec> out;
  for (int i = 1; i <= n; ++i) out.push_back({DWORD(i), attributes, 0, "rec " + std::to_string(i)});
  return out;
}

// Status 0 marks the records as unchanged, so a fast sync finds nothing to send unless a test adds
// its own records.
std::vector<PcRec> NumberedPc(int n) {
  std::vector<PcRec> out;
  for (int i = 1; i <= n; ++i) out.push_back({DWORD(i), 0, false, 0, "rec " + std::to_string(i)});
  return out;
}

TEST_F(DriverTest, SyncTypesFourToSevenRunNoSynchronizationAndLogNothing) {
  WriteHandheld(Numbered(2));
  // 4, 5 and 7 are expected to give -1, while 6 and the values outside the known range, 8 and -3,
  // give FWERR_SYNC_TYPE. Keep the two results apart when changing the dispatch.
  const struct {
    LONG type;
    LONG result;
  } cases[] = {{4, -1}, {5, -1}, {6, FWERR_SYNC_TYPE}, {7, -1}, {8, FWERR_SYNC_TYPE}, {-3, FWERR_SYNC_TYPE}};
  for (const auto& c : cases) {
    EXPECT_EQ(Sync(c.type), c.result) << c.type;
    EXPECT_TRUE(logged_.empty()) << c.type;
  }
  // Checked once after all six calls: none of them may leave a log file or a data file behind.
  EXPECT_FALSE(fs::exists(LogFile()));
  EXPECT_FALSE(fs::exists(DataFile()));
}

TEST_F(DriverTest, SlowSyncToAnEmptyDesktopCopiesRecordsSavesBackupAndLogsStartAndEnd) {
  // All records start dirty, so the loop over the handheld's attributes below really shows the
  // flags being cleared.
  WriteHandheld(Numbered(3, kDirty));
  ASSERT_EQ(Sync(SYNC_TYPE_SLOW), 0);
  EXPECT_EQ(logged_, (std::vector<LoggedEntry>{kStart, kEndOk}));
  const auto desktop = DesktopRecords();
  ASSERT_EQ(desktop.size(), 3u);
  EXPECT_EQ(desktop[2], (PcRec{3, 0, false, 0, "rec 3"}));
  // The backup must hold what was saved by this sync, not what the desktop held before it.
  EXPECT_EQ(DesktopRecords(BackupFile()), desktop);
  for (const auto& r : HandheldRecords()) EXPECT_EQ(r.attributes & kDirty, 0) << r;  // flags reset
  // The host's log file has the start line, the end line and nothing else.
  const std::string log = ReadFile(LogFile());
  EXPECT_NE(log.find("HotSync started"), std::string::npos);
  EXPECT_NE(log.find("OK To Do List\n"), std::string::npos);
}

TEST_F(DriverTest, MissingHandheldDatabaseIsCreatedExceptWhenTheHandheldOverwrites) {
  WriteDesktop(NumberedPc(2));
  ASSERT_FALSE(fs::exists(PdbPath()));
  // The handheld is the source in this direction. An empty database created here would count as
  // its data and wipe the two desktop records, so the sync has to fail instead.
  EXPECT_EQ(Sync(SYNC_TYPE_HH_TO_PC), SYNCERR_NOT_FOUND);
  EXPECT_FALSE(fs::exists(PdbPath()));
  EXPECT_EQ(logged_.back(), kEndProblems);
  EXPECT_EQ(DesktopRecords().size(), 2u);  // not touched

  // Here the desktop is the source, so a missing database can be created and filled from it.
  ASSERT_EQ(Sync(SYNC_TYPE_PC_TO_HH), 0);
  ASSERT_TRUE(fs::exists(PdbPath()));
  quillet::palm::PdbFile db;
  std::string error;
  ASSERT_TRUE(quillet::palm::ReadPdbFile(PdbPath(), db, error)) << error;
  // Creator and type are read back from the file on disk, because the count of records alone would
  // not show a database created under the wrong identity.
  EXPECT_EQ(db.creator, MakeFourCC("tsts"));
  EXPECT_EQ(db.type, MakeFourCC("DATA"));
  EXPECT_EQ(HandheldRecords().size(), 2u);
}

// Fast sync after which the desktop has 12 records and the handheld 14: the
// desktop is emptied and refilled from the handheld.
TEST_F(DriverTest, CountRepairRefillsTheDesktopFromTheHandheld) {
  // No record is flagged on either side, so the fast pass itself has nothing to carry over.
  // Records 13 and 14 exist only on the handheld, and only the comparison of the counts, 14
  // against 12, brings them across.
  WriteHandheld(Numbered(14));
  WriteDesktop(NumberedPc(12));
  ASSERT_EQ(Sync(SYNC_TYPE_FAST), 0);
  EXPECT_EQ(logged_, (std::vector<LoggedEntry>{kStart, kEndOk}));
  EXPECT_EQ(DesktopRecords().size(), 14u);
}

TEST_F(DriverTest, CountRepairCopiesTheDesktopToTheHandheldWhenTheDesktopHasMore) {
  // The same unflagged setup the other way round, 2 against 3: the side with more records is the
  // one copied from.
  WriteHandheld(Numbered(2));
  WriteDesktop(NumberedPc(3));
  ASSERT_EQ(Sync(SYNC_TYPE_FAST), 0);
  EXPECT_EQ(HandheldRecords().size(), 3u);
  EXPECT_EQ(DesktopRecords().size(), 3u);
}

TEST_F(DriverTest, CountsStillDifferentAfterTheRepairWriteTheCountMessage) {
  WriteHandheld(Numbered(14));
  WriteDesktop(NumberedPc(12));
  const auto before = ReadFile(DataFile());
  // The repair empties the desktop table and adds the handheld's records again. Five adds succeed
  // and the sixth fails, which is why the log names "rec 6" and ends with "Desktop = 5", not 12.
  const LONG result = Sync(SYNC_TYPE_FAST, 0, [](CTestMonitor& m) { m.SetFailLocalAddsAfter(5); });
  // The add error is the result, although further messages are logged after it.
  EXPECT_EQ(result, FWERR_ADD_LOCAL_RECORD);
  // Only the first line of a message carries its activity; the header and the continuation lines
  // have -1.
  EXPECT_EQ(logged_, (std::vector<LoggedEntry>{
                         kStart,
                         {"-- To Do List", -1},
                         {"   - Could not copy the following record to the Desktop:", 13},
                         {"       rec 6", -1},
                         {"   - Could not read the next PalmPilot record.", 8},
                         {"     Please check your connections and try again.", -1},
                         {"   - Some PalmPilot records were not copied to the Desktop. Your computer may be", 14},
                         {"     full or you may have reached the maximum allowed records on the desktop.", -1},
                         {"     To correct this situation, delete some records and HotSync again.", -1},
                         {"     Desktop = 5, PalmPilot = 14", -1},
                         kEndProblems}));
  // The failing pass leaves the desktop file and its backup as they were.
  EXPECT_EQ(ReadFile(DataFile()), before);
  EXPECT_FALSE(fs::exists(BackupFile()));
}

TEST_F(DriverTest, DesktopRecordsTheHandheldCouldNotTakeWriteTheOtherCountMessage) {
  WriteHandheld({});
  // The middle record, with 2000 characters, cannot be packed. The pass stops there: "a" has been
  // sent, "c" has not, and so the count line reads 3 against 1.
  WriteDesktop({{0, 1, false, 0, "a"}, {0, 1, false, 0, std::string(2000, 'x')}, {0, 1, false, 0, "c"}});
  EXPECT_EQ(Sync(SYNC_TYPE_PC_TO_HH), FWERR_PACK);
  const auto messages = Messages();
  // Has to be an ASSERT, since the checks below index up to messages[6].
  ASSERT_GE(messages.size(), 7u) << ::testing::PrintToString(logged_);
  EXPECT_EQ(messages[0], (LoggedEntry{"-- To Do List", -1}));
  EXPECT_EQ(messages[1], (LoggedEntry{"   - Could not copy the following record to PalmPilot:", 9}));
  // The record line is seven spaces and the first 40 characters of the text, however long the
  // record is.
  EXPECT_EQ(messages[2].text, "       " + std::string(40, 'x'));
  EXPECT_EQ(messages[3], (LoggedEntry{"     Your PalmPilot may be full.  Check the PalmPilot's Memory Application.", -1}));
  EXPECT_EQ(messages[4], (LoggedEntry{"   - Some Desktop records were not copied to PalmPilot. Your PalmPilot may be full.", 14}));
  EXPECT_EQ(messages[5], (LoggedEntry{"     To correct this situation, delete some records and HotSync again.", -1}));
  EXPECT_EQ(messages[6], (LoggedEntry{"     Desktop = 3, PalmPilot = 1", -1}));
  EXPECT_EQ(logged_.back(), kEndProblems);
}

// A table-library error in a slow pass with equal counts: the code stays,
// nothing is saved, the flags stay set.
TEST_F(DriverTest, FailingPassSkipsSaveBackupAndFlagReset) {
  WriteHandheld({{1, 0, 0, "one"}, {2, kDirty, 0, "two"}, {3, kDirty, 0, "new"}});
  WriteDesktop(NumberedPc(2));
  const auto before = ReadFile(DataFile());
  // the third record is new on the handheld and cannot be added
  EXPECT_EQ(Sync(SYNC_TYPE_SLOW, 0, [](CTestMonitor& m) { m.SetFailLocalAddsAfter(0); }),
            FWERR_ADD_LOCAL_RECORD);
  EXPECT_EQ(ReadFile(DataFile()), before);
  EXPECT_FALSE(fs::exists(BackupFile()));
  // Record 2 was dirty before the sync and must still be. Clearing the flag without a saved
  // desktop file would lose the change, as a later fast sync would not look at it again.
  EXPECT_NE(HandheldRecords()[1].attributes & kDirty, 0);
  EXPECT_EQ(logged_.back(), kEndProblems);
}

TEST_F(DriverTest, CommunicationErrorMidPassStopsTalkingToTheHandheldAndSavesNothingOnTheDesktop) {
  WriteHandheld(Numbered(2));
  // Two records match the handheld and three are new, with id 0 and status 1, so the pass needs
  // several writes and can be cut off between them.
  WriteDesktop({{1, 0, false, 0, "rec 1"}, {2, 0, false, 0, "rec 2"}, {0, 1, false, 0, "new a"},
                {0, 1, false, 0, "new b"}, {0, 1, false, 0, "new c"}});
  // A backup is written beforehand so that the test can tell an untouched backup from one that was
  // replaced.
  WriteBackup(NumberedPc(2));
  const auto desktop = ReadFile(DataFile());
  const auto backup = ReadFile(BackupFile());
  const auto handheld = ReadFile(PdbPath());
  // The fault names a call and which occurrence of it fails. The first SyncWriteRec gets through
  // with "new a" and the second loses the connection.
  const LONG result = Sync(SYNC_TYPE_FAST, 0, {}, {}, "SyncWriteRec:2");
  EXPECT_EQ(result, SYNCERR_COMM_LOST);
  // No count check, sort, save or close messages: only the copy failure of
  // the record in transit, then the end entry.
  std::vector<int> activities;
  for (const auto& e : logged_) activities.push_back(e.activity);
  // Start 19, the header, message 9 with its record line and advice line, then end 21. An attempt
  // to go on after the loss would show up here as further activities.
  EXPECT_EQ(activities, (std::vector<int>{19, -1, 9, -1, -1, 21})) << ::testing::PrintToString(logged_);
  EXPECT_EQ(ReadFile(DataFile()), desktop);
  EXPECT_EQ(ReadFile(BackupFile()), backup);
  // The handheld keeps the record written before the cable went, as a
  // handheld does, and nothing after it.
  const auto records = HandheldRecords();
  ASSERT_EQ(records.size(), 3u);
  // Exactly one copy: the write that succeeded was not repeated.
  EXPECT_EQ(std::count_if(records.begin(), records.end(), [](const auto& r) { return r.text == "new a"; }), 1);
  EXPECT_NE(ReadFile(PdbPath()), handheld);
}

TEST_F(DriverTest, CommunicationErrorBeforeTheFirstStepStillEndsWithTwentyOne) {
  WriteHandheld(Numbered(1));
  // The start entry is already in the log when opening the database fails, so an end entry must
  // close it. No message comes between the two.
  EXPECT_EQ(Sync(SYNC_TYPE_SLOW, 0, {}, {}, "SyncOpenDB:1"), SYNCERR_COMM_LOST);
  EXPECT_EQ(logged_, (std::vector<LoggedEntry>{kStart, kEndProblems}));
  EXPECT_FALSE(fs::exists(DataFile()));
}

TEST_F(DriverTest, RegistrationFailureLogsNothing) {
  WriteHandheld(Numbered(1));
  // Registration comes before the start entry. When it fails there is no start to match, so an end
  // entry would be wrong as well.
  EXPECT_EQ(Sync(SYNC_TYPE_SLOW, 0, {}, {}, "SyncRegisterConduit:1"), SYNCERR_COMM_LOST);
  EXPECT_TRUE(logged_.empty());
}

TEST_F(DriverTest, SystemInformationFailureIsReturnedBeforeAnything) {
  WriteHandheld(Numbered(1));
  // Like a failed registration, this ends the run before the start entry, and the caller learns of
  // it from the result alone.
  EXPECT_EQ(Sync(SYNC_TYPE_SLOW, 0, {}, {}, "SyncReadSystemInfo:1"), SYNCERR_COMM_LOST);
  EXPECT_TRUE(logged_.empty());
}

// Fails the atomic replace of one path with `error`; everything else goes to
// the disk.
class FailingSave : public quillet::win::FileSystem {
 public:
  // `error` is an errno value, handed back unchanged as the result of the replace.
  FailingSave(std::string path, int error) : path_(std::move(path)), error_(error) {}
  int ReadFile(const std::string& p, std::string& b) override { return real().ReadFile(p, b); }
  int ReplaceFile(const std::string& p, std::string_view b, const std::function<void()>& f) override {
    // Returns before the disk is reached, so the old file stays whole and `f` is not called. The
    // comparison is on the exact string, so the path must be spelled just as the code under test
    // spells it; the backup and the log have other paths and are written normally.
    if (p == path_) return error_;
    return real().ReplaceFile(p, b, f);
  }
  int AppendFile(const std::string& p, std::string_view b) override { return real().AppendFile(p, b); }
  int RemoveFile(const std::string& p) override { return real().RemoveFile(p); }
  int ListDirectory(const std::string& d, std::vector<std::string>& n) override {
    return real().ListDirectory(d, n);
  }
  int MakeDirectories(const std::string& d) override { return real().MakeDirectories(d); }
  int Exists(const std::string& p, bool& d) override { return real().Exists(p, d); }

 private:
  // Names the disk implementation directly. Forwarding to whatever is installed would lead back to
  // this object while a test has it installed.
  static quillet::win::FileSystem& real() { return quillet::win::PosixFileSystem(); }
  std::string path_;
  int error_;
};

// The message says why: a full disk, a folder that may not be written, or
// neither.
TEST_F(DriverTest, FailingSaveWritesItsMessageAndLeavesFlagsAndBackup) {
  // Each errno is paired with the one line that explains it; EROFS and EACCES share theirs, and
  // EIO stands for errors with no special advice.
  const struct {
    int error;
    const char* cause;
  } cases[] = {
      {ENOSPC, "     Your Desktop disk may be full.  Check the disk space and HotSync again."},
      {EROFS, kReadOnlyLine},
      {EACCES, kReadOnlyLine},
      {EIO, kNotWrittenLine},
  };
  for (const auto& c : cases) {
    // Each case sets up its log and its three files anew, so that its checks do not depend on the
    // case before it.
    logged_.clear();
    WriteHandheld({{1, kDirty, 0, "changed"}});
    WriteDesktop(NumberedPc(1));
    WriteBackup(NumberedPc(1));
    const auto desktop = ReadFile(DataFile());
    const auto backup = ReadFile(BackupFile());
    FailingSave failing(DataFile().string(), c.error);
    // Installed only after the setup files are written, because WriteDesktop must not fail, and
    // taken out again right after the sync. `failing` ends with this loop turn, so leaving it
    // installed would leave a pointer to a dead object.
    quillet::win::SetFileSystem(&failing);
    const LONG result = Sync(SYNC_TYPE_FAST);
    quillet::win::SetFileSystem(nullptr);
    EXPECT_NE(result, 0);  // a desktop file that was not saved is not a success
    // The list has no backup or flag message: after a failed save neither step is tried.
    EXPECT_EQ(logged_, (std::vector<LoggedEntry>{kStart,
                                                 {"-- To Do List", -1},
                                                 {"   - Could not save the Desktop file.", 17},
                                                 {c.cause, -1},
                                                 kEndProblems}))
        << c.cause;
    EXPECT_EQ(ReadFile(DataFile()), desktop);
    EXPECT_EQ(ReadFile(BackupFile()), backup);
    // The changed record stays dirty, so the next sync picks it up again.
    EXPECT_NE(HandheldRecords()[0].attributes & kDirty, 0);
  }
}

TEST_F(DriverTest, FailedFlagResetIsReportedAndTheBackupStillMade) {
  WriteHandheld(Numbered(2, kDirty));
  // Unlike a failed save, a failed flag reset does not hold the backup back: the desktop data is
  // complete. The error still becomes the result and the end entry is the one for problems.
  EXPECT_EQ(Sync(SYNC_TYPE_SLOW, 0, {}, {}, "SyncResetSyncFlags:1"), SYNCERR_COMM_LOST);
  EXPECT_EQ(logged_, (std::vector<LoggedEntry>{kStart,
                                               {"-- To Do List", -1},
                                               {"   - Could not clear PalmPilot's status flags.", 10},
                                               {"     Please check your connections and try again.", -1},
                                               kEndProblems}));
  EXPECT_EQ(DesktopRecords().size(), 2u);
  EXPECT_EQ(ReadFile(BackupFile()), ReadFile(DataFile()));
}

TEST_F(DriverTest, DesktopRecordsTakeTheHandheldsOrder) {
  // Both sides hold the same three unflagged records and differ only in their order, so the
  // placement can only come from the sorting step.
  WriteHandheld({{30, 0, 0, "c"}, {10, 0, 0, "a"}, {20, 0, 0, "b"}});
  WriteDesktop({{10, 0, false, 0, "a"}, {20, 0, false, 0, "b"}, {30, 0, false, 0, "c"}});
  ASSERT_EQ(Sync(SYNC_TYPE_FAST), 0);
  // The saved file is opened as a table because PcRec has no field for the placement.
  CTestTable table;
  ASSERT_EQ(table.OpenFrom(DataFile().c_str(), 0), 0);
  std::map<DWORD, LONG> placement;
  CBaseRecord r(table, 0);
  for (LONG row = 0; row < table.GetRecordCount(); ++row) {
    table.GetRecordAt(row, r);
    DWORD id = 0;
    // Starts at -1, which is no valid position, so a placement that was not read shows up in the
    // comparison.
    LONG position = -1;
    r.GetRecordId(id);
    r.GetPlacement(position);
    placement[id] = position;
  }
  // Placement is the index in the handheld's list 30, 10, 20. The order of the rows in the file is
  // not checked.
  EXPECT_EQ(placement, (std::map<DWORD, LONG>{{30, 0}, {10, 1}, {20, 2}}));
}

TEST_F(DriverTest, BackupStaysBesideADataFileWithoutExtension) {
  // The naive cut at the last "." of the whole path would name "<root>/my.bak".
  const fs::path dir = Root() / "my.sync";
  fs::create_directories(dir);
  const fs::path decoy = Root() / "my.bak";
  // Known contents make an overwritten decoy visible, where a check for its existence alone would
  // still pass.
  WriteFile(decoy, "unrelated");
  directory_ = dir.string() + "/";
  localName_ = "records";
  WriteHandheld(Numbered(2));
  ASSERT_EQ(Sync(SYNC_TYPE_SLOW), 0);
  EXPECT_EQ(ReadFile(decoy), "unrelated");
  EXPECT_TRUE(fs::exists(dir / "records"));
  // With no extension to replace, ".bak" is added to the file name.
  EXPECT_EQ(ReadFile(dir / "records.bak"), ReadFile(dir / "records"));
}

TEST_F(DriverTest, BackupOfADottedNameReplacesItsExtension) {
  WriteHandheld(Numbered(1));
  ASSERT_EQ(Sync(SYNC_TYPE_SLOW), 0);
  EXPECT_TRUE(fs::exists(BackupFile()));  // records.dat -> records.bak
  // Guards against appending the new extension to the old one.
  EXPECT_FALSE(fs::exists(DesktopDir() / "records.dat.bak"));
}

// A handheld that never synced numbered its records by itself: a desktop
// id found there names another record. Each side keeps its own records,
// whatever the ROM, and one the handheld already holds is not sent again.
TEST_F(DriverTest, FirstSyncSendsEveryDesktopRecordAsNewWhateverTheIds) {
  for (int romMajor : {1, 3}) {
    SetRom(romMajor, 0);
    // Id 1 names different records on the two sides, while id 2 has the same text on both. One
    // setup thus covers a false match by id and a true match by content.
    WriteHandheld({{1, kDirty, 0, "handheld's own"}, {2, 0, 0, "rec 2"}});
    WriteDesktop(NumberedPc(2));  // ids 1 and 2: "rec 1", "rec 2"
    // The first round leaves a backup behind; the second must also start without one to count as a
    // first sync.
    fs::remove(BackupFile());
    ASSERT_EQ(Sync(SYNC_TYPE_SLOW, 2), 0) << romMajor;
    std::vector<std::string> handheld, desktop;
    for (const auto& r : HandheldRecords()) handheld.push_back(r.text);
    for (const auto& r : DesktopRecords()) {
      desktop.push_back(r.text);
      // A desktop record sent as new must come back with an id and a cleared status, or the next
      // sync would take it for new again.
      EXPECT_NE(r.id, 0u) << r;
      EXPECT_EQ(r.status, 0) << r;
    }
    // Sorted because the test fixes which texts are present, not their order or their ids.
    std::sort(handheld.begin(), handheld.end());
    std::sort(desktop.begin(), desktop.end());
    // Three texts out of four records: "rec 2" was on both sides and must appear once, while
    // "handheld's own" and "rec 1" both survive their shared id.
    const std::vector<std::string> all = {"handheld's own", "rec 1", "rec 2"};
    EXPECT_EQ(handheld, all) << romMajor;
    EXPECT_EQ(desktop, all) << romMajor;
  }
}

TEST_F(DriverTest, DamagedDesktopFileStopsTheSyncAndIsLeftAsItWas) {
  WriteHandheld(Numbered(2));
  WriteFile(DataFile(), "not a table");
  // An unreadable file must not be taken for an empty desktop. Going on would save the handheld's
  // records over it.
  EXPECT_EQ(Sync(SYNC_TYPE_SLOW), FWERR_LOCAL_TABLE);
  EXPECT_EQ(ReadFile(DataFile()), "not a table");
  EXPECT_FALSE(fs::exists(BackupFile()));
  EXPECT_EQ(logged_.back(), kEndProblems);
}

TEST_F(DriverTest, ArchivedRecordsGoToTheirCategoryArchiveFile) {
  // Record 1 is marked for archiving on the handheld and unchanged on the desktop, so it leaves
  // the desktop file and goes to the archive named after its category.
  WriteHandheld({{1, kArchived, 0, "old"}, {2, 0, 0, "keep"}});
  WriteDesktop({{1, 0, false, 0, "old"}, {2, 0, false, 0, "keep"}});
  ASSERT_EQ(Sync(SYNC_TYPE_SLOW), 0);
  EXPECT_EQ(logged_, (std::vector<LoggedEntry>{kStart, kEndOk}));
  EXPECT_EQ(DesktopRecords(DesktopDir() / "Unfiled.TRA"), (std::vector<PcRec>{{1, 0, false, 0, "old"}}));
  EXPECT_EQ(DesktopRecords(), (std::vector<PcRec>{{2, 0, false, 0, "keep"}}));
}

TEST_F(DriverTest, ArchivesAreKeptPerCategoryAndAddedToExistingFiles) {
  // Records refer to a category by the first number: category 2 is "Work", and its second number,
  // 12, plays no part in the lookup.
  const std::vector<Cat> cats{{0, 0, "Unfiled"}, {2, 12, "Work"}};
  WriteHandheld({{1, kArchived, 2, "w1"}, {2, kArchived, 0, "u1"}, {3, kArchived, 2, "w2"}, {4, 0, 0, "keep"}},
                cats);
  WriteDesktop({{1, 0, false, 2, "w1"}, {2, 0, false, 0, "u1"}, {3, 0, false, 2, "w2"}, {4, 0, false, 0, "keep"}},
               cats);
  {
    CTestTable earlier;
    // The existing archive holds one live record and one marked as deleted. Adding to it keeps the
    // first, drops the second and puts the new records after it.
    FillTable(earlier, {{9, 0, false, 0, "archived before"}, {8, fldStatusDELETE, false, 0, "purged"}});
    ASSERT_EQ(earlier.SaveTo((DesktopDir() / "Work.TRA").c_str()), 0);
  }
  ASSERT_EQ(Sync(SYNC_TYPE_SLOW), 0);
  // w1 and w3 were in category 2 on the desktop but are stored with category 0 in the archive,
  // since the file itself already stands for the category.
  EXPECT_EQ(DesktopRecords(DesktopDir() / "Work.TRA"),
            (std::vector<PcRec>{{9, 0, false, 0, "archived before"}, {1, 0, false, 0, "w1"}, {3, 0, false, 0, "w2"}}));
  EXPECT_EQ(DesktopRecords(DesktopDir() / "Unfiled.TRA"), (std::vector<PcRec>{{2, 0, false, 0, "u1"}}));
}

TEST_F(DriverTest, ArchivesWithoutACreatableTableWriteTheArchiveMessage) {
  WriteHandheld({{1, kArchived, 0, "old"}, {2, 0, 0, "keep"}});
  WriteDesktop({{1, 0, false, 0, "old"}, {2, 0, false, 0, "keep"}});
  // The remote, desktop, archive and backup tables are made; the archive
  // file's table is not.
  ASSERT_EQ(Sync(SYNC_TYPE_SLOW, 0, [](CTestMonitor& m) { m.SetCreateTableFailsAfter(4); }), 0);
  EXPECT_EQ(logged_,
            (std::vector<LoggedEntry>{kStart,
                                      {"-- To Do List", -1},
                                      {"   - Some or all of your deleted records were not archived.", 16},
                                      {kNotWrittenLine, -1},  // no file failed: the disk is not full
                                      kEndOk}));
  EXPECT_FALSE(fs::exists(DesktopDir() / "Unfiled.TRA"));
}

// The library's exports, through dlopen like the host.
TEST(ConduitEntryPoints, ExportsOfTheTestConduitLibrary) {
  // RTLD_NOW resolves every symbol at load time, so a missing one fails here and not at the first
  // call; RTLD_LOCAL keeps the library's names out of the test program.
  void* lib = dlopen((quillet::testing::BuildDir() / "lib" / "libframework_testconduit.so").c_str(),
                     RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  auto version = reinterpret_cast<GetConduitVersionFn>(dlsym(lib, "GetConduitVersion"));
  auto name = reinterpret_cast<GetConduitNameFn>(dlsym(lib, "GetConduitName"));
  auto open = reinterpret_cast<OpenConduitFn>(dlsym(lib, "OpenConduit"));
  // The exports are called next, so a null from dlsym must stop the test here.
  ASSERT_TRUE(version && name && open);
  EXPECT_EQ(version(), 257u);
  char buffer[16];
  // Filled with 'x' so that a missing terminator would show. With a size of 8 the name is cut to
  // the seven characters "To Do L" and its terminator.
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(name(buffer, 8), 0);
  EXPECT_STREQ(buffer, "To Do L");
  EXPECT_EQ(name(buffer, 0x10000 | 64), 0);  // only the low 16 bits are the size
  EXPECT_STREQ(buffer, "To Do List");
  // A size of 0 leaves no room even for the terminator, so the call must fail.
  EXPECT_EQ(name(buffer, 0), -1);
  SyncProperties props{};
  // Without a progress callback the conduit refuses to start.
  EXPECT_EQ(open(nullptr, props), -1);
  dlclose(lib);
}

}  // namespace
