// Recovery from an unkind world, on the sweep's scenario (a world whose
// handheld and GroupWise both changed since the last HotSync):
//   - HotSyncs killed at random moments (the whole process group, the host
//     alone, or one of its children: a conduit or a GroupWise server), each
//     followed by clean HotSyncs, lose nothing, double nothing and leave no
//     file that does not load;
//   - a second HotSync started while one runs is refused and harms nothing;
//   - a conduit killed at any journal append makes nothing twice;
//   - a missing or emptied store is GroupWise not being available;
//   - a damaged desktop file and a missing server program are named.
// `make test` runs a few kills and pairs; `make recovery` the whole run
// (QUILLET_RECOVERY_KILLS, default 4; QUILLET_RECOVERY_PAIRS, default 2;
// QUILLET_RECOVERY_SEED picks the random moments; QUILLET_RECOVERY_JOBS).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "tests/support/TestEnv.h"
#include "tests/sweep/Sweep.h"

namespace sweep {
namespace {

using quillet::testing::Started;

long EnvNumber(const char* name, long otherwise) {
  const char* v = std::getenv(name);
  return v && std::atol(v) > 0 ? std::atol(v) : otherwise;
}

// The processes of a process group other than its leader.
std::vector<pid_t> Children(pid_t group) {
  std::vector<pid_t> out;
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(e.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // pid (comm) state ppid pgrp ...: comm may hold blanks, so read after ')'.
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 1));
    std::string state;
    long ppid = 0, pgrp = 0;
    rest >> state >> ppid >> pgrp;
    const pid_t pid = std::atoi(name.c_str());
    if (pgrp == group && pid != group && state != "Z") out.push_back(pid);
  }
  return out;
}

// Every file below `dir` whose name says a replace was cut before its
// rename, or a journal a clean HotSync should have settled.
std::vector<std::string> Leftovers(const fs::path& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); it != fs::recursive_directory_iterator(); ++it) {
    const std::string n = it->path().filename().string();
    const bool temporary = n.size() > 10 && n.compare(n.size() - 10, 4, ".tmp") == 0;
    const bool journal = n.ends_with(".journal") || n.ends_with(".GWJ");
    if (temporary || journal) out.push_back(it->path().string());
  }
  return out;
}

// One scenario with its reference contents (Sweep::Prepare) and the
// measured length of an unbroken HotSync.
struct Scenario {
  std::unique_ptr<Sweep> sweep;
  World world;
  double seconds = 0;
};

Scenario Prepare(const fs::path& work, bool autoDelete, int cleanSyncs) {
  Scenario s;
  s.sweep = std::make_unique<Sweep>(work, autoDelete, cleanSyncs);
  const std::string e = s.sweep->Prepare();
  EXPECT_EQ(e, "");
  s.world = World(work / "scenario");
  const World timed = s.world.Copy(work / "timed");
  const auto begin = std::chrono::steady_clock::now();
  EXPECT_TRUE(quillet::testing::SyncedOk(HotSync(timed)));
  s.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  fs::remove_all(timed.Root());
  return s;
}

// Clean HotSyncs after a cut, then the contents against the reference.
struct Outcome {
  Verdict verdict;
  std::string note;
};
Outcome Recover(const Scenario& s, const World& w, int cleanSyncs) {
  Outcome o;
  for (int i = 0; i < cleanSyncs; ++i) {
    const RunResult r = HotSync(w);
    if (i == cleanSyncs - 1 && !quillet::testing::SyncedOk(r))
      o.note = "the last clean HotSync failed: " + r.out + r.err;
  }
  const Contents got = Read(w);
  o.verdict = Compare(s.sweep->Reference(), got);
  if (!o.note.empty()) o.verdict.diverged.push_back(o.note);
  for (const fs::path& dir : {w.Handheld(), w.Desktop()})
    for (const std::string& f : Leftovers(dir)) o.verdict.diverged.push_back("left behind: " + f);
  return o;
}

class Recovery : public quillet::testing::TempDirTest {};

// The whole run: HotSyncs killed at random moments and in random ways.
TEST_F(Recovery, HotSyncsKilledAtRandomLoseNothing) {
  const long kills = EnvNumber("QUILLET_RECOVERY_KILLS", 4);
  const int jobs = int(EnvNumber("QUILLET_RECOVERY_JOBS", kills > 20 ? 4 : 2));
  const unsigned seed =
      unsigned(EnvNumber("QUILLET_RECOVERY_SEED", long(std::random_device{}() & 0x7FFFFFFF)));
  std::printf("[recovery] %ld killed HotSyncs, seed %u\n", kills, seed);
  Scenario scenarios[2] = {Prepare(Root() / "off", false, 3), Prepare(Root() / "on", true, 3)};
  ASSERT_FALSE(HasFailure());

  const char* kModes[] = {"the process group", "the host", "a child"};
  std::atomic<long> next{0};
  std::mutex mu;
  int lost = 0, duplicated = 0, unloadable = 0, undone = 0, byMode[3] = {};
  auto worker = [&](int job) {
    for (long i; (i = next++) < kills;) {
      std::mt19937 random(seed + unsigned(i) * 7919u);
      const bool autoDelete = i % 2 == 1;
      const Scenario& s = scenarios[autoDelete ? 1 : 0];
      const int mode = int(random() % 3);
      const double at = std::uniform_real_distribution<double>(0, s.seconds * 1.1)(random);
      const World w = s.world.Copy(Root() / ("kill" + std::to_string(i)));
      Started run = w.StartHotSync();
      std::this_thread::sleep_for(std::chrono::duration<double>(at));
      pid_t victim = run.pid;
      if (mode == 0) victim = -run.pid;
      if (mode == 2) {
        const std::vector<pid_t> children = Children(run.pid);
        if (!children.empty()) victim = children[random() % children.size()];
      }
      ::kill(victim, SIGKILL);
      const pid_t group = run.pid;
      const quillet::testing::RunResult killed = quillet::testing::Wait(run);
      // What the host started dies with it (a process inside a slow disk
      // write dies once the write returns); nothing of the run outlives it.
      bool drained = false;
      for (int tries = 0; tries < 1500 && !(drained = Children(group).empty()); ++tries) usleep(20000);
      if (!drained) ADD_FAILURE() << "kill " << i << ": processes of the killed HotSync outlived it";
      const Outcome o = Recover(s, w, 3);
      const Verdict& v = o.verdict;
      // With AutoDelete on, a cut before the deletions undoes a handheld
      // deletion (the item comes back, to be deleted again): nothing lost.
      bool onlyUndone = autoDelete && v.lost.empty() && v.duplicated.empty() && o.note.empty();
      for (const std::string& d : v.diverged) onlyUndone = onlyUndone && d.find("not in the reference") == 0;
      std::lock_guard lock(mu);
      ++byMode[mode];
      lost += !v.lost.empty();
      duplicated += !v.duplicated.empty();
      unloadable += !o.note.empty();
      if (!v.Clean() && onlyUndone) ++undone;
      if (!v.Clean() && !onlyUndone)
        ADD_FAILURE() << "kill " << i << " (job " << job << "): " << kModes[mode] << " after " << at
                      << " s, AutoDelete=" << autoDelete << ", killed HotSync exit " << killed.status << "\n"
                      << v.Describe() << "kept in " << w.Root();
      else if (!std::getenv("QUILLET_KEEP_TEST_DIRS"))
        fs::remove_all(w.Root());
    }
  };
  std::vector<std::thread> threads;
  for (int j = 0; j < jobs; ++j) threads.emplace_back(worker, j);
  for (auto& t : threads) t.join();
  std::printf(
      "[recovery] %ld killed HotSyncs (%d process groups, %d hosts, %d children): %d lost, %d duplicated, "
      "%d unreadable, %d with a handheld deletion undone (AutoDelete on)\n",
      kills, byMode[0], byMode[1], byMode[2], lost, duplicated, unloadable, undone);
}

// Pairs of HotSyncs at once on one handheld, one desktop user folder, or
// both: the second is refused at once, the first finishes, nothing is harmed.
TEST_F(Recovery, ASecondHotSyncAtOnceIsRefused) {
  const long pairs = EnvNumber("QUILLET_RECOVERY_PAIRS", 2);
  Scenario s = Prepare(Root() / "pairs", false, 2);
  ASSERT_FALSE(HasFailure());
  const char* kShapes[] = {"the same handheld and desktop", "a copy of the handheld, the same desktop",
                           "the same handheld, another desktop"};
  long refused = 0;
  for (long i = 0, tries = 0; i < pairs && tries < pairs * 3; ++tries) {
    const int shape = int(i % 3);
    const World w = s.world.Copy(Root() / ("pair" + std::to_string(i)));
    std::vector<std::string> second = {"--handheld", w.Handheld().string(), "--desktop",
                                       w.Desktop().string()};
    if (shape == 1) {
      fs::copy(w.Handheld(), w.Root() / "hh2", fs::copy_options::recursive);
      second[1] = (w.Root() / "hh2").string();
    } else if (shape == 2) {
      second[3] = (w.Root() / "desk2").string();
    }
    Started first = w.StartHotSync();
    // The first holds the handheld, and then the desktop user folder, once
    // its id is in each lock file: a second one started before that could
    // take the folder first.
    const std::string holder = std::to_string(first.pid) + "\n";
    const auto holds = [&] {
      return TempDirTest::ReadFile(w.Handheld() / "hotsync.lock") == holder &&
             TempDirTest::ReadFile(w.Desktop() / "Ann" / "hotsync.lock") == holder;
    };
    for (int t = 0; t < 500 && !holds(); ++t) usleep(2000);
    const quillet::testing::RunResult b = w.Run("hotsync", second);
    const bool firstStillRan = ::waitpid(first.pid, nullptr, WNOHANG) == 0;
    const quillet::testing::RunResult a = quillet::testing::Wait(first);
    ASSERT_TRUE(quillet::testing::SyncedOk(a)) << a.out << a.err;
    if (!firstStillRan && b.status != 4) {
      fs::remove_all(w.Root());
      continue;  // the first had finished: no pair; try again
    }
    EXPECT_EQ(b.status, 4) << kShapes[shape] << "\n" << b.out << b.err;
    EXPECT_NE(b.err.find("another HotSync"), std::string::npos) << b.err;
    refused += b.status == 4;
    // Nothing was harmed: the contents are those of a single run.
    const Outcome o = Recover(s, w, 2);
    EXPECT_TRUE(o.verdict.Clean()) << kShapes[shape] << "\n" << o.verdict.Describe();
    if (o.verdict.Clean()) fs::remove_all(w.Root());
    ++i;
  }
  std::printf("[recovery] %ld pairs of HotSyncs at once: %ld second runs refused\n", pairs, refused);
  EXPECT_EQ(refused, pairs);
}

// A conduit killed at each journal append of a HotSync: every step of the
// handheld journal's sequence and of the new-item sequence (the intent
// written before ItemSend, the id after it). An item GroupWise made before
// the cut is recognised by the next HotSync instead of being made again.
TEST_F(Recovery, AConduitKilledAtAnyJournalAppendMakesNothingTwice) {
  Scenario s = Prepare(Root() / "appends", false, 2);
  ASSERT_FALSE(HasFailure());
  const long appends = s.sweep->Count(Fault::kAppendCrash);
  ASSERT_GE(appends, 4);
  std::vector<std::pair<Fault, long>> points;
  for (long n = 1; n <= appends; ++n) points.emplace_back(Fault::kAppendCrash, n);
  RunAll(*s.sweep, points, 2, [&](const Point& p) {
    EXPECT_TRUE(p.verdict.Clean()) << "killed at journal append " << p.n << "\n"
                                   << p.verdict.Describe() << p.note;
  });
}

// A store that is missing or was emptied to nothing is GroupWise not being
// available: the HotSync does not make one, deletes nothing on the handheld,
// leaves the mirrors as they were; once the store is back, nothing was lost.
TEST_F(Recovery, AMissingOrEmptiedStoreIsGroupWiseNotAvailable) {
  Scenario s = Prepare(Root() / "store", false, 2);
  ASSERT_FALSE(HasFailure());
  for (const bool emptied : {false, true}) {
    SCOPED_TRACE(emptied ? "emptied" : "missing");
    const World w = s.world.Copy(Root() / (emptied ? "emptied" : "missing"));
    const fs::path keep = w.Root() / "store.keep";
    fs::rename(w.Store(), keep);
    for (const char* tail : {"-wal", "-shm"}) fs::remove(w.Store().string() + tail);
    if (emptied) TempDirTest::WriteFile(w.Store(), "");
    // What the handheld holds and does not mean to delete.
    const auto kept = [&] {
      std::multiset<std::string> out;
      for (const auto& a : w.Appointments().records)
        if (!a.deleted) out.insert(a.description);
      for (const auto& t : w.Tasks().records)
        if (!t.deleted) out.insert(t.description);
      return out;
    };
    const std::multiset<std::string> before = kept();
    ASSERT_GE(before.size(), 6u);
    std::map<fs::path, std::string> mirrors;
    for (const auto& e : fs::recursive_directory_iterator(w.Desktop()))
      if (e.path().extension() == ".GWF") mirrors[e.path()] = TempDirTest::ReadFile(e.path());
    ASSERT_EQ(mirrors.size(), 2u);

    const RunResult r = HotSync(w);
    EXPECT_NE(r.err.find("groupwise.db"), std::string::npos) << r.err;  // says where it looked
    EXPECT_EQ(fs::exists(w.Store()), emptied);
    if (emptied) {
      EXPECT_EQ(fs::file_size(w.Store()), 0u);
    }
    EXPECT_EQ(kept(), before);
    for (const auto& [path, bytes] : mirrors) EXPECT_EQ(TempDirTest::ReadFile(path), bytes) << path;

    fs::remove(w.Store());
    fs::rename(keep, w.Store());
    const Outcome o = Recover(s, w, 2);
    EXPECT_TRUE(o.verdict.lost.empty() && o.verdict.duplicated.empty()) << o.verdict.Describe();
  }
}

// A desktop file a conduit cannot read is named in the HotSync log with
// what is wrong, and left as it was; the other conduit runs on.
TEST_F(Recovery, ADamagedDesktopFileIsNamedAndLeftAsItWas) {
  Scenario s = Prepare(Root() / "damaged", false, 0);
  ASSERT_FALSE(HasFailure());
  const struct {
    const char* file;
    std::string bytes;
    const char* why;
  } cases[] = {
      {"datebook/datebook.dat", "not a table at all", "It is damaged, or not a file of this conduit"},
      {"todo/todo.dat", std::string(64, '\0'), "It is damaged, or not a file of this conduit"},
      {"datebook/datebook.GWJ", "12\tAB.1\nnot an entry\n", "is damaged: line 2 is not a journal entry"},
      {"todo/todo.GWJ", "?x\t1\n", "is damaged: line 1 is not a journal entry"},
  };
  for (const auto& c : cases) {
    const World w = s.world.Copy(Root() / "damaged-run");
    const fs::path file = w.Desktop() / "Ann" / c.file;
    TempDirTest::WriteFile(file, c.bytes);
    const RunResult r = HotSync(w);
    EXPECT_NE(r.status, 0) << c.file;
    EXPECT_NE(r.out.find("A Desktop file cannot be read and was left as it was:\n     " + file.string()),
              std::string::npos)
        << c.file << "\n"
        << r.out;
    EXPECT_NE(r.out.find(c.why), std::string::npos) << c.file << "\n" << r.out;
    EXPECT_EQ(TempDirTest::ReadFile(file), c.bytes) << c.file;
    // The other conduit synced.
    EXPECT_NE(r.out.find(std::string(c.file).starts_with("todo") ? "OK Quillet Date Book" : "OK To Do List"),
              std::string::npos)
        << r.out;
    fs::remove_all(w.Root());
  }
}

// A conduit folder on a full disk, or one that may not be written, is said
// to be so (a full disk only when the disk is full); a record whose id
// journal line could not be written first is not blamed on GroupWise; and
// once the folders are back, clean HotSyncs lose and double nothing. The
// folders are mounted over in the HotSync's own mount namespace (skipped
// where none can be made): a small full file system, or a read-only view.
TEST_F(Recovery, AConduitFolderThatCannotBeWrittenSaysWhy) {
  const auto quoted = [](const fs::path& p) { return "'" + p.string() + "'"; };
  const char* kUnshare = "/usr/bin/unshare";
  const RunResult probe =
      quillet::testing::Run({kUnshare, "-m", "sh", "-c", "mount -t tmpfs tmpfs " + quoted(Root())});
  if (probe.status != 0) GTEST_SKIP() << "no mount namespace can be made here: " << probe.err;
  Scenario s = Prepare(Root() / "unwritable", false, 2);
  ASSERT_FALSE(HasFailure());
  const struct {
    bool full;
    const char* says;
    const char* never;
  } cases[] = {
      {true, "     Your Desktop disk may be full.  Check the disk space and HotSync again.", "read-only"},
      {false, "     The Desktop folder or file is read-only.  Make it writable and HotSync again.",
       "may be full"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.full ? "full" : "read-only");
    const World w = s.world.Copy(Root() / (c.full ? "full" : "read-only"));
    std::string mounts;
    for (const char* conduit : {"datebook", "todo"}) {
      const fs::path dir = w.Desktop() / "Ann" / conduit;
      if (c.full) {
        const fs::path copy = w.Root() / (std::string(conduit) + ".copy");
        fs::copy(dir, copy, fs::copy_options::recursive);
        mounts += "mount -t tmpfs -o size=512k tmpfs " + quoted(dir) + " && cp -a " + quoted(copy) + "/. " +
                  quoted(dir) + " && { head -c 8M /dev/zero >" + quoted(dir / "filler") +
                  " 2>/dev/null; true; } && ";
      } else {
        mounts += "mount --bind " + quoted(dir) + " " + quoted(dir) + " && mount -o remount,ro,bind " +
                  quoted(dir) + " && ";
      }
    }
    const RunResult r = quillet::testing::Run({kUnshare, "-m", "sh", "-c", mounts + "exec \"$0\" \"$@\"",
                                               quillet::testing::Program("hotsync").string(), "--handheld",
                                               w.Handheld().string(), "--desktop", w.Desktop().string()},
                                              w.Env());
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(c.never), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("GroupWise refused"), std::string::npos) << r.out;
    // The sweep's scenario has a handheld task to send: its intent is the
    // first thing the To Do List's write-back must write.
    const fs::path journal = w.Desktop() / "Ann" / "todo" / "todo.GWJ";
    EXPECT_NE(r.out.find("   - The following record was not sent to GroupWise; it is sent again at the next "
                         "HotSync:\n       Hh task, Due: 12/9/2003, Priority: 4\n     " +
                         journal.string() + " could not be written.\n" + c.says),
              std::string::npos)
        << r.out;
    const Outcome o = Recover(s, w, 3);
    EXPECT_TRUE(o.verdict.Clean()) << o.verdict.Describe();
    if (!HasFailure()) fs::remove_all(w.Root());
  }
}

// A GroupWise server program that is not where the registration says is
// named, with the reason, instead of only a failed activation code.
TEST_F(Recovery, AMissingServerProgramIsNamed) {
  Scenario s = Prepare(Root() / "server", false, 0);
  ASSERT_FALSE(HasFailure());
  const World w = s.world.Copy(Root() / "server-run");
  const fs::path registry = w.Root() / "classes.ini";
  TempDirTest::WriteFile(registry,
                         "[LantrixCmd.LantrixCmd]\nCLSID={8C6C2F51-4E1B-4A47-9F0B-2B6A3C0E7D11}\n"
                         "LocalServer32=" +
                             (w.Root() / "no" / "gwserver").string() + "\n");
  const RunResult r = HotSync(w, {"QUILLET_COM_REGISTRY=" + registry.string()});
  EXPECT_NE(r.err.find("cannot start the local server " + (w.Root() / "no" / "gwserver").string() +
                       ": No such file or directory"),
            std::string::npos)
      << r.err;
}

}  // namespace
}  // namespace sweep
