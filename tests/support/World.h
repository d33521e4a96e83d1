// World: a private, whole HotSync world for end-to-end tests, and the real
// programs run in it.
//
// A World is one folder holding everything a HotSync touches: handheld
// folders (made with `palmdb init`), desktop folders, the Windows directory
// with the settings file quillet.ini, drive C:, a home folder with its XDG
// folders, and the GroupWise store. Every program a World runs gets an
// environment that points only into that folder, with TZ pinned to
// Europe/Berlin and the clock pinned (QUILLET_NOW, 2003/12/01 14:05 unless
// SetNow changed it), so nothing reaches the real home folder and a run
// replays exactly. Several Worlds may run their programs at once from
// different threads; a World itself is not shared between threads.
//
// Handheld and desktop folders are named by a plain name ("hh", "desk"),
// taken inside the world's folder, or by an absolute path.
//
// Listings read `palmdb list --json` and `gwctl list --json` back as plain
// records (Appointment, Task, GwItem); a listing that fails says why in its
// `error` and holds no records. How two records are compared is
// Projection.h's job, not this file's.
//
// The GroupWise store is the SQLite file Store() unless SetStore names
// another: a CalDAV collection's URL, whose login the programs read from the
// world's netrc file (NetrcFile()); CalDavServer.h's UseStore sets up either
// kind, so that one suite runs against both stores.
//
// The World neither makes nor removes its folder by itself: Make() builds a
// fresh one, the constructor adopts one already on disk (a copy), and the
// caller (usually a TempDirTest) removes it.
#pragma once

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/TestEnv.h"

namespace quillet::testing {

// The [GROUPWISE] section of quillet.ini, with the values end-to-end tests
// start from: GroupWise sync on for both conduits, a window of 7 days back
// and 30 ahead for each, every trace written.
struct Settings {
  bool calendar = true, todo = true;
  int daysInPast = 7, daysInFuture = 30;
  int daysInPastTodo = 7, daysInFutureTodo = 30;
  int conflict = 1001;  // CONFLICT: 1001 add ... 1005 GroupWise is master
  int autoDelete = 0;
  int logLevel = 9;
  std::string gwiseId = "ann";
  std::string extra;  // further "KEY=value" lines, written as they stand

  std::string Ini() const;
};

// One Date Book record as `palmdb list --json` shows it. Times are "HH:MM",
// empty for an untimed record; `alarm` is "" or "N minutes|hours|days";
// `repeat` is the repeat rule's JSON text, empty for none.
struct Appointment {
  unsigned id = 0;
  std::string category;
  int categoryIndex = 0;
  bool deleted = false, archived = false, dirty = false, isPrivate = false;
  std::string date, start, end;
  bool untimed = false;
  std::string alarm, repeat;
  std::vector<std::string> exceptions;
  std::string description, note;
  std::string error;  // a record palmdb could not read
};

// The fields of a repeat rule the tests look at; type "" for none.
struct Repeat {
  std::string type, until;
  int every = 0;
};
Repeat RepeatOf(const Appointment& a);

// One To Do record as `palmdb list --json` shows it; `due` "" for none.
struct Task {
  unsigned id = 0;
  std::string category;
  int categoryIndex = 0;
  bool deleted = false, archived = false, dirty = false, isPrivate = false;
  std::string due;
  int priority = 0;
  bool completed = false;
  std::string description, note;
  std::string error;
};

// One GroupWise item as `gwctl list --json` shows it; dates "YYYY/MM/DD
// HH:MM", empty when unset.
struct GwItem {
  std::string id, kind;  // kind: "appointment" or "task"
  std::string subject, message, place, to;
  std::string begin, end, due, priority;
  bool isPrivate = false, completed = false, accepted = true;
  std::string source;
};

template <class T>
struct Listed {
  std::vector<T> records;
  std::string error;  // why the listing failed; empty when it worked
  bool ok() const { return error.empty(); }
};

// How one HotSync is run.
struct SyncOptions {
  std::string handheld = "hh", desktop = "desk";
  std::string type;                   // auto|fast|slow|hh-to-pc|pc-to-hh; empty: auto
  std::vector<std::string> conduits;  // datebook, todo; empty: both
  std::vector<std::string> env;       // extra "NAME=value" entries (fault switches)
  std::vector<std::string> args;      // further hotsync arguments (--gui, --conduit-lib KEY=PATH, ...)
};

class World {
 public:
  // Makes a fresh world in `root` (anything there is removed first) with
  // the given settings and, unless `store` is false, an empty GroupWise
  // store (`gwctl init`: a HotSync never makes one); the handheld is made
  // separately (InitHandheld).
  static World Make(const std::filesystem::path& root, const Settings& settings = {}, bool store = true);
  World() = default;
  // Adopts a world already on disk.
  explicit World(std::filesystem::path root) : root_(std::move(root)) {}
  // Copies the whole world (its programs must have ended) to `to`. A CalDAV
  // store is not copied: the copy names the same collection.
  World Copy(const std::filesystem::path& to) const;

  const std::filesystem::path& Root() const { return root_; }
  std::filesystem::path Handheld(const std::string& name = "hh") const { return Place(name); }
  std::filesystem::path Desktop(const std::string& name = "desk") const { return Place(name); }
  std::filesystem::path WinDir() const { return root_ / "windows"; }
  std::filesystem::path DriveC() const { return root_ / "drive_c"; }
  std::filesystem::path Store() const { return root_ / "groupwise.db"; }
  // The bridge's trace file, where it writes each command it sends.
  std::filesystem::path BridgeTrace() const { return DriveC() / "LANTRIX.TXT"; }
  std::filesystem::path NetrcFile() const { return root_ / "home" / ".netrc"; }
  // What QUILLET_GROUPWISE_STORE says to this world's programs: Store()'s
  // path, or the location SetStore gave (a CalDAV collection URL).
  std::string StoreLocation() const { return store_.empty() ? Store().string() : store_; }
  void SetStore(std::string location) { store_ = std::move(location); }

  void SetNow(std::string now) { now_ = std::move(now); }  // "YYYY/MM/DD HH:MM"
  const std::string& Now() const { return now_; }
  // The day `days` days after Now() (before it for a negative count), as
  // palmdb and gwctl take dates: "YYYY-MM-DD".
  std::string Day(int days) const;
  void WriteSettings(const Settings& s) const;
  // The environment every program of this world runs with.
  std::vector<std::string> Env() const;

  // Runs build/bin/<program> with args in this world, `env` added.
  RunResult Run(const std::string& program, std::vector<std::string> args,
                const std::vector<std::string>& env = {}) const;
  RunResult HotSync(const SyncOptions& options = {}) const;
  // The same two started in the background, each as the leader of a
  // process group of its own (TestEnv.h's Start); Wait collects them.
  Started Start(const std::string& program, std::vector<std::string> args,
                const std::vector<std::string>& env = {}) const;
  Started StartHotSync(const SyncOptions& options = {}) const;
  // Runs a program on a terminal of its own (through /usr/bin/script), its
  // keyboard typing `input`: what the program prints there, prompts and
  // progress lines included, is the result's `out`.
  RunResult RunOnTerminal(const std::string& program, const std::vector<std::string>& args,
                          const std::string& input = "", const std::vector<std::string>& env = {}) const;
  RunResult Palmdb(std::vector<std::string> args, const std::vector<std::string>& env = {}) const;
  RunResult Gwctl(std::vector<std::string> args, const std::vector<std::string>& env = {}) const;
  // palmdb init of a handheld folder; `rom` "" keeps palmdb's default.
  RunResult InitHandheld(const std::string& name = "hh", const std::string& user = "Ann",
                         const std::string& rom = "") const;

  Listed<Appointment> Appointments(const std::string& handheld = "hh") const;
  Listed<Task> Tasks(const std::string& handheld = "hh") const;
  Listed<GwItem> GroupWise() const;

 private:
  std::filesystem::path Place(const std::string& name) const;
  std::vector<std::string> HotSyncArgs(const SyncOptions& options) const;
  std::vector<std::string> ProgramEnv(const std::vector<std::string>& env) const;

  std::filesystem::path root_;
  std::string now_ = "2003/12/01 14:05";
  std::string store_;  // empty: Store()
};

// What a WorldTest's world starts with: its settings, an empty store unless
// `store` is false, and a handheld "hh" of `user` unless that is empty
// (`rom` "" keeps palmdb's default).
struct WorldSetup {
  Settings settings;
  bool store = true;
  std::string user = "Ann";
  std::string rom;
};

// A test with a World of its own, `w`, made fresh before each test in the
// test's temporary folder.
class WorldTest : public TempDirTest {
 protected:
  explicit WorldTest(WorldSetup setup = {}) : setup_(std::move(setup)) {}
  void SetUp() override;

  World w;

 private:
  WorldSetup setup_;
};

// A HotSync that exited 0 and whose every conduit said OK.
bool SyncedOk(const RunResult& r);
// The HotSync ran to its end: exit status 0, or 3 (finished, with problem
// entries in the log for the user: duplicates, records kept or left out).
bool Finished(const RunResult& r);
// What a program printed, without the line ends that close it: the id `gwctl
// add` or `palmdb add` printed, a one-line answer.
std::string Printed(const RunResult& r);
// The gwctl arguments that add the appointment `subject` from `begin` to
// `end` (local times), with further options `extra`.
std::vector<std::string> AddAppointmentArgs(const std::string& subject, std::time_t begin, std::time_t end,
                                            const std::vector<std::string>& extra = {});
// The commands a bridge trace (World::BridgeTrace, or a part of it) says
// were sent, in order, each as the text sent.
std::vector<std::string> SentCommands(const std::string& trace);

}  // namespace quillet::testing
