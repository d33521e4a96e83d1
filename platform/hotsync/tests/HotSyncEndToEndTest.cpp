// The real hotsync and palmdb in a test world, with the test conduit
// standing in for the conduits.
#include "tests/support/World.h"

#include <gmock/gmock.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

namespace {
namespace fs = std::filesystem;
using quillet::testing::RunResult;
using quillet::testing::SyncOptions;
using quillet::testing::Task;
using ::testing::HasSubstr;
using ::testing::Not;

// GroupWise sync off, no store: the test conduit needs neither.
class HotSyncTest : public quillet::testing::WorldTest {
 protected:
  HotSyncTest()
      : WorldTest(
            {.settings = {.calendar = false, .todo = false}, .store = false, .user = "Tess", .rom = "3.5"}) {}
  void SetUp() override {
    WorldTest::SetUp();
    hh = w.Handheld();
    desk = w.Desktop();
    report = w.Root() / "report.txt";
  }
  // A HotSync of the test conduit in the To Do conduit's place.
  SyncOptions TestSync(std::vector<std::string> env = {}, std::vector<std::string> args = {}) const {
    env.push_back("TEST_CONDUIT_REPORT=" + report.string());
    args.insert(args.begin(),
                {"--conduit", "todo", "--conduit-lib", std::string("todo=") + TEST_CONDUIT_PATH});
    return {.env = std::move(env), .args = std::move(args)};
  }
  RunResult HotSync(std::vector<std::string> env = {}, std::vector<std::string> args = {}) const {
    return w.HotSync(TestSync(std::move(env), std::move(args)));
  }
  RunResult Palmdb(std::vector<std::string> args) const { return w.Palmdb(std::move(args)); }
  std::string TakeReport() {
    std::string r = ReadFile(report);
    fs::remove(report);
    return r;
  }
  std::vector<Task> Tasks() const {
    const auto listed = w.Tasks();
    EXPECT_TRUE(listed.ok()) << listed.error;
    return listed.records;
  }
  static int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (auto p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
  }
  // How many records' descriptions hold `what`.
  static long Described(const std::vector<Task>& tasks, const std::string& what) {
    return std::count_if(tasks.begin(), tasks.end(),
                         [&](const Task& t) { return t.description.find(what) != std::string::npos; });
  }
  static long Dirty(const std::vector<Task>& tasks) {
    return std::count_if(tasks.begin(), tasks.end(), [](const Task& t) { return t.dirty; });
  }
  static const Task* WithId(const std::vector<Task>& tasks, unsigned id) {
    const auto it = std::find_if(tasks.begin(), tasks.end(), [&](const Task& t) { return t.id == id; });
    return it == tasks.end() ? nullptr : &*it;
  }
  fs::path hh, desk, report;
};

TEST_F(HotSyncTest, TwoHotSyncsThroughRealFiles) {
  ASSERT_EQ(Palmdb({"add", hh.string(), "todo", "--description", "Milk", "--priority", "3"}).out, "1\n");
  ASSERT_EQ(Palmdb({"add", hh.string(), "todo", "--description", "Bread", "--due", "2026-12-31"}).out, "2\n");

  RunResult first = HotSync({"TEST_CONDUIT_MESSAGE=9"});
  ASSERT_EQ(first.status, 3) << first.err << first.out;  // a message entry: finished with problems
  std::string rep = TakeReport();
  EXPECT_THAT(rep, HasSubstr("rom 3 type 1 first 2 dir " + (desk / "Tess" / "todo").string() + "/ file todo.dat"));
  EXPECT_THAT(rep, HasSubstr("index id=1 attrs=0x40 cat=0 size=9"));
  EXPECT_THAT(rep, HasSubstr("modified id=1 attrs=0x40"));
  EXPECT_THAT(rep, HasSubstr("modified id=2 attrs=0x40"));
  EXPECT_THAT(rep, HasSubstr("appinfo 282"));
  EXPECT_THAT(rep, HasSubstr("count 4"));
  // The log of the run is printed: start, the header once, messages verbatim, the end line.
  EXPECT_THAT(first.out, HasSubstr("HotSync started "));
  EXPECT_THAT(first.out, HasSubstr("\n-- Test Conduit\n   - a message line, as given\n     a continuation line\nOK Test Conduit\n"));
  EXPECT_THAT(first.out, Not(HasSubstr("header again")));
  EXPECT_THAT(first.out, HasSubstr(ReadFile(desk / "Tess" / "HotSync.log")));
  // ... and after it, the conduit's summary again and what the run came to.
  EXPECT_THAT(first.out,
              HasSubstr("\n\nTest Conduit: as the test conduit sees it\nHotSync finished with problems"));

  std::vector<Task> tasks = Tasks();
  EXPECT_EQ(tasks.size(), 4u);
  EXPECT_EQ(Dirty(tasks), 0);
  EXPECT_TRUE(std::any_of(tasks.begin(), tasks.end(),
                          [](const Task& t) { return t.category == "Business" && t.categoryIndex == 1; }));
  EXPECT_TRUE(std::any_of(tasks.begin(), tasks.end(), [](const Task& t) {
    return t.description == "Desktop task 2" && t.due.empty() && t.priority == 2 && !t.completed;
  }));

  // Synced records are marked, not removed, when deleted on the handheld.
  ASSERT_EQ(Palmdb({"delete", hh.string(), "todo", "1"}).status, 0);
  ASSERT_EQ(Palmdb({"edit", hh.string(), "todo", "2", "--description", "Brown bread"}).status, 0);
  tasks = Tasks();
  const Task* deleted = WithId(tasks, 1);
  ASSERT_NE(deleted, nullptr);
  EXPECT_EQ(deleted->category, "Unfiled");
  EXPECT_EQ(deleted->categoryIndex, 0);
  EXPECT_TRUE(deleted->deleted);

  RunResult second = HotSync();
  ASSERT_EQ(second.status, 0) << second.err;
  rep = TakeReport();
  EXPECT_THAT(rep, HasSubstr("type 0 first 0"));  // this desktop, data file there: fast
  EXPECT_THAT(rep, HasSubstr("modified id=1 attrs=0xc0"));
  EXPECT_THAT(rep, HasSubstr("modified id=2 attrs=0x40"));
  EXPECT_EQ(Count(rep, "modified"), 2);
  EXPECT_THAT(rep, HasSubstr("count 5"));  // 4 - 1 purged + 2 new
  tasks = Tasks();
  EXPECT_EQ(tasks.size(), 5u);
  EXPECT_EQ(WithId(tasks, 1), nullptr);
  EXPECT_EQ(Described(tasks, "Brown bread"), 1);
  EXPECT_EQ(Dirty(tasks), 0);
  // The log file keeps both runs; the second run printed only its own.
  EXPECT_EQ(Count(ReadFile(desk / "Tess" / "HotSync.log"), "HotSync started"), 2);
  EXPECT_EQ(Count(second.out, "HotSync started"), 1);
}

TEST_F(HotSyncTest, DamagedDatabaseIsRefusedAndLeftUntouched) {
  // A header that claims 256 records in a file of 88 bytes.
  const std::string junk = std::string("ToDoDB") + std::string(70, '\0') + "\x01" + std::string(11, '\0');
  WriteFile(hh / "ToDoDB.pdb", junk);
  RunResult list = Palmdb({"list", hh.string(), "todo"});
  EXPECT_EQ(list.status, 1);
  EXPECT_THAT(list.err, HasSubstr("ToDoDB.pdb: damaged database file: record count"));
  EXPECT_EQ(Palmdb({"add", hh.string(), "todo", "--description", "x"}).status, 1);

  RunResult sync = HotSync();
  EXPECT_EQ(sync.status, 1);
  EXPECT_THAT(sync.err, HasSubstr("damaged database file"));
  EXPECT_THAT(TakeReport(), HasSubstr("error e 0x4007"));
  EXPECT_THAT(sync.out, HasSubstr("Test Conduit: finished with problems"));
  EXPECT_EQ(ReadFile(hh / "ToDoDB.pdb"), junk);
}

TEST_F(HotSyncTest, LostCableKeepsWhatReachedTheHandheldBeforeIt) {
  ASSERT_EQ(Palmdb({"add", hh.string(), "todo", "--description", "Keep me"}).status, 0);
  ASSERT_EQ(HotSync().status, 0);
  TakeReport();
  const std::string ini = ReadFile(hh / "handheld.ini");
  const std::vector<Task> listed = Tasks();

  RunResult r = HotSync({"QUILLET_HH_FAULT=SyncWriteRec:2"});
  EXPECT_EQ(r.status, 1);
  std::string rep = TakeReport();
  EXPECT_THAT(rep, HasSubstr("wrote "));                          // the first write went through...
  EXPECT_THAT(rep, HasSubstr("error SyncWriteRec(w) 0x2001"));    // ...the second met the pulled cable
  EXPECT_THAT(r.err, HasSubstr("connection to the handheld was lost"));
  EXPECT_THAT(r.out, HasSubstr("Test Conduit: finished with problems"));
  // A handheld keeps what it was sent before the cable went, and only that.
  const std::vector<Task> after = Tasks();
  EXPECT_EQ(Described(after, "Desktop task 1"), Described(listed, "Desktop task 1") + 1);
  EXPECT_EQ(Described(after, "Desktop task 2"), Described(listed, "Desktop task 2"));
  EXPECT_FALSE(fs::exists(hh / "ToDoDB.pdb.journal"));
  EXPECT_EQ(ReadFile(hh / "handheld.ini"), ini);  // the flags were never reset
}

TEST_F(HotSyncTest, AnyCallCountsForTheFaultSwitch) {
  ASSERT_EQ(Palmdb({"add", hh.string(), "todo", "--description", "Keep me"}).status, 0);
  // With `any` the very first call fails.
  const std::string before = ReadFile(hh / "ToDoDB.pdb");
  RunResult any = HotSync({"QUILLET_HH_FAULT=any:1"});
  EXPECT_EQ(any.status, 1);
  EXPECT_THAT(TakeReport(), HasSubstr("error SyncReadSystemInfo(si) 0x2001"));
  EXPECT_EQ(ReadFile(hh / "ToDoDB.pdb"), before);
}

TEST_F(HotSyncTest, CrashingConduitIsAFailureAndLosesNothing) {
  ASSERT_EQ(Palmdb({"add", hh.string(), "todo", "--description", "Keep me"}).status, 0);
  const std::string pdb = ReadFile(hh / "ToDoDB.pdb");
  RunResult r = HotSync({"TEST_CONDUIT_CRASH=1"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("signal 6"));
  EXPECT_THAT(r.out, HasSubstr("Test Conduit: finished with problems"));
  EXPECT_EQ(ReadFile(hh / "ToDoDB.pdb"), pdb);
}

// One HotSync at a time: while one runs, a second one and palmdb's changes
// are refused at once and change nothing; when the host is killed its
// conduit goes with it, and the lock it held never blocks the next run.
TEST_F(HotSyncTest, OneHotSyncAtATimeAndAKilledOneBlocksNothing) {
  ASSERT_EQ(Palmdb({"add", hh.string(), "todo", "--description", "Keep me"}).status, 0);
  ASSERT_EQ(HotSync().status, 0);
  TakeReport();
  const fs::path waiting = w.Root() / "conduit.pid";
  quillet::testing::Started first = w.StartHotSync(TestSync({"TEST_CONDUIT_WAIT=" + waiting.string()}));
  ASSERT_GT(first.pid, 0) << first.error;
  for (int i = 0; i < 200 && !fs::exists(waiting); ++i) usleep(50000);
  ASSERT_TRUE(fs::exists(waiting));
  const pid_t conduit = std::atoi(ReadFile(waiting).c_str());
  ASSERT_GT(conduit, 0);

  const std::string pdb = ReadFile(hh / "ToDoDB.pdb");
  const std::string journal = ReadFile(hh / "ToDoDB.pdb.journal");
  RunResult second = HotSync();
  EXPECT_EQ(second.status, 4);
  EXPECT_THAT(second.err, HasSubstr("another HotSync (process " + std::to_string(first.pid) +
                                    ") is using the handheld at " + hh.string()));
  EXPECT_THAT(second.err, HasSubstr((hh / "hotsync.lock").string()));
  RunResult add = Palmdb({"add", hh.string(), "todo", "--description", "Not now"});
  EXPECT_EQ(add.status, 4);
  EXPECT_THAT(add.err, HasSubstr("is using the handheld"));
  EXPECT_EQ(ReadFile(hh / "ToDoDB.pdb"), pdb);
  EXPECT_EQ(ReadFile(hh / "ToDoDB.pdb.journal"), journal);
  // The same desktop user from a copy of the handheld is refused as well.
  const fs::path copy = w.Handheld("copy");
  fs::copy(hh, copy, fs::copy_options::recursive);
  fs::remove(copy / "hotsync.lock");
  SyncOptions fromCopy = TestSync();
  fromCopy.handheld = "copy";
  RunResult other = w.HotSync(fromCopy);
  EXPECT_EQ(other.status, 4);
  EXPECT_THAT(other.err, HasSubstr("is using the desktop folder at " + (desk / "Tess").string()));

  // The host alone is killed: its conduit does not run on.
  ASSERT_EQ(::kill(first.pid, SIGKILL), 0);
  EXPECT_EQ(quillet::testing::Wait(first).status, -SIGKILL);
  bool gone = false;
  for (int i = 0; i < 100 && !gone; ++i) {
    gone = ::kill(conduit, 0) != 0;
    if (!gone) usleep(20000);
  }
  EXPECT_TRUE(gone) << "the conduit process " << conduit << " outlived its host";

  RunResult after = HotSync();
  EXPECT_EQ(after.status, 0) << after.err;
  EXPECT_THAT(after.out, HasSubstr("slow, since its last HotSync did not finish"));
  EXPECT_EQ(Palmdb({"add", hh.string(), "todo", "--description", "Now"}).status, 0);
}

// A handheld.ini that does not parse is not a handheld that never synced
// (which would send every record again): it is refused, naming the file and
// the line, and left as it was.
TEST_F(HotSyncTest, DamagedHandheldIniIsRefusedAndLeftAsItWas) {
  ASSERT_EQ(HotSync().status, 0);
  TakeReport();
  const std::string good = ReadFile(hh / "handheld.ini");
  const auto with = [&](const std::string& key, const std::string& value) {
    const auto at = good.find(key + "=");
    const auto end = good.find('\n', at);
    return good.substr(0, at) + key + "=" + value + good.substr(end);
  };
  const struct {
    std::string bytes, says;
  } cases[] = {
      {with("LastSyncPC", "12x"), "handheld.ini:4: LastSyncPC '12x' is not a number"},
      {with("UserId", "Tess"), "handheld.ini:3: UserId 'Tess' is not a number"},
      {with("LastSyncTime", "-5"), "handheld.ini:5: LastSyncTime '-5' is not a number"},
      {std::string(good.size(), '\0'), "handheld.ini: no [Handheld] section"},
      {"", "handheld.ini: no [Handheld] section"},
  };
  const std::string pdb = ReadFile(hh / "ToDoDB.pdb");
  for (const auto& c : cases) {
    WriteFile(hh / "handheld.ini", c.bytes);
    RunResult r = HotSync();
    EXPECT_EQ(r.status, 1) << c.says;
    EXPECT_THAT(r.err, HasSubstr(c.says));
    EXPECT_THAT(r.err, HasSubstr("left as it was"));
    EXPECT_FALSE(fs::exists(report)) << c.says;  // no conduit ran
    EXPECT_EQ(ReadFile(hh / "handheld.ini"), c.bytes);
    EXPECT_EQ(ReadFile(hh / "ToDoDB.pdb"), pdb);
    EXPECT_EQ(Palmdb({"info", hh.string()}).status, 1) << c.says;
  }
  WriteFile(hh / "handheld.ini", good);
  EXPECT_EQ(HotSync().status, 0);
}

// What a replace cut before its rename leaves is removed by the next run of
// the program that writes there.
TEST_F(HotSyncTest, LeftoverTemporaryFilesAreRemovedByTheNextRun) {
  ASSERT_EQ(HotSync().status, 0);
  TakeReport();
  const fs::path user = desk / "Tess";
  const std::vector<fs::path> left = {hh / "ToDoDB.pdb.tmpAb12Cd", hh / "handheld.ini.tmpXYZ123",
                                      user / "user.ini.tmpq1w2e3", user / "todo" / "todo.dat.tmp000aaa"};
  for (const fs::path& p : left) WriteFile(p, "half");
  WriteFile(user / "notes.tmpfile", "mine");  // not a replace's
  // The settings folder is shared with the settings program: only what a
  // cut left a while ago goes.
  const fs::path oldIni = w.WinDir() / "quillet.ini.tmpAAAAAA", newIni = w.WinDir() / "quillet.ini.tmpBBBBBB";
  WriteFile(oldIni, "half");
  WriteFile(newIni, "being written");
  fs::last_write_time(oldIni, fs::file_time_type::clock::now() - std::chrono::hours(1));
  ASSERT_EQ(HotSync().status, 0);
  for (const fs::path& p : left) EXPECT_FALSE(fs::exists(p)) << p;
  EXPECT_TRUE(fs::exists(user / "notes.tmpfile"));
  EXPECT_FALSE(fs::exists(oldIni));
  EXPECT_TRUE(fs::exists(newIni));
  WriteFile(hh / "DatebookDB.pdb.tmpZZZZZZ", "half");
  ASSERT_EQ(Palmdb({"add", hh.string(), "todo", "--description", "x"}).status, 0);
  EXPECT_FALSE(fs::exists(hh / "DatebookDB.pdb.tmpZZZZZZ"));
}

// A crash, a pulled cable: the handheld may then hold what the desktop file
// never recorded, so the next run compares everything.
TEST_F(HotSyncTest, RunThatDidNotFinishMakesTheNextOneSlow) {
  ASSERT_EQ(HotSync().status, 0);
  ASSERT_EQ(HotSync().status, 0);
  EXPECT_THAT(TakeReport(), HasSubstr("type 0 "));  // synced here with a data file: fast
  for (const char* cut : {"TEST_CONDUIT_CRASH=1", "QUILLET_HH_FAULT=SyncResetSyncFlags:1"}) {
    EXPECT_EQ(HotSync({cut}).status, 1) << cut;
    TakeReport();
    RunResult next = HotSync();
    ASSERT_EQ(next.status, 0) << cut << next.err;
    EXPECT_THAT(next.out, HasSubstr("Test Conduit: slow, since its last HotSync did not finish")) << cut;
    EXPECT_THAT(TakeReport(), HasSubstr("type 1 ")) << cut;
    ASSERT_EQ(HotSync().status, 0);
    EXPECT_THAT(TakeReport(), HasSubstr("type 0 ")) << cut;  // finished: fast again
  }
}

TEST_F(HotSyncTest, AnExplicitTypeWinsOverARunThatDidNotFinish) {
  ASSERT_EQ(HotSync().status, 0);
  EXPECT_EQ(HotSync({"TEST_CONDUIT_CRASH=1"}).status, 1);
  TakeReport();
  ASSERT_EQ(HotSync({}, {"--type", "fast"}).status, 0);
  EXPECT_THAT(TakeReport(), HasSubstr("type 0 "));
}

// A run that cannot be marked does not start: a cut could not be told from
// a finished run afterwards.
TEST_F(HotSyncTest, RunThatCannotBeMarkedDoesNotStart) {
  ASSERT_EQ(Palmdb({"add", hh.string(), "todo", "--description", "Keep me"}).status, 0);
  ASSERT_EQ(HotSync().status, 0);
  TakeReport();
  const std::string pdb = ReadFile(hh / "ToDoDB.pdb");
  RunResult unmarked = HotSync({"QUILLET_FILE_FAULT=replace:1"});
  EXPECT_EQ(unmarked.status, 1);
  EXPECT_THAT(unmarked.err, HasSubstr("Test Conduit skipped"));
  EXPECT_FALSE(fs::exists(report));
  EXPECT_EQ(ReadFile(hh / "ToDoDB.pdb"), pdb);
}

TEST_F(HotSyncTest, ConfiguredChoicesAreHonoured) {
  RunResult cfg = HotSync({"TEST_CONDUIT_CHOICE=2 3"}, {});
  ASSERT_EQ(cfg.status, 0);  // a plain HotSync first: the desktop and its user now exist
  TakeReport();
  // No terminal here: the host needs an --action to offer; the test conduit
  // answers from TEST_CONDUIT_CHOICE instead of asking.
  auto configure = [&](const std::string& choice) {
    return w.Run("hotsync",
                 {"configure", "todo", "--handheld", hh.string(), "--desktop", desk.string(), "--conduit-lib",
                  std::string("todo=") + TEST_CONDUIT_PATH, "--action", "sync"},
                 {"TEST_CONDUIT_CHOICE=" + choice});
  };
  RunResult next = configure("2 3");
  ASSERT_EQ(next.status, 0) << next.err;
  EXPECT_THAT(next.out, HasSubstr("pc-to-hh for the next HotSync only"));
  EXPECT_THAT(ReadFile(desk / "Tess" / "user.ini"), HasSubstr("SyncType=3"));
  ASSERT_EQ(HotSync().status, 0);
  EXPECT_THAT(TakeReport(), HasSubstr("type 3 "));
  ASSERT_EQ(HotSync().status, 0);
  EXPECT_THAT(TakeReport(), HasSubstr("type 0 "));  // spent: automatic again

  ASSERT_EQ(configure("1 6").status, 0);  // do nothing, standing
  RunResult skipped = HotSync();
  EXPECT_EQ(skipped.status, 0);
  EXPECT_THAT(skipped.out, HasSubstr("Test Conduit: do nothing"));
  EXPECT_FALSE(fs::exists(report));
  EXPECT_EQ(configure("").status, 0);  // the conduit refuses: nothing changes
  EXPECT_THAT(ReadFile(desk / "Tess" / "user.ini"), HasSubstr("SyncType=6"));
}

// What the run came to, in the exit status and the last line of its report.
TEST_F(HotSyncTest, ExitStatusSaysHowTheRunEnded) {
  const struct {
    std::vector<std::string> env;
    int status;
    const char* last;
  } cases[] = {
      {{}, 0, "HotSync complete.\n"},
      {{"TEST_CONDUIT_MESSAGE=4"}, 3, "HotSync finished with problems"},  // a problem entry
      {{"TEST_CONDUIT_MESSAGE=-1"}, 0, "HotSync complete.\n"},            // plain text is no problem
      {{"TEST_CONDUIT_END=21"}, 3, "HotSync finished with problems"},
      {{"QUILLET_HH_FAULT=SyncWriteRec:1"}, 1, "HotSync failed"},
      {{"TEST_CONDUIT_CRASH=1"}, 1, "HotSync failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.env.empty() ? "clean" : c.env[0]);
    RunResult r = HotSync(c.env, {"--type", "slow"});
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    EXPECT_THAT(r.out.substr(r.out.rfind("\n", r.out.size() - 2) + 1), HasSubstr(c.last)) << r.out;
  }
  RunResult quiet = HotSync({"TEST_CONDUIT_END=21"}, {"--quiet"});
  EXPECT_EQ(quiet.status, 3);
  EXPECT_EQ(quiet.out, "");
}

// Both conduits of one HotSync (the test conduit standing in for each): one
// start line, and one word on GroupWise sync being off, with the way to turn
// it on.
TEST_F(HotSyncTest, OneStartLineAndOneWordOnGroupWiseBeingOff) {
  const std::vector<std::string> both = {"--conduit", "datebook", "--conduit-lib",
                                         std::string("datebook=") + TEST_CONDUIT_PATH};
  // No settings file at all is sync off as well.
  fs::remove(w.WinDir() / "quillet.ini");
  RunResult r = HotSync({}, both);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(Count(r.out, "HotSync started"), 1) << r.out;
  EXPECT_EQ(Count(r.out, "OK Test Conduit"), 2) << r.out;
  EXPECT_EQ(Count(r.out, "GroupWise sync is off"), 1) << r.out;
  EXPECT_THAT(r.out, HasSubstr("off for Date Book and To Do List"));
  EXPECT_THAT(
      r.out,
      HasSubstr("settings program (Quillet), or set Calendar=1 and Todo=1 in the [GROUPWISE] section of " +
                (w.WinDir() / "quillet.ini").string()));
  // Only what is exactly 1 is on; the file is found whatever the case of its name.
  WriteFile(w.WinDir() / "Quillet.INI", "[GROUPWISE]\nCalendar=2\nTodo=1\n");
  r = HotSync({}, both);
  EXPECT_THAT(r.out, HasSubstr("GroupWise sync is off for Date Book: "));
  EXPECT_THAT(r.out, HasSubstr("or set Calendar=1 in"));
  WriteFile(w.WinDir() / "Quillet.INI", "[GROUPWISE]\nCalendar=1\nTodo=1\n");
  EXPECT_THAT(HotSync({}, both).out, Not(HasSubstr("GroupWise sync is off")));
}

TEST_F(HotSyncTest, MissingConduitOrHandheldIsReported) {
  RunResult missing =
      w.HotSync({.args = {"--conduit-lib", "todo=/nonexistent/libtasklink.so", "--conduit", "todo"}});
  EXPECT_EQ(missing.status, 1);
  EXPECT_THAT(missing.err, HasSubstr("/nonexistent/libtasklink.so not found; skipped"));
  RunResult noHandheld = w.Run("hotsync", {"--handheld", w.Handheld("none").string()});
  EXPECT_EQ(noHandheld.status, 1);
  EXPECT_THAT(noHandheld.err, HasSubstr("no handheld at"));
  EXPECT_EQ(w.Run("hotsync", {"--type", "sideways"}).status, 2);
}

TEST_F(HotSyncTest, GuiModeRunsTheConduitInProcess) {
  ASSERT_EQ(Palmdb({"add", hh.string(), "todo", "--description", "Milk"}).status, 0);
  RunResult r = HotSync({"QT_QPA_PLATFORM=offscreen"}, {"--gui"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(TakeReport(), HasSubstr("count 3"));
  EXPECT_THAT(r.out, HasSubstr("OK Test Conduit"));
  // In-process, a lost cable keeps what was written before it (the two
  // records) and nothing after it (no flag reset).
  RunResult lost = HotSync({"QUILLET_HH_FAULT=SyncPurgeDeletedRecs:1"}, {"--in-process"});
  EXPECT_EQ(lost.status, 1);
  EXPECT_THAT(TakeReport(), HasSubstr("wrote "));
  const std::vector<Task> after = Tasks();
  EXPECT_EQ(Described(after, "Desktop task"), 4);
  EXPECT_EQ(Dirty(after), 0);
}

}  // namespace
