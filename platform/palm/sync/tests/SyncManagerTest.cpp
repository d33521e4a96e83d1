/*
 * Runs the Sync calls against a handheld that is a plain directory of .pdb files, then reads those
 * files back to see what arrived. A test opens a session, creates or opens databases by handle,
 * and changes records; the changes gather in a journal beside the file until the database or the
 * session is closed. The later tests break that path on purpose, with a lost link, a process that
 * exits early, a damaged journal and a failed file replacement, and check which data survives. The
 * session belongs to the process and not to the fixture, so each one has to be closed before the
 * next test.
 */
#include "platform/palm/sync/SyncManager.h"

#include "platform/palm/Conduit.h"
#include "platform/palm/sync/Handheld.h"
#include "platform/palm/sync/HotSyncSession.h"
#include "platform/palm/sync/Journal.h"
#include "platform/palm/sync/Pdb.h"
#include "platform/win/FileSystem.h"
#include "tests/support/TestEnv.h"

#include <cstring>

#include <sys/wait.h>
#include <unistd.h>

namespace quillet::palm {
namespace {
namespace fs = std::filesystem;

class SyncManagerTest : public quillet::testing::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    hh = Root() / "hh";
    fs::create_directories(hh);
  }
  void TearDown() override {
    // A failed ASSERT leaves a test with its session still open. Closing it here, before the base
    // class teardown, keeps it from leaking into the next test of the same process.
    std::string e;
    if (SessionIsOpen()) CloseSession(e);
    TempDirTest::TearDown();
  }
  // The fault switch has the form CALL:N and makes the Nth such call fail as if the cable had
  // gone; an empty one injects nothing. The clock is fixed so that a test can compare the stored
  // sync time exactly. A failed ASSERT in here ends this helper, not the test that called it.
  void Open(const char* fault = "") {
    SessionOptions o;
    o.handheldDir = hh;
    o.logFile = Root() / "desk" / "user" / "HotSync.log";
    o.pcId = 4242;
    o.clock = [] { return std::int64_t(1700000000); };
    o.faultSwitch = fault;
    std::string error;
    ASSERT_TRUE(OpenSession(o, error)) << error;
  }
  void Close() {
    std::string error;
    ASSERT_TRUE(CloseSession(error)) << error;
  }
  BYTE Create(const char* name) {
    DbCreateRecord c{};
    c.creator = MakeFourCC("test");
    c.type = MakeFourCC("DATA");
    std::strcpy(c.name, name);
    // EXPECT is used because ASSERT needs a function returning void. After a failure the test goes
    // on with whatever handle the record holds.
    EXPECT_EQ(SyncCreateDB(c), 0);
    return c.handle;
  }
  // The id goes in and comes out: 0 asks for a new record and receives its id, while another value
  // rewrites the record that has it. The id is copied back even when the call fails.
  static LONG Write(BYTE h, DWORD& id, const std::string& data, BYTE attrs = 0, SHORT cat = 0) {
    RawRecordInfo r{};
    r.handle = h;
    r.recordId = id;
    r.attributes = attrs;
    r.categoryId = cat;
    std::vector<BYTE> buf(data.begin(), data.end());
    r.buffer = buf.data();
    r.bufferSize = WORD(buf.size());
    r.recordSize = DWORD(buf.size());
    LONG e = SyncWriteRec(r);
    id = r.recordId;
    return e;
  }
  struct Read {
    LONG err;
    DWORD id;
    BYTE attrs;
    SHORT cat;
    std::string data;
  };
  // The index counts from 0. A failed read gives an empty string, because recordSize can then be
  // larger than buf: it reports the size needed, not the bytes copied.
  static Read ByIndex(BYTE h, WORD i) {
    BYTE buf[256];
    RawRecordInfo r{};
    r.handle = h;
    r.index = i;
    r.buffer = buf;
    r.bufferSize = sizeof buf;
    LONG e = SyncReadRecordByIndex(r);
    return {e, r.recordId, r.attributes, r.categoryId, std::string(reinterpret_cast<char*>(buf), e ? 0 : r.recordSize)};
  }
  // No position is passed in, since the library keeps the cursor for the open database between
  // calls. The end shows as SYNCERR_NOT_FOUND.
  static Read NextModified(BYTE h) {
    BYTE buf[256];
    RawRecordInfo r{};
    r.handle = h;
    r.buffer = buf;
    r.bufferSize = sizeof buf;
    LONG e = SyncReadNextModifiedRec(r);
    return {e, r.recordId, r.attributes, r.categoryId, std::string(reinterpret_cast<char*>(buf), e ? 0 : r.recordSize)};
  }
  // Reads the .pdb itself without the session or the journal, so changes not yet written back do
  // not show here.
  PdbFile Load(const char* name) {
    PdbFile f;
    std::string error;
    EXPECT_TRUE(ReadPdbFile(hh / (std::string(name) + ".pdb"), f, error)) << error;
    return f;
  }
  fs::path hh;
};

TEST_F(SyncManagerTest, NoSessionAnswersNoSession) {
  BYTE h;
  DWORD ch;
  EXPECT_EQ(SyncOpenDB("ToDoDB", 0, h, 0xE0), SYNCERR_NO_SESSION);
  EXPECT_EQ(SyncRegisterConduit(ch), SYNCERR_NO_SESSION);
}

TEST_F(SyncManagerTest, CreateWriteReadCloseReachesTheFile) {
  Open();
  BYTE h = 0;
  EXPECT_EQ(SyncOpenDB("ToDoDB", 0, h, 0xE0), SYNCERR_NOT_FOUND);
  h = Create("ToDoDB");
  // Creator and type are left zero here, so the name alone is what makes the two databases clash.
  DbCreateRecord again{};
  std::strcpy(again.name, "ToDoDB");
  EXPECT_EQ(SyncCreateDB(again), SYNCERR_EXISTS);

  DWORD a = 0, b = 0, c = 0;
  ASSERT_EQ(Write(h, a, "alpha", RECATTR_DIRTY, 2), 0);
  ASSERT_EQ(Write(h, b, "beta", RECATTR_SECRET), 0);
  ASSERT_EQ(Write(h, c, "gamma"), 0);
  EXPECT_NE(a, 0u);
  EXPECT_NE(a, b);
  // An id that is neither 0 nor known is refused; the write does not create a record under it.
  DWORD missing = 0xABCDE;
  EXPECT_EQ(Write(h, missing, "x"), SYNCERR_NOT_FOUND);
  DWORD again_b = b;
  EXPECT_EQ(Write(h, again_b, "BETA", RECATTR_SECRET), 0);
  EXPECT_EQ(again_b, b);

  // The rewrite of "beta" kept both its id and its place, so index 1 still finds it.
  auto r1 = ByIndex(h, 1);
  EXPECT_EQ(r1.err, 0);
  EXPECT_EQ(r1.id, b);
  EXPECT_EQ(r1.attrs, RECATTR_SECRET);
  EXPECT_EQ(r1.data, "BETA");
  EXPECT_EQ(ByIndex(h, 0).cat, 2);
  EXPECT_EQ(ByIndex(h, 3).err, SYNCERR_NOT_FOUND);

  WORD count = 0;
  EXPECT_EQ(SyncGetDBRecordCount(h, count), 0);
  EXPECT_EQ(count, 3);
  // The file is made empty at once; the writes are in its journal until close.
  EXPECT_EQ(Load("ToDoDB").records.size(), 0u);
  EXPECT_TRUE(fs::exists(JournalPath(hh / "ToDoDB.pdb")));
  EXPECT_EQ(SyncCloseDB(h), 0);
  EXPECT_FALSE(fs::exists(JournalPath(hh / "ToDoDB.pdb")));
  auto f = Load("ToDoDB");
  ASSERT_EQ(f.records.size(), 3u);
  EXPECT_EQ(f.creator, MakeFourCC("test"));
  EXPECT_EQ(f.records[0].category, 2);
  EXPECT_EQ(std::string(f.records[2].data.begin(), f.records[2].data.end()), "gamma");
  Close();
}

TEST_F(SyncManagerTest, ModifiedReadsDeletesPurgesAndResetFlags) {
  Open();
  BYTE h = Create("DatebookDB");
  DWORD ids[4] = {};
  // Of these four, the last three count as modified. A deleted mark is enough on its own, without
  // the dirty one.
  Write(h, ids[0], "clean");
  Write(h, ids[1], "dirty", RECATTR_DIRTY);
  Write(h, ids[2], "gone", RECATTR_DELETED);
  Write(h, ids[3], "archived", RECATTR_DELETED | RECATTR_ARCHIVE, 3);

  auto m1 = NextModified(h);
  EXPECT_EQ(m1.id, ids[1]);
  // Deleting the record before the cursor must not skip the next one.
  RawRecordInfo del{};
  // The cursor has just passed index 1. Deleting index 0 moves "gone" from 2 to 1, so a cursor
  // left at 2 would go straight to "archived". The second delete finds nothing, which shows that
  // the record is removed at once and not just marked.
  del.handle = h;
  del.recordId = ids[0];
  EXPECT_EQ(SyncDeleteRec(del), 0);
  EXPECT_EQ(SyncDeleteRec(del), SYNCERR_NOT_FOUND);
  EXPECT_EQ(NextModified(h).id, ids[2]);
  auto m3 = NextModified(h);
  EXPECT_EQ(m3.id, ids[3]);
  EXPECT_EQ(m3.attrs, RECATTR_DELETED | RECATTR_ARCHIVE);
  EXPECT_EQ(NextModified(h).err, SYNCERR_NOT_FOUND);

  BYTE map[16] = {};
  PositionMapDescriptor pm{};
  pm.handle = h;
  pm.maxEntries = 4;
  pm.bufferSize = sizeof map;
  pm.buffer = map;
  // The map has room for four ids of 4 bytes each, but three records are left. The first of them
  // is ids[1], because ids[0] was deleted above.
  EXPECT_EQ(SyncReadPositionXMap(pm), 0);
  EXPECT_EQ(+pm.entriesRead, 3);
  EXPECT_EQ(DWORD(map[1] << 16 | map[2] << 8 | map[3]), ids[1]);  // big-endian

  // The purge drops the two records marked deleted, whether archived or not, and leaves "dirty".
  // Resetting the flags then clears its mark, so its attributes read 0.
  EXPECT_EQ(SyncPurgeDeletedRecs(h), 0);
  WORD count = 0;
  SyncGetDBRecordCount(h, count);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(SyncResetSyncFlags(h), 0);
  EXPECT_EQ(ByIndex(h, 0).attrs, 0);
  // This moves records from category 0 to category 5; the remaining record was written with the
  // default category 0.
  EXPECT_EQ(SyncChangeCategory(h, 0, 5), 0);
  EXPECT_EQ(ByIndex(h, 0).cat, 5);
  EXPECT_EQ(SyncPurgeAllRecs(h), 0);
  SyncGetDBRecordCount(h, count);
  EXPECT_EQ(count, 0);
  Close();  // closes the open database on the way out

  EXPECT_TRUE(Load("DatebookDB").records.empty());
  // Closing the session stores the PC id and the clock value given in Open, which LoadInfo reads
  // back from the handheld directory.
  HandheldInfo info;
  std::string error;
  ASSERT_TRUE(Handheld(hh).LoadInfo(info, error));
  EXPECT_EQ(info.lastSyncPc, 4242u);
  EXPECT_EQ(info.lastSyncTime, 1700000000);
}

TEST_F(SyncManagerTest, AppInfoSystemInfoAndBuffers) {
  HandheldInfo info;
  info.userName = "Ann";
  info.romVersion = MakeRomVersion(1, 0);
  info.productId = "PRODUCT";
  std::string error;
  // The info is saved before Open so that the session finds it when it answers SyncReadSystemInfo.
  ASSERT_TRUE(Handheld(hh).SaveInfo(info, error));
  Open();
  SystemInfo si{};
  BYTE pid[4];
  si.productId = pid;
  si.productIdSize = sizeof pid;
  EXPECT_EQ(SyncReadSystemInfo(si), 0);
  EXPECT_EQ(si.romVersion >> 24, 1u);
  EXPECT_EQ(+si.productIdLength, 4);  // cut to the caller's buffer
  EXPECT_EQ(std::memcmp(pid, "PROD", 4), 0);

  BYTE h = Create("ToDoDB");
  BYTE block[800] = {};
  AppInfoDescriptor ai{};
  ai.buffer = block;
  ai.bufferSize = sizeof block;
  EXPECT_EQ(SyncReadDBAppInfoBlock(h, ai), 0);  // a new database has none
  EXPECT_EQ(+ai.bytesRead, 0);
  // The two leading zero bytes would stop a string copy at once, so nine bytes are copied by
  // count: two zeros and the seven letters.
  std::memcpy(block, "\0\0Unfiled", 9);
  // For a write, bytesRead gives the length of the block: 280 of the buffer's 800 bytes are
  // stored, as the file shows after the close.
  ai.bytesRead = 280;
  EXPECT_EQ(SyncWriteDBAppInfoBlock(h, ai), 0);
  AppInfoDescriptor small{};
  BYTE tiny[10];
  small.buffer = tiny;
  small.bufferSize = sizeof tiny;
  EXPECT_EQ(SyncReadDBAppInfoBlock(h, small), SYNCERR_TOO_BIG);

  DWORD id = 0;
  Write(h, id, std::string(100, 'x'));
  BYTE four[4];
  RawRecordInfo r{};
  r.handle = h;
  r.buffer = four;
  r.bufferSize = sizeof four;
  EXPECT_EQ(SyncReadRecordByIndex(r), SYNCERR_TOO_BIG);
  EXPECT_EQ(+r.recordSize, 100u);  // tells the caller what it needs
  RawRecordInfo lying{};
  lying.handle = h;
  lying.buffer = four;
  lying.bufferSize = 4;
  lying.recordSize = 50;  // more than the buffer holds: refused, not read past it
  EXPECT_EQ(SyncWriteRec(lying), SYNCERR_BAD_ARG);
  EXPECT_EQ(SyncCloseDB(h), 0);
  EXPECT_EQ(Load("ToDoDB").appInfo.size(), 280u);
  BYTE h2;
  EXPECT_EQ(SyncOpenDB("todoDB", 0, h2, 0xE0), SYNCERR_NOT_FOUND);  // names are exact
  EXPECT_EQ(SyncOpenDB("ToDoDB", 0, h2, 0xE0), 0);
  BYTE h3;
  EXPECT_EQ(SyncOpenDB("ToDoDB", 0, h3, 0xE0), SYNCERR_ALREADY_OPEN);
  // The database behind h2 is still open at this point, so the session has to close it as well.
  Close();
}

TEST_F(SyncManagerTest, DamagedFileIsRefusedAndLeftAsItWas) {
  // The lengths add up to 6 + 26 + 20 = 52 bytes, short of the 78-byte header, although the
  // 32-byte name field is complete and terminated.
  const std::string junk = std::string("ToDoDB") + std::string(26, '\0') + std::string(20, 'x');
  WriteFile(hh / "ToDoDB.pdb", junk);
  Open();
  BYTE h;
  // The session itself opens despite the bad file. The damage appears when the database is opened,
  // and its reason goes into SessionProblems.
  EXPECT_EQ(SyncOpenDB("ToDoDB", 0, h, 0xE0), SYNCERR_FILE_ERROR);
  EXPECT_NE(SessionProblems().find("damaged database file: truncated header"), std::string::npos);
  DbCreateRecord c{};
  std::strcpy(c.name, "ToDoDB");
  EXPECT_EQ(SyncCreateDB(c), SYNCERR_EXISTS);  // never replaced by an empty one
  Close();
  EXPECT_EQ(ReadFile(hh / "ToDoDB.pdb"), junk);
}

TEST_F(SyncManagerTest, LostCableKeepsWhatWasWrittenBeforeItAndNothingAfter) {
  Open("SyncWriteRec:3");
  BYTE a = Create("DatebookDB");
  DWORD id1 = 0, id2 = 0, id3 = 0;
  EXPECT_EQ(Write(a, id1, "one"), 0);
  EXPECT_EQ(SyncCloseDB(a), 0);
  BYTE b = Create("ToDoDB");
  EXPECT_EQ(Write(b, id2, "two"), 0);
  EXPECT_EQ(Write(b, id3, "three"), SYNCERR_COMM_LOST);
  EXPECT_TRUE(SessionCommLost());
  WORD count;
  EXPECT_EQ(SyncGetDBRecordCount(b, count), SYNCERR_COMM_LOST);  // every later call
  EXPECT_EQ(SyncResetSyncFlags(b), SYNCERR_COMM_LOST);
  EXPECT_EQ(SyncCloseDB(b), SYNCERR_COMM_LOST);
  // SyncCloseDB was refused, so it is the end of the session that writes "two" into the file and
  // removes the journal. CloseSession still succeeds after a lost link.
  Close();
  EXPECT_EQ(Load("DatebookDB").records.size(), 1u);
  // The handheld had "two" before the cable went; "three" never reached it.
  const auto todo = Load("ToDoDB");
  ASSERT_EQ(todo.records.size(), 1u);
  EXPECT_EQ(std::string(todo.records[0].data.begin(), todo.records[0].data.end()), "two");
  EXPECT_FALSE(fs::exists(JournalPath(hh / "ToDoDB.pdb")));
  // The directory started empty, so this shows that neither opening nor closing the interrupted
  // session made the file.
  EXPECT_FALSE(fs::exists(hh / "handheld.ini"));
}

// A process that dies before it writes a database back leaves the journal;
// the next open applies it, and a damaged journal is refused, both files
// left as they are.
TEST_F(SyncManagerTest, JournalOutlivesTheProcessAndADamagedOneIsRefused) {
  // The first session is closed completely, so the file holds "alpha" with no journal and the
  // child starts with no session open.
  Open();
  BYTE h = Create("ToDoDB");
  DWORD a = 0, b = 0;
  ASSERT_EQ(Write(h, a, "alpha"), 0);
  ASSERT_EQ(SyncCloseDB(h), 0);
  Close();
  // A process that dies after these changes, before any write-back.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child must leave through _exit: a normal return would run TearDown, which closes the
  // session and so writes the journal back. Its steps are joined with && so that exit code 0 means
  // they all succeeded.
  if (child == 0) {
    Open();
    bool ok = SyncOpenDB("ToDoDB", 0, h, 0xE0) == 0 && Write(h, b, "beta", RECATTR_DIRTY) == 0 &&
              Write(h, a, "ALPHA") == 0 && SyncResetSyncFlags(h) == 0;
    RawRecordInfo del{};
    del.handle = h;
    del.recordId = a;
    ok = ok && SyncDeleteRec(del) == 0;
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The child filled in its own copy of b, so here it is still 0. The new id is taken to be the
  // next one after a, and the replayed record checks that below.
  b = a + 1;  // the id the child's new record got
  const fs::path pdb = hh / "ToDoDB.pdb";
  const std::string file = ReadFile(pdb);
  EXPECT_EQ(Load("ToDoDB").records.size(), 1u);  // the file still holds "alpha" only

  // LoadDatabase combines the file with its journal and sets journaled when there was one.
  // Replaying adds "beta", rewrites "alpha", clears the marks and deletes a, which leaves one
  // record.
  PdbFile replayed;
  bool journaled = false;
  std::string error;
  ASSERT_TRUE(LoadDatabase(pdb, replayed, journaled, error)) << error;
  EXPECT_TRUE(journaled);
  ASSERT_EQ(replayed.records.size(), 1u);
  EXPECT_EQ(replayed.records[0].uniqueId, b);
  EXPECT_EQ(replayed.records[0].attributes, 0);  // the reset cleared its dirty mark
  EXPECT_NE(replayed.backupDate, 0u);

  // An unfinished last entry is an append that failed: ignored.
  const std::string journal = ReadFile(JournalPath(pdb));
  // The length 6 is given because the literal contains zero bytes and would otherwise end at the
  // first of them.
  WriteFile(JournalPath(pdb), journal + std::string("\x20\0\0\0\1\2", 6));
  ASSERT_TRUE(LoadDatabase(pdb, replayed, journaled, error)) << error;
  EXPECT_EQ(replayed.records.size(), 1u);
  // A complete entry that does not check out is damage.
  std::string bad = journal;
  // Changing the last byte keeps the journal's length, so the final entry is complete but wrong,
  // unlike the cut-off one above.
  bad[bad.size() - 1] ^= 0x5A;
  WriteFile(JournalPath(pdb), bad);
  EXPECT_FALSE(LoadDatabase(pdb, replayed, journaled, error));
  EXPECT_NE(error.find("damaged"), std::string::npos) << error;
  Open();
  // The refused open and the session close must change neither the file nor the journal; both are
  // compared byte for byte below.
  BYTE again = 0;
  EXPECT_EQ(SyncOpenDB("ToDoDB", 0, again, 0xE0), SYNCERR_FILE_ERROR);
  Close();
  EXPECT_EQ(ReadFile(pdb), file);
  EXPECT_EQ(ReadFile(JournalPath(pdb)), bad);

  // A good journal is applied by the next session and written back.
  WriteFile(JournalPath(pdb), journal);
  Open();
  ASSERT_EQ(SyncOpenDB("ToDoDB", 0, again, 0xE0), 0);
  WORD count = 0;
  EXPECT_EQ(SyncGetDBRecordCount(again, count), 0);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(SyncCloseDB(again), 0);
  Close();
  EXPECT_EQ(Load("ToDoDB").records.size(), 1u);
  EXPECT_FALSE(fs::exists(JournalPath(pdb)));
}

TEST_F(SyncManagerTest, AnyFaultCountsEveryCallAndBadSpecIsRefused) {
  Open("any:2");
  // Registering is call 1 and opening is call 2. "X" does not exist, yet the answer is the lost
  // link and not SYNCERR_NOT_FOUND, so the fault comes before the lookup.
  DWORD ch;
  EXPECT_EQ(SyncRegisterConduit(ch), 0);
  BYTE h;
  EXPECT_EQ(SyncOpenDB("X", 0, h, 0xE0), SYNCERR_COMM_LOST);
  Close();
  SessionOptions o;
  o.handheldDir = hh;
  // A call name without a count is refused when the session opens, so a mistyped switch cannot
  // pass for a run without faults.
  o.faultSwitch = "SyncWriteRec";
  std::string error;
  EXPECT_FALSE(OpenSession(o, error));
  EXPECT_NE(error.find("expected CALL:N"), std::string::npos);
}

}  // namespace
}  // namespace quillet::palm

namespace quillet::palm {
namespace {

TEST_F(SyncManagerTest, FailedWriteBackKeepsTheOldFile) {
  PdbFile f;
  f.name = "ToDoDB";
  f.creator = MakeFourCC("test");
  f.records.push_back({0, 0, 7, {1, 2, 3}});
  std::string error;
  ASSERT_TRUE(WritePdbFile(hh / "ToDoDB.pdb", f, error)) << error;
  const std::string before = ReadFile(hh / "ToDoDB.pdb");
  // The fault is set after WritePdbFile has built the starting file, so that write is not hit. The
  // close below then fails on its first replacement.
  setenv("QUILLET_FILE_FAULT", "replace:1", 1);
  quillet::win::ResetFileFaults();
  Open();
  BYTE h;
  ASSERT_EQ(SyncOpenDB("ToDoDB", 0, h, 0xE0), 0);
  DWORD id = 0;
  ASSERT_EQ(Write(h, id, "new"), 0);
  EXPECT_EQ(SyncCloseDB(h), SYNCERR_FILE_ERROR);
  EXPECT_NE(SessionProblems().find("could not write database ToDoDB"), std::string::npos);
  std::string e;
  // CloseSession is called directly because the helper Close would assert that it succeeds, and
  // the result does not matter here.
  CloseSession(e);
  // The environment belongs to the whole process, so the fault is removed and the file layer reset
  // before other tests run.
  unsetenv("QUILLET_FILE_FAULT");
  quillet::win::ResetFileFaults();
  EXPECT_EQ(ReadFile(hh / "ToDoDB.pdb"), before);
}

}  // namespace
}  // namespace quillet::palm
