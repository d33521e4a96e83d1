// A HotSync cut at every point of the journal's sequence (each change
// appended, the file written back through a temporary file and a rename,
// the journal removed) leaves a database that loads, holds every change
// whose call had answered and nothing the next HotSync trips over.
#include "platform/palm/sync/Journal.h"

#include "platform/palm/Conduit.h"
#include "platform/palm/sync/HotSyncSession.h"
#include "platform/palm/sync/Pdb.h"
#include "platform/palm/sync/RecordCheck.h"
#include "platform/palm/sync/SyncManager.h"
#include "platform/win/FileSystem.h"
#include "tests/support/TestEnv.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <set>

namespace quillet::palm {
namespace {
namespace fs = std::filesystem;

constexpr int kCutStatus = 77;

// The disk, cut at one point: every change to it has points before and
// after it, and appends and replaces one inside (half an append written; a
// replace's temporary file complete and not yet renamed), counted from 1.
class CutFileSystem final : public win::FileSystem {
 public:
  explicit CutFileSystem(long cutAt) : cutAt_(cutAt) {}
  int ReadFile(const std::string& p, std::string& b) override { return real().ReadFile(p, b); }
  int ReplaceFile(const std::string& p, std::string_view b, const std::function<void()>& before) override {
    Point();
    const int r = real().ReplaceFile(p, b, [&] {
      if (before) before();
      Point();
    });
    Point();
    return r;
  }
  int AppendFile(const std::string& p, std::string_view b) override {
    Point();
    if (++point_ == cutAt_) {
      real().AppendFile(p, b.substr(0, b.size() / 2));
      ::_exit(kCutStatus);
    }
    const int r = real().AppendFile(p, b);
    Point();
    return r;
  }
  int RemoveFile(const std::string& p) override {
    Point();
    const int r = real().RemoveFile(p);
    Point();
    return r;
  }
  int ListDirectory(const std::string& d, std::vector<std::string>& n) override {
    return real().ListDirectory(d, n);
  }
  int MakeDirectories(const std::string& d) override { return real().MakeDirectories(d); }
  int Exists(const std::string& p, bool& d) override { return real().Exists(p, d); }

 private:
  static win::FileSystem& real() { return win::PosixFileSystem(); }
  void Point() {
    if (++point_ == cutAt_) ::_exit(kCutStatus);
  }
  long cutAt_;
  long point_ = 0;
};

class JournalCutTest : public quillet::testing::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    hh = Root() / "hh";
    fs::create_directories(hh);
    PdbFile f;
    f.name = "ToDoDB";
    f.creator = MakeFourCC("test");
    f.records.push_back({0, 0, 1, Bytes("alpha")});
    f.records.push_back({RECATTR_DIRTY, 0, 2, Bytes("beta")});
    std::string error;
    ASSERT_TRUE(WritePdbFile(pdb(), f, error)) << error;
  }
  fs::path pdb() const { return hh / "ToDoDB.pdb"; }
  static std::vector<BYTE> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

  static LONG Write(BYTE h, DWORD id, const std::string& data) {
    std::vector<BYTE> buf = Bytes(data);
    RawRecordInfo r{};
    r.handle = h;
    r.recordId = id;
    r.buffer = buf.data();
    r.bufferSize = WORD(buf.size());
    r.recordSize = DWORD(buf.size());
    return SyncWriteRec(r);
  }

  // One HotSync's changes to the database; `acted` is told after each one
  // whose call answered 0. The contents after k of them are kAfter[k].
  static bool Changes(const fs::path& dir, const std::function<void()>& acted) {
    SessionOptions o;
    o.handheldDir = dir;
    o.pcId = 7;
    o.clock = [] { return std::int64_t(1700000000); };
    o.faultSwitch = "";
    std::string error;
    if (!OpenSession(o, error)) return false;
    BYTE h = 0;
    bool ok = SyncOpenDB("ToDoDB", 0, h, 0xE0) == 0;
    ok = ok && Write(h, 0, "gamma") == 0;  // id 3
    if (ok) acted();
    ok = ok && Write(h, 1, "ALPHA") == 0;
    if (ok) acted();
    RawRecordInfo del{};
    del.handle = h;
    del.recordId = 2;
    ok = ok && SyncDeleteRec(del) == 0;
    if (ok) acted();
    ok = ok && SyncCloseDB(h) == 0 && SyncOpenDB("ToDoDB", 0, h, 0xE0) == 0;
    ok = ok && Write(h, 0, "delta") == 0;  // id 4
    if (ok) acted();
    ok = ok && Write(h, 3, "GAMMA") == 0;
    if (ok) acted();
    ok = ok && SyncResetSyncFlags(h) == 0;
    if (ok) acted();
    return CloseSession(error) && ok;
  }
  static std::set<std::string> Texts(const PdbFile& f) {
    std::set<std::string> out;
    for (const auto& r : f.records) out.insert(std::string(r.data.begin(), r.data.end()));
    return out;
  }

  fs::path hh;
};

const std::set<std::string> kAfter[] = {
    {"alpha", "beta"},           {"alpha", "beta", "gamma"},  {"ALPHA", "beta", "gamma"},  {"ALPHA", "gamma"},
    {"ALPHA", "gamma", "delta"}, {"ALPHA", "GAMMA", "delta"}, {"ALPHA", "GAMMA", "delta"},
};

TEST_F(JournalCutTest, ACutAtAnyPointLosesNothingAnsweredAndBlocksNothing) {
  std::string error;
  int cuts = 0;
  for (long at = 1;; ++at) {
    // Each point starts from the same handheld.
    const fs::path keep = Root() / "keep";
    if (at == 1) fs::copy(hh, keep, fs::copy_options::recursive);
    fs::remove_all(hh);
    fs::copy(keep, hh, fs::copy_options::recursive);

    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(pipeFds[0]);
      CutFileSystem cut(at);
      win::SetFileSystem(&cut);
      const bool ok = Changes(hh, [&] { (void)!::write(pipeFds[1], "+", 1); });
      ::_exit(ok ? 0 : 1);
    }
    ::close(pipeFds[1]);
    std::size_t acted = 0;
    char buf[16];
    for (ssize_t n; (n = ::read(pipeFds[0], buf, sizeof buf)) > 0;) acted += std::size_t(n);
    ::close(pipeFds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "point " << at;
    if (WEXITSTATUS(status) == 0) {
      // Past the last point: the whole run, no journal left.
      PdbFile f;
      ASSERT_TRUE(ReadPdbFile(pdb(), f, error)) << error;
      EXPECT_EQ(Texts(f), kAfter[6]);
      EXPECT_FALSE(fs::exists(JournalPath(pdb())));
      break;
    }
    ASSERT_EQ(WEXITSTATUS(status), kCutStatus) << "point " << at;
    ++cuts;
    // Every change that answered is there; the one in flight may be.
    PdbFile loaded;
    bool journaled = false;
    ASSERT_TRUE(LoadDatabase(pdb(), loaded, journaled, error)) << "point " << at << ": " << error;
    const std::set<std::string> got = Texts(loaded);
    EXPECT_TRUE(got == kAfter[acted] || (acted + 1 < std::size(kAfter) && got == kAfter[acted + 1]))
        << "point " << at << " after " << acted << " changes";
    // The next HotSync opens it, writes it back and leaves no journal.
    SessionOptions o;
    o.handheldDir = hh;
    o.faultSwitch = "";
    ASSERT_TRUE(OpenSession(o, error)) << error;
    BYTE h = 0;
    ASSERT_EQ(SyncOpenDB("ToDoDB", 0, h, 0xE0), 0) << "point " << at << ": " << SessionProblems();
    EXPECT_EQ(Write(h, 0, "epsilon"), 0);
    EXPECT_EQ(SyncCloseDB(h), 0);
    ASSERT_TRUE(CloseSession(error)) << error;
    PdbFile after;
    ASSERT_TRUE(ReadPdbFile(pdb(), after, error)) << error;
    std::set<std::string> want = got;
    want.insert("epsilon");
    EXPECT_EQ(Texts(after), want) << "point " << at;
    EXPECT_FALSE(fs::exists(JournalPath(pdb()))) << "point " << at;
  }
  EXPECT_GT(cuts, 30);
}

// What a cut or a power cut can leave of a journal beside the file it was
// written against; none of it blocks, and none of it brings back or
// removes a change that was not made.
TEST_F(JournalCutTest, ShortEmptyZeroAndHeldJournalsAreHarmless) {
  // A journal as a session writes it: one change, a new record.
  PdbFile f;
  std::string error;
  ASSERT_TRUE(ReadPdbFile(pdb(), f, error)) << error;
  std::vector<BYTE> onDisk;
  ASSERT_TRUE(ReadWholeFile(pdb(), onDisk, error)) << error;
  const JournalBase base = BaseOf(onDisk);
  DbChange add;
  add.kind = DbChange::kWrite;
  add.id = 9;
  add.added = true;
  add.data = Bytes("nine");
  ASSERT_TRUE(AppendChange(pdb(), add, &base, error)) << error;
  const std::string journal = ReadFile(JournalPath(pdb()));
  ASSERT_GT(journal.size(), 16u);

  struct Case {
    const char* what;
    std::string bytes;
    bool applied;
  };
  const Case cases[] = {
      {"empty", "", false},
      {"cut in the header", journal.substr(0, 7), false},
      {"a header of zeros", std::string(journal.size(), '\0'), false},
      {"cut in the entry", journal.substr(0, journal.size() - 2), false},
      {"an entry of zeros", journal.substr(0, 16) + std::string(journal.size() - 16, '\0'), false},
      {"whole", journal, true},
      {"whole, then zeros", journal + std::string(12, '\0'), true},
  };
  for (const Case& c : cases) {
    WriteFile(JournalPath(pdb()), c.bytes);
    PdbFile loaded;
    JournalState state;
    JournalBase seen;
    ASSERT_TRUE(LoadDatabase(pdb(), loaded, seen, state, error)) << c.what << ": " << error;
    EXPECT_EQ(seen, base);
    EXPECT_EQ(Texts(loaded).count("nine"), c.applied ? 1u : 0u) << c.what;
    EXPECT_EQ(loaded.records.size(), c.applied ? 3u : 2u) << c.what;
  }

  // The file written back after the journal (the removal cut off): the
  // journal is held by the file and is not applied a second time.
  WriteFile(JournalPath(pdb()), journal);
  f.records.push_back({0, 0, 9, Bytes("nine")});
  ++f.modificationNumber;
  ASSERT_TRUE(WritePdbFile(pdb(), f, error)) << error;
  PdbFile loaded;
  JournalState state;
  JournalBase seen;
  ASSERT_TRUE(LoadDatabase(pdb(), loaded, seen, state, error)) << error;
  EXPECT_EQ(state, JournalState::kHeld);
  EXPECT_EQ(loaded.records.size(), 3u);

  // Not a journal at all: damage, reported with the file's name.
  WriteFile(JournalPath(pdb()), "this is not a journal at all");
  EXPECT_FALSE(LoadDatabase(pdb(), loaded, seen, state, error));
  EXPECT_NE(error.find("ToDoDB.pdb.journal: damaged journal"), std::string::npos) << error;
  EXPECT_NE(error.find("left as they are"), std::string::npos) << error;
}

// A file cut short by a byte or overwritten with zeros still parses as far
// as its layout goes; it is refused, never read as a database or a record.
TEST_F(JournalCutTest, CutAndZeroFilledDatabasesAreRefused) {
  PdbFile todo;
  todo.name = "ToDoDB";
  todo.creator = MakeFourCC("todo");
  todo.type = MakeFourCC("DATA");
  const std::string rec =
      std::string("\xff\xff\x01", 3) + "Milk" + std::string(1, '\0') + "two" + std::string(1, '\0');
  todo.records.push_back({0, 0, 1, Bytes(rec)});
  EXPECT_EQ(CheckAppRecords(todo), "");
  std::vector<BYTE> whole = SerializePdb(todo);
  std::vector<BYTE> cut(whole.begin(), whole.end() - 1);
  PdbFile parsed;
  std::string error;
  ASSERT_TRUE(ParsePdb(cut, parsed, error)) << error;  // the layout alone cannot tell
  EXPECT_NE(CheckAppRecords(parsed).find("ends inside its note"), std::string::npos)
      << CheckAppRecords(parsed);

  PdbFile date = todo;
  date.creator = MakeFourCC("date");
  // Untimed, with an alarm, a description and a note.
  const std::string appt = std::string("\xff\xff\xff\xff\x9f\x61\x54\x00\x05\x00", 10) + "Dentist" +
                           std::string(1, '\0') + "card" + std::string(1, '\0');
  date.records = {{0, 0, 1, Bytes(appt)}};
  EXPECT_EQ(CheckAppRecords(date), "");
  for (std::size_t keep : {std::size_t(0), std::size_t(7), std::size_t(9), appt.size() - 1}) {
    date.records[0].data = Bytes(appt.substr(0, keep));
    EXPECT_NE(CheckAppRecords(date), "") << keep << " bytes";
  }
  date.records[0].attributes = RECATTR_DELETED;  // a deleted record's data is not read
  EXPECT_EQ(CheckAppRecords(date), "");

  std::vector<BYTE> zeros(whole.size(), 0);
  EXPECT_FALSE(ParsePdb(zeros, parsed, error));
  EXPECT_NE(error.find("zero-filled"), std::string::npos) << error;

  // The Sync Manager refuses both and leaves them as they are.
  for (const std::vector<BYTE>* bytes : {&cut, &zeros}) {
    const std::string file(bytes->begin(), bytes->end());
    WriteFile(pdb(), file);
    SessionOptions o;
    o.handheldDir = hh;
    o.faultSwitch = "";
    ASSERT_TRUE(OpenSession(o, error)) << error;
    BYTE h = 0;
    EXPECT_EQ(SyncOpenDB("ToDoDB", 0, h, 0xE0), SYNCERR_FILE_ERROR);
    EXPECT_NE(SessionProblems().find("ToDoDB.pdb: damaged database file"), std::string::npos)
        << SessionProblems();
    EXPECT_NE(SessionProblems().find("left as it was"), std::string::npos) << SessionProblems();
    CloseSession(error);
    EXPECT_EQ(ReadFile(pdb()), file);
  }
}

}  // namespace
}  // namespace quillet::palm
