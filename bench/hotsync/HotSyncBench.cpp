// Whole HotSyncs through the real hotsync, conduits and gwserver, each
// figure printed beside the floor it is held to, both measured in this run:
//
//   command         one GroupWise command through CGWCommand, against a raw
//                   socket-pair round trip to another process plus one
//                   prepared SQLite primary-key lookup of the same store;
//   calendar N      a Date Book HotSync with N appointments on each side
//                   (first: both sides land; second: nothing changes),
//                   against the same number of round trips plus lookups as
//                   the commands the conduit sent (from the bridge trace);
//   to-do N         the same for the To Do List with N tasks on each side;
//   slow sync N     a slow HotSync of N handheld records the desktop already
//                   holds (GroupWise off), against reading and rewriting the
//                   same .pdb and desktop files with fsync and rename; with
//                   the peak memory per record;
//   empty HotSync   both conduits, GroupWise off, nothing to do, against
//                   starting /bin/true.
//
//   hotsync_bench [--quick]     (--quick: small sizes, for a first look)
//   hotsync_bench --calendar N | --todo N | --slow N | --command
//                               (one figure alone, for a closer look)
#include "LANTRIX32/GWCommand.h"
#include "platform/palm/sync/Pdb.h"
#include "platform/palm/sync/SyncManager.h"
#include "tools/HandheldRecords.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

const fs::path kBuild = QUILLET_BUILD_DIR_TEXT;
fs::path g_scratch;

double Seconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

struct RunResult {
  int status = -1;
  double seconds = 0;
  long maxRssKiB = 0;  // the process and every child it waited for
};

RunResult Run(const std::vector<std::string>& args) {
  RunResult r;
  const auto start = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage use{};
  ::wait4(pid, &status, 0, &use);
  r.seconds = Seconds(start, Clock::now());
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.maxRssKiB = use.ru_maxrss;
  return r;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

void Row(const std::string& figure, double value, double floor, const char* unit,
         const std::string& note = "") {
  const double scale = std::string(unit) == "us" ? 1e6 : std::string(unit) == "ms" ? 1e3 : 1;
  std::printf("%-34s %11.1f %-2s %11.1f %-2s %7.2fx  %s\n", figure.c_str(), value * scale, unit,
              floor * scale, unit, floor > 0 ? value / floor : 0.0, note.c_str());
  std::fflush(stdout);
}

// ---- worlds ------------------------------------------------------------------

// Points every directory the programs use into `root`.
void UseRoot(const fs::path& root) {
  setenv("HOME", root.c_str(), 1);
  setenv("QUILLET_WINDIR", (root / "windows").c_str(), 1);
  setenv("QUILLET_DRIVE_C", (root / "drive_c").c_str(), 1);
  setenv("QUILLET_GROUPWISE_STORE", (root / "gw.db").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (root / ".config").c_str(), 1);
  setenv("XDG_DATA_HOME", (root / ".data").c_str(), 1);
  setenv("XDG_STATE_HOME", (root / ".state").c_str(), 1);
}

constexpr const char* kNow = "2026/03/02 08:00";
// Midnight of the day after kNow, local time (TZ is pinned to UTC).
time_t Tomorrow() {
  std::tm t{};
  t.tm_year = 2026 - 1900;
  t.tm_mon = 2;
  t.tm_mday = 3;
  return timegm(&t);
}

fs::path NewWorld(const std::string& name, const std::string& settings) {
  const fs::path root = g_scratch / name;
  fs::remove_all(root);
  fs::create_directories(root / "windows");
  fs::create_directories(root / "drive_c");
  UseRoot(root);
  std::ofstream(root / "windows" / "quillet.ini") << "[GROUPWISE]\n" << settings;
  Run({(kBuild / "bin" / "palmdb").string(), "init", (root / "hh").string(), "--user", "Ann"});
  Run({(kBuild / "bin" / "gwctl").string(), "init"});
  return root;
}

quillet::tools::HhDate DateOf(time_t t) {
  std::tm tm{};
  gmtime_r(&t, &tm);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
}

// Appends records to a handheld database, each marked dirty (new).
void AddHandheld(const fs::path& pdb, const std::vector<std::vector<BYTE>>& records) {
  quillet::palm::PdbFile db;
  std::string error;
  if (!quillet::palm::ReadPdbFile(pdb, db, error)) std::fprintf(stderr, "%s\n", error.c_str());
  for (std::size_t i = 0; i < records.size(); ++i) {
    quillet::palm::PdbRecord r;
    r.attributes = RECATTR_DIRTY;
    r.uniqueId = DWORD(0x200000 + i);
    r.data = records[i];
    db.records.push_back(std::move(r));
  }
  if (!quillet::palm::WritePdbFile(pdb, db, error)) std::fprintf(stderr, "%s\n", error.c_str());
}

// A quarter of an hour per pair from tomorrow on: GroupWise's appointment
// takes its first five minutes, the handheld's minutes 7 to 12.
time_t Slot(int i) { return Tomorrow() + (i / 96) * 86400 + (i % 96) * 900; }

void AddGroupWiseItems(int n, bool tasks) {
  CGWCommand gw;
  for (int i = 0; i < n; ++i) {
    gw.ExecuteCommand(tasks ? "ViewOpen(Task!;No!)" : "ViewOpen(Appointment!;No!)");
    gw.ExecuteCommand("ItemMessageIDFromView()");
    const std::string id = gw.m_ResultText.str();
    const time_t s = tasks ? Tomorrow() + (i % 100) * 86400 + 9 * 3600 : Slot(i);
    const time_t e = tasks ? s + 8 * 3600 : s + 300;
    std::tm a{}, b{};
    gmtime_r(&s, &a);
    gmtime_r(&e, &b);
    char text[320];
    std::snprintf(text, sizeof text, "ItemSetText(\"%s\";Subject!;\"GroupWise %d\";No!)", id.c_str(), i);
    gw.ExecuteCommand(text);
    std::snprintf(text, sizeof text, "ItemSetText(\"%s\";Message!;\"a note of item %d\";No!)", id.c_str(), i);
    gw.ExecuteCommand(text);
    std::snprintf(text, sizeof text,
                  "ItemSetDate(\"%s\";\"%d\";\"%d\";\"%d\";\"%d\";\"%d\";\"%d\";\"%d\";\"%d\";\"%d\";\"%d\")",
                  id.c_str(), a.tm_mday, a.tm_mon + 1, a.tm_year + 1900, a.tm_min, a.tm_hour, b.tm_mday,
                  b.tm_mon + 1, b.tm_year + 1900, b.tm_min, b.tm_hour);
    gw.ExecuteCommand(text);
    if (tasks) {
      std::snprintf(text, sizeof text, "ItemSetText(\"%s\";TaskPriority!;\"%d\";No!)", id.c_str(), 1 + i % 5);
      gw.ExecuteCommand(text);
    }
    gw.ExecuteCommand("ItemSend()");
  }
}

std::vector<BYTE> Appointment(int i, int minuteOffset) {
  quillet::tools::DatebookRecord r;
  const time_t s = Slot(i) + minuteOffset * 60;
  const time_t e = s + 5 * 60;
  std::tm a{}, b{};
  gmtime_r(&s, &a);
  gmtime_r(&e, &b);
  r.untimed = false;
  r.startHour = a.tm_hour;
  r.startMinute = a.tm_min;
  r.endHour = b.tm_hour;
  r.endMinute = b.tm_min;
  r.date = DateOf(s);
  r.description = "Handheld " + std::to_string(i);
  if (i % 4 == 0) r.note = "a note for appointment " + std::to_string(i);
  return quillet::tools::PackDatebook(r);
}

std::vector<BYTE> Task(int i) {
  quillet::tools::TodoRecord r;
  r.due = DateOf(Tomorrow() + (i % 100) * 86400);
  r.priority = 1 + i % 5;
  r.description = "Handheld task " + std::to_string(i);
  if (i % 3 == 0) r.note = "a note for task " + std::to_string(i);
  return quillet::tools::PackTodo(r);
}

RunResult HotSync(const fs::path& root, const std::vector<std::string>& extra) {
  std::vector<std::string> args{
      (kBuild / "bin" / "hotsync").string(), "--handheld", (root / "hh").string(), "--desktop",
      (root / "desktop").string(),           "--quiet"};
  args.insert(args.end(), extra.begin(), extra.end());
  return Run(args);
}

// Commands the conduits sent in the trace written since `from` bytes.
long CommandsSent(const fs::path& root, std::uintmax_t from) {
  std::ifstream in(root / "drive_c" / "LANTRIX.TXT");
  in.seekg(static_cast<std::streamoff>(from));
  long n = 0;
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("+ CGWCommand::ExecuteCommand(", 0) == 0) ++n;
  return n;
}

std::uintmax_t TraceSize(const fs::path& root) {
  std::error_code ec;
  const auto n = fs::file_size(root / "drive_c" / "LANTRIX.TXT", ec);
  return ec ? 0 : n;
}

// ---- floors ------------------------------------------------------------------

// One round trip of a 64-byte message to another process and back.
double RoundTripFloor() {
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) std::abort();
  const pid_t pid = fork();
  if (pid == 0) {
    close(sv[0]);
    char buf[256];
    for (;;) {
      ssize_t n = read(sv[1], buf, sizeof buf);
      if (n <= 0 || write(sv[1], buf, static_cast<size_t>(n)) != n) _exit(0);
    }
  }
  close(sv[1]);
  char msg[64] = "ItemGetText(\"ABCDEF01.000123\";Subject!)";
  std::vector<double> rounds;
  for (int round = 0; round < 5; ++round) {
    const int n = 20000;
    const auto start = Clock::now();
    for (int i = 0; i < n; ++i) {
      if (write(sv[0], msg, sizeof msg) != sizeof msg) std::abort();
      size_t got = 0;
      while (got < sizeof msg) {
        ssize_t r = read(sv[0], msg + got, sizeof msg - got);
        if (r <= 0) std::abort();
        got += static_cast<size_t>(r);
      }
    }
    rounds.push_back(Seconds(start, Clock::now()) / n);
  }
  close(sv[0]);
  waitpid(pid, nullptr, 0);
  return Median(rounds);
}

// One prepared primary-key lookup of a whole item row in the store.
double LookupFloor(const fs::path& store, std::vector<std::string>* ids) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(store.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) std::abort();
  sqlite3_stmt* all = nullptr;
  sqlite3_prepare_v2(db, "SELECT id FROM items", -1, &all, nullptr);
  while (sqlite3_step(all) == SQLITE_ROW)
    ids->push_back(reinterpret_cast<const char*>(sqlite3_column_text(all, 0)));
  sqlite3_finalize(all);
  sqlite3_stmt* get = nullptr;
  sqlite3_prepare_v2(
      db,
      "SELECT id, kind, subject, message, place, recipients, begin_at, end_at, due_at, priority, "
      "private, completed, accepted, source FROM items WHERE id = ?1",
      -1, &get, nullptr);
  std::vector<double> rounds;
  std::size_t sink = 0;
  for (int round = 0; round < 5; ++round) {
    const auto start = Clock::now();
    for (const std::string& id : *ids) {
      sqlite3_bind_text(get, 1, id.data(), static_cast<int>(id.size()), SQLITE_STATIC);
      if (sqlite3_step(get) == SQLITE_ROW)
        for (int c = 0; c < 14; ++c) sink += static_cast<std::size_t>(sqlite3_column_bytes(get, c));
      sqlite3_reset(get);
    }
    rounds.push_back(Seconds(start, Clock::now()) / static_cast<double>(ids->size()));
  }
  sqlite3_finalize(get);
  sqlite3_close(db);
  if (sink == 0) std::abort();
  return Median(rounds);
}

// Reading the files and writing the same bytes back, each through a
// temporary file, fsync and rename.
double FileFloor(const std::vector<fs::path>& files) {
  std::vector<double> rounds;
  for (int round = 0; round < 5; ++round) {
    const auto start = Clock::now();
    for (const fs::path& f : files) {
      std::string bytes;
      {
        const int fd = ::open(f.c_str(), O_RDONLY | O_CLOEXEC);
        char buf[1 << 16];
        ssize_t n;
        while ((n = ::read(fd, buf, sizeof buf)) > 0) bytes.append(buf, static_cast<size_t>(n));
        ::close(fd);
      }
      const std::string tmp = f.string() + ".floor";
      const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
      ::fsync(fd);
      ::close(fd);
      ::rename(tmp.c_str(), f.c_str());
    }
    rounds.push_back(Seconds(start, Clock::now()));
  }
  return Median(rounds);
}

// ---- figures -----------------------------------------------------------------

struct GwFloor {
  double roundTrip = 0, lookup = 0;
  double PerCommand() const { return roundTrip + lookup; }
};

fs::path CalendarWorld(int n) {
  const fs::path root = NewWorld("calendar-" + std::to_string(n),
                                 "Calendar=1\nDaysInPast=1\nDaysInFuture=400\nCONFLICT=1001\nAutoDelete=1\n");
  AddGroupWiseItems(n, false);
  std::vector<std::vector<BYTE>> records;
  for (int i = 0; i < n; ++i) records.push_back(Appointment(i, 7));
  AddHandheld(root / "hh" / "DatebookDB.pdb", records);
  return root;
}

// The command figure on the calendar world's store: a read of an item no
// command has touched yet (so nothing was sent ahead for it), as the
// conduits send it.
fs::path CalendarCommand(int n, GwFloor& floor) {
  const fs::path root = CalendarWorld(n);
  std::vector<std::string> ids;
  floor.roundTrip = RoundTripFloor();
  floor.lookup = LookupFloor(root / "gw.db", &ids);
  std::vector<double> rounds;
  CGWCommand gw;
  for (int round = 0; round < 3; ++round) {
    const auto start = Clock::now();
    for (const std::string& id : ids) gw.ExecuteCommand(("ItemGetText(\"" + id + "\";Subject!)").c_str());
    rounds.push_back(Seconds(start, Clock::now()) / static_cast<double>(ids.size()));
    gw.ExecuteCommand("ItemListGetCount(\"1\")");  // the next round reads anew
  }
  Row("command (read, bridge and server)", Median(rounds), floor.PerCommand(), "us",
      "floor: round trip " + std::to_string(int(floor.roundTrip * 1e6 + 0.5)) + " us + lookup " +
          std::to_string(int(floor.lookup * 1e6 + 0.5)) + " us");
  return root;
}

// The calendar world's two HotSyncs.
void Calendar(int n, GwFloor& floor) {
  const fs::path root = CalendarCommand(n, floor);

  setenv("QUILLET_NOW", kNow, 1);
  for (const char* which : {"first", "second"}) {
    const auto before = TraceSize(root);
    RunResult r = HotSync(root, {"--conduit", "datebook"});
    const long sent = CommandsSent(root, before);
    Row("calendar " + std::to_string(n) + ", " + which, r.seconds, double(sent) * floor.PerCommand(), "ms",
        std::to_string(sent) + " commands" +
            (r.status ? " (hotsync failed: " + std::to_string(r.status) + ")" : ""));
  }
  unsetenv("QUILLET_NOW");
}

void ToDo(int n, const GwFloor& floor) {
  const fs::path root =
      NewWorld("todo-" + std::to_string(n), "Todo=1\nDaysInPastTodo=1\nDaysInFutureTodo=400\nAutoDelete=1\n");
  AddGroupWiseItems(n, true);
  std::vector<std::vector<BYTE>> records;
  for (int i = 0; i < n; ++i) records.push_back(Task(i));
  AddHandheld(root / "hh" / "ToDoDB.pdb", records);
  setenv("QUILLET_NOW", kNow, 1);
  for (const char* which : {"first", "second"}) {
    const auto before = TraceSize(root);
    RunResult r = HotSync(root, {"--conduit", "todo"});
    const long sent = CommandsSent(root, before);
    Row("to-do " + std::to_string(n) + ", " + which, r.seconds, double(sent) * floor.PerCommand(), "ms",
        std::to_string(sent) + " commands" +
            (r.status ? " (hotsync failed: " + std::to_string(r.status) + ")" : ""));
  }
  unsetenv("QUILLET_NOW");
}

struct SlowFigure {
  double seconds = 0;
  long rssKiB = 0;
};

SlowFigure SlowSync(int n) {
  const fs::path root = NewWorld("slow-" + std::to_string(n), "Calendar=0\nTodo=0\n");
  std::vector<std::vector<BYTE>> records;
  for (int i = 0; i < n; ++i) records.push_back(Appointment(i, 7));
  AddHandheld(root / "hh" / "DatebookDB.pdb", records);
  setenv("QUILLET_NOW", kNow, 1);
  // The first HotSync brings the records to the desktop; then both sides are
  // in step and each slow HotSync finds nothing to change.
  HotSync(root, {"--conduit", "datebook"});
  std::vector<double> times;
  SlowFigure f;
  for (int i = 0; i < 3; ++i) {
    RunResult r = HotSync(root, {"--conduit", "datebook", "--type", "slow"});
    times.push_back(r.seconds);
    f.rssKiB = std::max(f.rssKiB, r.maxRssKiB);
  }
  unsetenv("QUILLET_NOW");
  f.seconds = Median(times);
  const fs::path dir = root / "desktop" / "Ann" / "datebook";
  const double files =
      FileFloor({root / "hh" / "DatebookDB.pdb", dir / "datebook.dat", dir / "datebook.bak"});
  Row("slow sync " + std::to_string(n), f.seconds, files, "ms",
      "peak " + std::to_string(f.rssKiB / 1024) + " MiB; floor: .pdb, .dat, .bak read and rewritten");
  return f;
}

void EmptyHotSync() {
  const fs::path root = NewWorld("empty", "Calendar=0\nTodo=0\n");
  HotSync(root, {});
  std::vector<double> sync, truth;
  for (int i = 0; i < 21; ++i) {
    sync.push_back(HotSync(root, {}).seconds);
    truth.push_back(Run({"/bin/true"}).seconds);
  }
  Row("empty HotSync, both conduits", Median(sync), Median(truth), "ms", "floor: /bin/true");
}

}  // namespace

int main(int argc, char** argv) {
  const bool quick = argc > 1 && std::string(argv[1]) == "--quick";
  const bool commandOnly = argc > 1 && std::string(argv[1]) == "--command";
  setenv("TZ", "UTC", 1);
  tzset();
  // The command counts are read from the bridge trace: it must not rotate
  // between two HotSyncs of one figure.
  setenv("QUILLET_LOG_LIMIT", "0", 1);
  char dir[] = "/tmp/quillet-hotsync-bench-XXXXXX";
  if (!mkdtemp(dir)) return 1;
  g_scratch = dir;

  std::printf("%-34s %14s %14s %8s\n", "figure", "time", "floor", "ratio");
  GwFloor floor;
  if (argc > 2 && std::string(argv[1]) == "--slow") {  // one size, for a closer look
    SlowSync(std::atoi(argv[2]));
    if (!std::getenv("QUILLET_KEEP_BENCH_DIR")) fs::remove_all(g_scratch);
    return 0;
  }
  if (argc > 2 && std::string(argv[1]) == "--calendar") {  // one size, for a closer look
    Calendar(std::atoi(argv[2]), floor);
    if (!std::getenv("QUILLET_KEEP_BENCH_DIR")) fs::remove_all(g_scratch);
    return 0;
  }
  if (argc > 2 && std::string(argv[1]) == "--todo") {  // one size, for a closer look
    CalendarCommand(100, floor);
    ToDo(std::atoi(argv[2]), floor);
    if (!std::getenv("QUILLET_KEEP_BENCH_DIR")) fs::remove_all(g_scratch);
    return 0;
  }
  if (commandOnly) {
    CalendarCommand(2000, floor);
    fs::remove_all(g_scratch);
    return 0;
  }
  EmptyHotSync();
  Calendar(quick ? 500 : 5000, floor);
  for (int n : quick ? std::vector<int>{200} : std::vector<int>{1000, 5000}) ToDo(n, floor);
  std::vector<int> sizes = quick ? std::vector<int>{1000, 5000} : std::vector<int>{1000, 10000, 50000};
  std::vector<SlowFigure> slow;
  for (int n : sizes) slow.push_back(SlowSync(n));
  const double perRecord =
      double(slow.back().rssKiB - slow.front().rssKiB) * 1024.0 / (sizes.back() - sizes.front());
  std::printf("slow sync memory: %.0f bytes per record (peak growth from %d to %d records)\n", perRecord,
              sizes.front(), sizes.back());
  if (slow.size() >= 3)
    std::printf("slow sync growth: T(%d)/T(%d) = %.2f for %dx the records\n", sizes[2], sizes[1],
                slow[2].seconds / slow[1].seconds, sizes[2] / sizes[1]);
  fs::remove_all(g_scratch);
  return 0;
}
